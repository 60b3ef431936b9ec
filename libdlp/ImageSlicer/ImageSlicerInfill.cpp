// The resin job's infillers: one per brush with infill, prepared for every
// layer and asked to fill the zones the rasteriser left.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer/DLPInfiller.h"
#include "libdlp/ImageSlicer/ImageSlicer.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <string>

namespace {

// The built-in resin infill types, in choice order.
enum e_ResinInfillType
{
  e_ResinAutomatic = 0,
  e_ResinProgressive = 1,
  e_ResinCubic = 2,
  e_ResinPolyfoam = 3,
  e_ResinPhasor = 4
};

// The resin infiller of an infill type; null for a type this build lacks.
// A custom folder gives its shader, else its cell image (whose absence
// raises Fatal naming the folder).
std::shared_ptr<Infiller> createResinInfiller(const ImageSlicer &s, int type)
{
  if (s.isCustomInfiller(type)) {
    const std::string folder = s.getCustomInfillerPath(type);
    try {
      return std::make_shared<CustomInfiller_dlp>(folder);
    } catch (...) {
      return std::make_shared<FromImageLabelInfiller_dlp>(folder);
    }
  }
  switch (type) {
  case e_ResinAutomatic:
  case e_ResinProgressive:
    return std::make_shared<ProgressiveInfiller_dlp>();
  case e_ResinCubic:
    return std::make_shared<HierarchicalInfiller_dlp>();
  case e_ResinPolyfoam:
    return std::make_shared<PolyFoamInfiller_dlp>();
  case e_ResinPhasor:
    return std::make_shared<PhasorPlateInfiller_dlp>();
  default:
    return std::shared_ptr<Infiller>();
  }
}

} // namespace

void ImageSlicerProcessor::createInfillers()
{
  const ImageSlicer &s = *m_ImageSlicer;
  const int numSlices = m_SlicingPlanner ? m_SlicingPlanner->getSlicingPlan()->numSlices() : 0;
  const LibOrn::Math::Tuple<float, 3> boxMin = m_Box.mins, boxSize = m_Box.maxs - m_Box.mins;
  for (int b : m_Brushes) {
    if (b < 0 || b >= MetricsAM::c_NumBrushes || !s.brushes[size_t(b)].add_infill) {
      continue;
    }
    // The resin settings give the density no per-height or field form.
    const auto density = s.getSetting("infill_percentage_" + std::to_string(b));
    orn_assert(!density.isNull() && density->key_values.empty() && density->rare().key_ratios.empty());
    const int type = s.m_BrushInfillParameters[size_t(b)].infill_type;
    std::shared_ptr<Infiller> infiller;
    try {
      infiller = createResinInfiller(s, type);
      if (!infiller) {
        const std::vector<std::string> &names = s.infillTypeChoices();
        const std::string name =
            type >= 0 && size_t(type) < names.size() ? names[size_t(type)] : std::to_string(type);
        fail("[ImageSlicer] brush " + std::to_string(b) + ": the infill type '" + name +
             "' is not available in this build of Brivo");
        return;
      }
      infiller->setMetrics(&s);
      infiller->setNumSlices(numSlices);
      infiller->setCoordSpaces(boxMin, boxSize, boxMin, boxSize, boxMin, boxSize);
      infiller->prepareInfill(b);
    } catch (const LibOrn::Errors::Fatal &e) {
      // A custom folder without its files, a refused image or parameters;
      // a stop at a bound keeps its own words.
      if (echoOf(e) == e_Quiet) {
        fail(e.message(), e_Quiet);
      } else {
        fail("[ImageSlicer] brush " + std::to_string(b) + ": " + e.message());
      }
      return;
    }
    m_Infillers[b] = infiller;
  }
}

void ImageSlicerProcessor::prepareInfillers(int layer)
{
  const float h = m_ImageSlicer->z_layer_height_mm;
  for (auto &entry : m_Infillers) {
    entry.second->prepareInfillForSlice(layer, m_PixelBox, float(layer) * h, double(h), entry.first);
  }
}

void ImageSlicerProcessor::terminateInfillers()
{
  for (auto &entry : m_Infillers) {
    entry.second->terminateInfill(entry.first);
  }
}

void ImageSlicerProcessor::infillLayer(int layer, const std::map<int, ClipperLib::Paths> &zones,
                                       const t_LayerPtr &image)
{
  const ImageSlicer &s = *m_ImageSlicer;
  const float h = s.z_layer_height_mm;
  for (const auto &zone : zones) {
    const int b = zone.first;
    if (zone.second.empty() || !s.brushes[size_t(b)].add_infill) {
      continue; // a brush without infill stays hollow inside its walls
    }
    DLPInfiller *infiller = dynamic_cast<DLPInfiller *>(m_Infillers.at(b).get());
    orn_assert(infiller != nullptr);
    DlpSurface surface;
    surface.m_Brush = b;
    surface.m_Image = image;
    surface.m_Contours = zone.second;
    surface.m_PixelMin = m_PixelBox.mins;
    surface.m_PixelSize = m_PixelBox.maxs - m_PixelBox.mins;
    // The millimetre frame of the layer pixels: pixel 0 sits at the
    // contours' origin, m_PixelsPerMM pixels to the millimetre.
    const LibOrn::Math::Tuple<float, 3> origin = m_UseDexelSlicer ? m_ProcessingBox.mins : m_Box.mins;
    for (int i = 0; i < 2; ++i) {
      surface.m_BoxSize[i] = float(surface.m_PixelSize[i]) / m_PixelsPerMM;
      surface.m_BoxMin[i] = origin[i] + float(surface.m_PixelMin[i]) / m_PixelsPerMM;
    }
    surface.m_BoxMin[2] = m_Box.mins[2];
    surface.m_BoxSize[2] = m_Box.maxs[2] - m_Box.mins[2];
    infiller->infillSurfaceForDLP(layer, float(layer) * h, double(h), b, surface);
  }
}
