// The resin job's construction: scene checks, slicer choice, drainage holes,
// the main slicer started and the infillers prepared.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ImageSlicerContext.h"

#include "libdlp/DlpFormats.h"
#include "libdlp/SliceRescale.h"

#include "libservices/Environment.h"
#include "libservices/JobSize.h"
#include "libservices/Localization.h"

#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/EmptyScene.h"
#include "libcsgtree/engine.h"
#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/MaterialBox.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/Vector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>

using LibOrn::Memory::Pointer::DHAutoPtr;

namespace {

typedef ImageSlicerProcessor::t_Box t_Box;

bool emptyOnSomeAxis(const t_Box &b)
{
  for (int i = 0; i < 3; ++i) {
    if (!(b.mins[i] < b.maxs[i])) {
      return true;
    }
  }
  return false;
}

// Whether the root or any node below it reports script errors (a script
// loaded by the model script is a node of the scene).
bool sceneReportsErrors(const DHAutoPtr<CSGTree> &scene)
{
  if (scene->hasErrors()) {
    return true;
  }
  std::vector<DHAutoPtr<CSGTree>> nodes;
  CSGTreeVisitor::getDescendants(scene, nodes);
  for (const DHAutoPtr<CSGTree> &n : nodes) {
    if (!n.isNull() && n->hasErrors()) {
      return true;
    }
  }
  return false;
}

// The material's box measured on the GPU (a 256-pixel frame), the frame
// itself and the brushes of the scene.  False when the material is empty.
bool measureScene(DHAutoPtr<CSGTree> scene, t_Box &tight, t_Box &processing, std::set<int> &brushes)
{
  DexelBuffer::measureScene(scene, tight, processing, &brushes);
  return !emptyOnSomeAxis(tight);
}

int roundHalfAway(double v)
{
  return int(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// The box a plan of layers t thick is made over: only layers whose
// mid-height (where slicers cut) lies within `box` hold material, so the top
// is moved to the last of them; a measured box a hair too tall would
// otherwise add an empty layer.
t_Box planBox(t_Box box, double t)
{
  const double h = double(box.maxs[2]) - double(box.mins[2]);
  const double n = std::max(1.0, std::floor(h / t + 0.5));
  box.maxs[2] = float(double(box.mins[2]) + (n - 0.25) * t);
  return box;
}

} // namespace

ImageSlicerProcessor::ImageSlicerProcessor(ImageSlicer *service, DHAutoPtr<CSGTree> scene,
                                           const std::string &output)
    : ServiceJob(service, output), m_ImageSlicer(service)
{
  m_ErrorString = tr("No error");
  m_State = e_Slicing;
  setUpSubSteps();
  m_SlicerStep = nullptr;
  m_CurrentLayer = 0;
  m_Context = std::make_shared<ImageSlicerProcessorContext>();
  ServiceHost *app = service->m_Application;
  m_KeepPreview = app == nullptr || !app->serviceMode();

  // The preview's per-user layer budget, as the interface view keeps it.
  int budget = 0;
  if (app != nullptr && app->environment() != nullptr) {
    budget = std::atoi(app->environment()->getSettingValue("max_number_layers").c_str());
  }
  m_PreviewLayerBudget = budget < 1 ? INT_MAX : budget;

  // A square pixel that covers the bed both ways, unless a script chose one.
  ImageSlicer::AutoPtr<ImageSlicer::t_setting_nfo> pixel = service->getSetting("xy_mm_per_pixel");
  orn_assert(!pixel.isNull());
  if (!pixel->set_by_script) {
    service->xy_mm_per_pixel = std::max(service->bed_size_y_mm / service->resolution_y,
                                        service->bed_size_x_mm / service->resolution_x);
  }

  // A failed script leaves nothing emitted: its errors are the better
  // reason, so they are looked at before the box.
  if (!scene.isNull() && sceneReportsErrors(scene)) {
    fail(tr("Nothing to slice!") + " (" + tr("script contains error(s)") + ")");
    return;
  }
  if (scene.isNull() || emptyOnSomeAxis(CSGTreeVisitor::bbox(scene))) {
    fail(withEmptySceneCause(tr("Nothing to slice!"), scene));
    return;
  }
  const std::string excess = bedExcess(scene);
  if (!excess.empty()) {
    fail(tr("Geometry exceeds bed size!") + " (" + excess + ")");
    return;
  }
  if (service->exportFormatName().empty()) {
    // A position read from a settings file written with the other list.
    fail("[ImageSlicer] 'export_format' " + std::to_string(service->export_format) + " names none of the " +
         std::to_string(service->export_format_choices.size()) +
         " formats of this build: choose the export format again");
    return;
  }
  bool sliced = false;
  try {
    sliced = prepareSlicing(scene);
  } catch (const LibOrn::Errors::Fatal &e) {
    fail(e.message(), echoOf(e));
    sliced = true; // the infillers are still made for the brushes known
  }
  if (sliced) {
    createInfillers();
  }
}

ImageSlicerProcessor::~ImageSlicerProcessor()
{
  terminateInfillers();
  if (m_Slicer && m_SlicerStep != nullptr) {
    m_Slicer->done(&m_SlicerStep);
  }
  releaseRenderTargets();
  orn_assert(m_Context != nullptr);
  m_Context.reset();
  m_Preview.reset();
}

std::string ImageSlicerProcessor::bedExcess(DHAutoPtr<CSGTree> scene)
{
  const t_Box box = materialBox(scene);
  if (bedExcess(box, box).empty()) {
    return std::string();
  }
  // The material's box still counts what a difference cuts out of its
  // first operand, and the box of a turned primitive is that of its turned
  // box.  Meshes and tessellated shapes tell the resolved solid's box
  // exactly.
  t_Box exact, primitives;
  if (CSGTreePolygonSlicer().isApplicable(scene) >= 0 && measureSceneBoxes(scene, exact, primitives)) {
    return exact.isEmpty() ? std::string() : bedExcess(exact, exact);
  }
  // Else ask the GPU where the material is, within two of its framing
  // pixels on each side: the part is refused here only when it is too wide
  // however far the measure is off, and named at the size measured.  One in
  // the doubtful band goes on, and is measured again on its layers
  // (layersBedExcess).
  t_Box tight, processing;
  std::set<int> brushes;
  if (!measureScene(scene, tight, processing, brushes)) {
    return std::string(); // nothing there: "Nothing to slice!" comes later
  }
  const LibOrn::Math::Tuple<float, 3> e = box.extent();
  const float margin = 2.0f * std::max(e[0], std::max(e[1], e[2])) / 256.0f;
  t_Box least = tight;
  for (int i = 0; i < 3; ++i) {
    least.mins[i] = std::min(tight.mins[i] + margin, tight.maxs[i]);
    least.maxs[i] = std::max(tight.maxs[i] - margin, least.mins[i]);
  }
  t_Box shown = box;
  shown.intersectWith(tight);
  return bedExcess(least, shown);
}

std::string ImageSlicerProcessor::bedExcess(const t_Box &least, const t_Box &shown) const
{
  const ImageSlicer &s = *m_ImageSlicer;
  // One axis: the room is the bed, less a positive offset; a negative one
  // gives none past the bed's width.
  auto exceeds = [](std::ostringstream &why, char axis, float least, float shown, float bed, float offset) {
    if (!(least + std::max(0.0f, offset) > bed)) {
      return false;
    }
    why << "the part measures " << shown << " mm along " << axis << ", more than bed_size_" << axis << "_mm "
        << bed;
    if (offset > 0.0f) {
      why << " less bed_part_offset_" << axis << "_mm " << offset;
    }
    return true;
  };
  std::ostringstream why;
  why.imbue(std::locale::classic());
  if (!exceeds(why, 'x', least.maxs[0] - least.mins[0], shown.maxs[0] - shown.mins[0], s.bed_size_x_mm,
               s.bed_part_offset_x_mm)) {
    exceeds(why, 'y', least.maxs[1] - least.mins[1], shown.maxs[1] - shown.mins[1], s.bed_size_y_mm,
            s.bed_part_offset_y_mm);
  }
  return why.str();
}

std::string ImageSlicerProcessor::layersBedExcess() const
{
  // The layers' contours run along pixel edges (the GPU slicer lights the
  // pixels whose centre is in the material, the polygon slicer's points
  // come to the nearest pixel corner): n pixels across hold a part at least
  // n - 1 pixels wide (less a hundredth of a pixel, for rounding).  So a
  // part that fits is never refused for its pixels, and one measured on
  // the GPU that does not is refused here, in every format, before anything
  // is written.
  const double pixel = 1.0 / double(m_PixelsPerMM);
  t_Box least, shown;
  for (int i = 0; i < 2; ++i) {
    const double n = double(m_PixelBox.maxs[i]) - double(m_PixelBox.mins[i]);
    shown.mins[i] = least.mins[i] = 0.0f;
    shown.maxs[i] = float(n * pixel);
    least.maxs[i] = float(std::max(0.0, n - 1.01) * pixel);
  }
  return bedExcess(least, shown);
}

void ImageSlicerProcessor::checkLayerOnPrinter(int layer, const t_Layer &image,
                                               const DlpFormat::t_EncodingSettings &printer) const
{
  // The slice pixel the writer was given (startStreaming).
  const Dlp::t_OffGrid off =
      Dlp::litOffGrid(image, 1.0f / m_PixelsPerMM, printer.bedX_mm, printer.bedY_mm, printer.offsetX_mm,
                      printer.offsetY_mm, printer.resolutionX, printer.resolutionY);
  if (off.litPixels == 0) {
    return;
  }
  std::ostringstream why;
  why.imbue(std::locale::classic());
  why << StaticLocalization::getTranslation("Geometry exceeds bed size!") << " (layer " << layer << " lights "
      << off.litColumns << " x " << off.litRows << " printer pixels (xy_mm_per_pixel " << printer.pixel_mm
      << "); centred on the printer's " << off.gridW << " x " << off.gridH
      << " (resolution_x, resolution_y), " << off.litPixels << " of them fall past its edges)";
  throw LibOrn::Errors::Fatal("%s", why.str().c_str());
}

bool ImageSlicerProcessor::refusedBySize()
{
  const ImageSlicer &s = *m_ImageSlicer;
  const LibOrn::Math::Tuple<float, 3> e = m_Box.extent();
  JobSize size(s.getServiceName());
  size.withinBed("bed_size_z_mm", s.bed_size_z_mm, "z", e[2])
      .layerAgainstPixel("z_layer_height_mm", s.z_layer_height_mm, "xy_mm_per_pixel", s.xy_mm_per_pixel)
      .layers("z_layer_height_mm", s.z_layer_height_mm, e[2])
      .pixelsPerLayer("xy_mm_per_pixel", s.xy_mm_per_pixel, e[0], e[1]);
  if (size.refused()) {
    fail(size.why());
  }
  return size.refused();
}

bool ImageSlicerProcessor::prepareSlicing(DHAutoPtr<CSGTree> scene)
{
  ImageSlicer &s = *m_ImageSlicer;
  // Covers are as thick as the walls.
  for (MetricsDLP::t_Brush &b : s.brushes) {
    b.cover_thickness_mm = b.perimeter_thickness_mm;
  }

  std::shared_ptr<CSGTreePolygonSlicer> polygonal = std::make_shared<CSGTreePolygonSlicer>();
  m_Slicer = polygonal;
  const bool applicable = polygonal->isApplicable(scene) >= 0;
  switch (s.m_SlicingAlgorithm) {
  case 0:
    m_UseDexelSlicer = !applicable;
    break;
  case 1:
    m_UseDexelSlicer = true;
    break;
  case 2:
    if (!applicable) {
      fail(tr("Cannot use polygonal slicer on this model ; please select 'Auto' or 'Discrete' slicing "
              "algorithms"));
      return false;
    }
    m_UseDexelSlicer = false;
    break;
  default:
    m_UseDexelSlicer = false;
    break;
  }
  m_PixelsPerMM = 1.0f / (m_UseDexelSlicer ? s.xy_mm_per_pixel : s.xy_mm_per_int);

  DHAutoPtr<CSGTree> holes = drainageHoleTree();

  const double h = double(s.z_layer_height_mm);
  if (m_UseDexelSlicer) {
    if (!measureScene(scene, m_Box, m_ProcessingBox, m_Brushes)) {
      fail(withEmptySceneCause(tr("Nothing to slice!"), scene));
      return false;
    }
    // The measure overshoots by a hair (a 10 mm cube would get a 201st
    // layer); the material's box is exact where nothing is cut away.
    m_Box.intersectWith(materialBox(scene));
    if (refusedBySize()) {
      return false;
    }
    m_SlicingPlanner.reset(new UniformSlicingPlanner(planBox(m_Box, h), h));
    std::shared_ptr<CSGTreeDexelSlicer> dexel = std::make_shared<CSGTreeDexelSlicer>();
    m_Slicer = dexel;
    // The layers are packed as the slicer contours them: a plate's contours,
    // a point per pixel edge, are never all held at once.
    const size_t n = size_t(std::max(0, m_SlicingPlanner->getSlicingPlan()->numSlices()));
    m_Slices.assign(n, ResinLayers::PackedLayer());
    m_SliceBoxes.assign(n, t_PixelBox());
    dexel->setSliceSink([this](int slice, std::vector<Slicer::s_contour> &contours) {
      packSlice(slice, contours, ResinLayers::t_UnitsToPixels());
      std::vector<Slicer::s_contour>().swap(contours);
    });
    m_SlicerStep = dexel->start(s.xy_mm_per_pixel, m_SlicingPlanner->getSlicingPlan(), scene, m_Box,
                                m_ProcessingBox, false, 0.0f, s.tile_size_mm);
    m_NumSlicerSteps = CSGTreeDexelSlicer::staticNumProcessingSteps();
  } else {
    // Cutters that stick out of the part would add empty layers.
    m_Box = materialBox(scene);
    if (emptyOnSomeAxis(m_Box)) {
      fail(withEmptySceneCause(tr("Nothing to slice!"), scene));
      return false;
    }
    if (refusedBySize()) {
      return false;
    }
    m_Brushes = CSGTreeVisitor::brushes(scene);
    m_SlicingPlanner.reset(new UniformSlicingPlanner(planBox(m_Box, h), h));
    polygonal->m_MMPerInt = s.xy_mm_per_int;
    m_SlicerStep = polygonal->start(m_SlicingPlanner->getSlicingPlan(), scene, m_Box.mins);
    m_NumSlicerSteps = CSGTreePolygonSlicer::staticNumProcessingSteps();
  }
  setUpSubSteps();
  if (m_HasHoles) {
    sliceHoles(holes);
  }
  return true;
}

DHAutoPtr<CSGTree> ImageSlicerProcessor::drainageHoleTree()
{
  const ImageSlicer &s = *m_ImageSlicer;
  DHAutoPtr<CSGTree> tree;
  for (int b = 0; b < MetricsAM::c_NumBrushes; ++b) {
    ImageSlicer::AutoPtr<ImageSlicer::t_setting_nfo> frame = s.drainageHole(b);
    if (!frame->rare().frame_set) {
      continue;
    }
    const LibOrn::Math::Tuple<float, 3> p = frame->rare().frame_point;
    const LibOrn::Math::Tuple<float, 3> n = LibOrn::Math::normalize(frame->rare().frame_normal);
    const float r = frame->rare().frame_radius;
    const MetricsDLP::t_Brush &walls = s.brushes[size_t(b)];
    const float length =
        std::max(walls.perimeter_thickness_mm, walls.cover_thickness_mm) * std::max(r, 1.75f);
    DHAutoPtr<CSGTree> cylinder = csgtree_cone(r, r, length, false);
    // The base sits just outside the surface so that the cut opens it.
    const float apex = m_UseDexelSlicer ? s.xy_mm_per_pixel : 10.0f * s.xy_mm_per_int;
    const LibOrn::Math::Tuple<float, 3> c = p + n * apex;
    const auto uv = LibOrn::Math::frame(-n);
    const LibOrn::Math::Tuple<float, 3> &u = uv.first, &v = uv.second;
    const t_Matrix F(u[0], v[0], -n[0], c[0], u[1], v[1], -n[1], c[1], u[2], v[2], -n[2], c[2], 0, 0, 0, 1);
    cylinder->m_Transform = F * cylinder->m_Transform;
    DHAutoPtr<CSGTree> brush = csgtree_wrap_in_brush(cylinder, b);
    tree = tree.isNull() ? brush : csgtree_union(tree, brush);
    m_HasHoles = true;
  }
  return tree;
}

void ImageSlicerProcessor::sliceHoles(DHAutoPtr<CSGTree> holes)
{
  const ImageSlicer &s = *m_ImageSlicer;
  const double h = double(s.z_layer_height_mm);
  t_Box holesBox;
  int dropped = 0;
  if (m_UseDexelSlicer) {
    t_Box processing;
    std::set<int> brushes;
    if (!measureScene(holes, holesBox, processing, brushes)) {
      m_HasHoles = false;
      return;
    }
    holesBox.intersectWith(materialBox(holes));
    UniformSlicingPlanner planner(planBox(holesBox, h), h);
    std::shared_ptr<CSGTreeDexelSlicer> slicer = std::make_shared<CSGTreeDexelSlicer>();
    slicer->run(s.xy_mm_per_pixel, planner.getSlicingPlan(), holes, holesBox, processing, false, 0.0f,
                s.tile_size_mm);
    const CSGTreeDexelSlicer &main = dynamic_cast<const CSGTreeDexelSlicer &>(*m_Slicer);
    const LibOrn::Math::Tuple<float, 2> d = slicer->gridOriginMM() - main.gridOriginMM();
    m_HolesOffset = d;
    // Both grids start on multiples of the pixel: the offset is whole pixels.
    m_HolesOffsetUnits = ClipperLib::IntPoint(roundHalfAway(d[0] / s.xy_mm_per_pixel),
                                              roundHalfAway(d[1] / s.xy_mm_per_pixel), 0);
    m_HolesSlicer = slicer;
  } else {
    holesBox = materialBox(holes);
    UniformSlicingPlanner planner(planBox(holesBox, h), h);
    std::shared_ptr<CSGTreePolygonSlicer> slicer = std::make_shared<CSGTreePolygonSlicer>();
    slicer->m_MMPerInt = s.xy_mm_per_int;
    slicer->run(planner.getSlicingPlan(), holes, holesBox.mins);
    dropped = planner.getSlicingPlan()->numSlices() - int(slicer->m_Contours.size());
    // The polygon slicer counts from the floored origin it was given.
    const double u = double(s.xy_mm_per_int);
    m_HolesOffset =
        LibOrn::Math::Tuple<float, 2>(holesBox.mins[0] - m_Box.mins[0], holesBox.mins[1] - m_Box.mins[1]);
    m_HolesOffsetUnits = ClipperLib::IntPoint(ClipperLib::cInt(std::floor(double(holesBox.mins[0]) / u)) -
                                                  ClipperLib::cInt(std::floor(double(m_Box.mins[0]) / u)),
                                              ClipperLib::cInt(std::floor(double(holesBox.mins[1]) / u)) -
                                                  ClipperLib::cInt(std::floor(double(m_Box.mins[1]) / u)),
                                              0);
    m_HolesSlicer = slicer;
  }
  // Signed: a hole box that starts below the part opens the bottom layers.
  m_HolesFirstSlice = roundHalfAway(double(holesBox.mins[2] - m_Box.mins[2]) / h) + dropped;
  m_HolesEndSlice = m_HolesFirstSlice + int(m_HolesSlicer->m_Contours.size());
}
