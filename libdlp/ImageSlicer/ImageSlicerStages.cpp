// The resin job's stages: the slicing stage with its contour preparation,
// the hand-offs between stages, the final save, errors and progress.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"

#include "libservices/Localization.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/MemoryReturn.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <iostream>

namespace {

// Done / (count - 1), clamped to 0 .. 1; a single item counts as done.
double fractionDone(int done, size_t count)
{
  if (count <= 1) {
    return 1.0;
  }
  return std::min(1.0, std::max(0.0, double(done) / double(count - 1)));
}

} // namespace

std::optional<ImageSlicerProcessor::t_Sliced> ImageSlicerProcessor::stepSlicer()
{
  orn_assert(m_Slicer && m_SlicerStep != nullptr);
  if (!m_Slicer->step(m_SlicerStep)) {
    return std::nullopt;
  }
  // The contours stay in the slicer until prepareProcess has read them.
  return &m_Slicer->m_Contours;
}

void ImageSlicerProcessor::packSlice(int slice, const std::vector<Slicer::s_contour> &contours,
                                     const ResinLayers::t_UnitsToPixels &toPixels)
{
  ResinLayers::t_LayerPolygons layer;
  ResinLayers::simplifyContours(contours, layer, toPixels);
  ResinLayers::growBox(layer, m_SliceBoxes[size_t(slice)]);
  m_Slices[size_t(slice)] = ResinLayers::PackedLayer(layer);
}

void ImageSlicerProcessor::prepareProcess(const t_Sliced &sliced)
{
  const Slicer::t_SliceContours &contours = *sliced;
  m_Slicer->done(&m_SlicerStep);
  // The slicer's working state is gone: its memory goes back to the system
  // before the layers are prepared.
  LibOrn::System::returnFreedMemory();

  const int n = int(contours.size());
  // The polygon slicer cuts on a grid far finer than the printer's: its
  // contours come to the printer's pixel here, each point to the nearest
  // pixel corner.  Scaling them by the width of the scene instead left the
  // layers of a wide scene coarser than the printer's pixel, and every
  // edge of every part truncated inwards by up to one of those pixels.
  const ImageSlicer &s = *m_ImageSlicer;
  ResinLayers::t_UnitsToPixels toPixels;
  if (!m_UseDexelSlicer) {
    toPixels.scale = double(s.xy_mm_per_int) / double(s.xy_mm_per_pixel);
    m_PixelsPerMM = 1.0f / s.xy_mm_per_pixel;
  }
  // The polygon slicer leaves out the empty slices below the material.
  m_FirstOutputSlice = std::max(0, m_SlicingPlanner->getSlicingPlan()->numSlices() - n);
  // Each layer on its own, side by side, then packed (its box kept); the
  // GPU slicer's were packed as they came (packSlice).
  const int threads = LibOrn::System::Parallel::defaultThreads();
  if (m_UseDexelSlicer) {
    orn_assert(m_Slices.size() == size_t(n) && m_SliceBoxes.size() == size_t(n));
  } else {
    m_Slices.assign(size_t(n), ResinLayers::PackedLayer());
    m_SliceBoxes.assign(size_t(n), t_PixelBox());
    LibOrn::System::Parallel::forEach(n, threads, [&](int i) { packSlice(i, contours[i], toPixels); });
  }
  if (m_HasHoles) {
    // Hole slices land on the part's layers; those below the first or above
    // the last layer have nothing to cut.  Their grid is moved onto the
    // part's before the points are rounded.
    ResinLayers::t_UnitsToPixels holesToPixels = toPixels;
    holesToPixels.dx = m_HolesOffsetUnits.X;
    holesToPixels.dy = m_HolesOffsetUnits.Y;
    m_SlicesHoles.assign(size_t(n), ResinLayers::PackedLayer());
    const Slicer::t_SliceContours &holes = m_HolesSlicer->m_Contours;
    LibOrn::System::Parallel::forEach(int(holes.size()), threads, [&](int k) {
      const int L = m_HolesFirstSlice - m_FirstOutputSlice + k;
      if (L >= 0 && L < n) {
        ResinLayers::t_LayerPolygons layer;
        ResinLayers::simplifyContours(holes[k], layer, holesToPixels);
        m_SlicesHoles[size_t(L)] = ResinLayers::PackedLayer(layer);
      }
    });
  }
  m_Slicer.reset();
  m_HolesSlicer.reset();
  // The threads that prepared the layers each keep what they freed
  // otherwise, and the job's peak would add them to the next stage's.
  LibOrn::System::returnFreedMemory();

  m_PixelBox = t_PixelBox();
  for (const t_PixelBox &b : m_SliceBoxes) {
    ResinLayers::growBox(b, m_PixelBox);
  }
  std::vector<t_PixelBox>().swap(m_SliceBoxes);
  if (m_PixelBox.isEmpty()) {
    throw LibOrn::Errors::Fatal("%s", StaticLocalization::getTranslation("Nothing to slice!").c_str());
  }
  // Measured on the layers, before the fit shrinks them to the printer's
  // pixels and before any layer reaches a writer.
  const std::string excess = layersBedExcess();
  if (!excess.empty()) {
    throw LibOrn::Errors::Fatal(
        "%s",
        (StaticLocalization::getTranslation("Geometry exceeds bed size!") + " (" + excess + ")").c_str());
  }
  // Only a pixel finer than the printer's (a script's xy_mm_per_pixel) can
  // give more pixels than the printer has.  The empty margin added below
  // does not count: the writers centre the layer on the printer's grid and
  // a bed-wide part would otherwise be shrunk for two empty columns.
  const double w = double(m_PixelBox.maxs[0]) - double(m_PixelBox.mins[0]);
  const double h = double(m_PixelBox.maxs[1]) - double(m_PixelBox.mins[1]);
  const double scale = ResinLayers::fitScale(w, h, double(s.resolution_x), double(s.resolution_y));
  if (scale != 1.0) {
    m_PixelsPerMM = float(double(m_PixelsPerMM) * scale);
    auto rescale = [&](ResinLayers::t_PackedLayers &layers) {
      LibOrn::System::Parallel::forEach(int(layers.size()), threads, [&](int i) {
        ResinLayers::t_LayerPolygons layer = layers[size_t(i)].unpack();
        ResinLayers::scale(layer, scale);
        layers[size_t(i)] = ResinLayers::PackedLayer(layer);
      });
    };
    rescale(m_Slices);
    rescale(m_SlicesHoles);
    ResinLayers::scale(m_PixelBox, scale);
  }
  // Every layer keeps an empty border (anti-aliased edges need it).
  m_PixelBox.mins -= LibOrn::Math::Tuple<int, 2>(1, 1);
  m_PixelBox.maxs += LibOrn::Math::Tuple<int, 2>(1, 1);
  prepareRendering();
}

