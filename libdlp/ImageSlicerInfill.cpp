// The resin job's infillers: one per brush with infill, prepared for every
// layer and asked to fill the zones the rasteriser left.

#include "libdlp/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer.h"

#include <string>

void ImageSlicerProcessor::createInfillers()
{
  const ImageSlicer &s = *m_ImageSlicer;
  for (int b : m_Brushes) {
    if (b < 0 || b >= MetricsAM::c_NumBrushes || !s.brushes[size_t(b)].add_infill) {
      continue;
    }
    const int type = s.m_BrushInfillParameters[size_t(b)].infill_type;
    const std::vector<std::string> &names = s.infillTypeChoices();
    const std::string name = type >= 0 && size_t(type) < names.size() ? names[size_t(type)] : std::to_string(type);
    report("[ImageSlicer] brush " + std::to_string(b) + ": the infill type '" + name +
           "' is not available in this build of Brivo");
    return;
  }
}

void ImageSlicerProcessor::prepareInfillers(int) {}

void ImageSlicerProcessor::terminateInfillers() {}

void ImageSlicerProcessor::infillLayer(int, const std::map<int, ClipperLib::Paths> &, const t_LayerPtr &) {}