void ImageSlicerProcessor::prepareSave(t_Layers &&images)
{
  m_Images = std::move(images);
  m_CurrentLayer = 0;
  m_SupportPhase = 4;
  m_ProcessSubStage = e_NoSubStage;
  m_State = e_Saving;
  runSubStep(e_SavingSubStep);
}

void ImageSlicerProcessor::save()
{
  orn_assert(m_FileExporter != nullptr);
  m_FileExporter->save(m_OutputPath);
  m_Saved = true;
}

void ImageSlicerProcessor::manageFatalError(const LibOrn::Errors::Fatal &error)
{
  ServiceJob::manageFatalError(error);
  // A failed job has nothing to save: its writer goes now, and with it the
  // temporary file it was streaming to.
  endStream(false);
  m_FileExporter.reset();
}

double ImageSlicerProcessor::supportProgress() const
{
  const double *w = c_SupportPhaseWeights;
  switch (m_SupportPhase) {
  case 0:
    return 0.0;
  case 1:
    return w[0];
  case 2:
    return w[0] + w[1] +
           (m_SupportSegments.empty() ? 0.0
                                      : w[2] * double(m_SegmentIndex) / double(m_SupportSegments.size()));
  case 3:
    return w[0] + w[1] + w[2] +
           (m_Images.empty() ? w[3] : w[3] * double(m_SupportImageIndex) / double(m_Images.size()));
  default:
    return 1.0;
  }
}

void ImageSlicerProcessor::setUpSubSteps()
{
  setSubSteps({engineSubSteps(m_NumSlicerSteps, m_Slicer, m_SlicerStep, 0.0),
               t_SubStep{"rendering", [this]() { return fractionDone(m_CurrentLayer, m_Slices.size()); }},
               t_SubStep{"supports", [this]() { return supportProgress(); }},
               t_SubStep{"saving", [this]() { return fractionDone(m_CurrentLayer, m_Images.size()); }}});
  runSubStep(e_SlicerSubSteps);
}
