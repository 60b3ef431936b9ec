/*
 * Drives one slicing job from scene to files through state kept in members. The constructor calls
 * setUp, which measures the scene, picks a slicer and leaves m_Slicer and m_SlicerStep ready;
 * stepSlicer advances that pair until it returns contours. prepareProcess copies the contours and
 * drops slicer and scene, then makeSVG converts layers with m_CurrentSlice as its cursor.
 * m_UsesPolygonSlicer outlives the slicer because the conversion still depends on which one ran.
 * An empty m_Folder tells save that there is nothing to write.
 */
#include "libmesher/SVGSlicerProcessor.h"

#include "libservices/JobSize.h"

#include "libmesher/SVGSlicer.h"
#include "libmesher/SVGSlicerLayer.h"

#include "libservices/Localization.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/EmptyScene.h"
#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CSGTreePolygonSlicer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Time.h"

#include <cmath>
#include <iostream>

namespace {

std::string svgTr(const std::string &key)
{
  return StaticLocalization::getTranslation(key);
}

} // namespace

SVGSlicerProcessor::SVGSlicerProcessor(SVGSlicer *service, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                                       const std::string &output)
    : ServiceJob(service, output), m_SVGService(service)
{
  m_ErrorString = svgTr("No error");
  // The entries stand in the order of e_SubStep, whose values 0, 1 and 2 are what runSubStep
  // receives; reordering one without the other would report the wrong phase.
  setSubSteps({engineSubSteps(CSGTreeDexelSlicer::staticNumProcessingSteps(), m_Slicer, m_SlicerStep, 1.0),
               t_SubStep{"contouring", [this]() { return MakeSVGProgress(); }},
               t_SubStep{"saving", [this]() { return SaveProgress(); }}});
  runSubStep(e_SlicerSubSteps);
  setUp(scene);
  if (m_Error) {
    // A scene that cannot be sliced leaves nothing to step and no slicer.
    m_State = e_Idle;
    // setUp stores the scene before its later checks, so a failure there can leave m_Scene held.
    releaseSlicer();
  }
}

SVGSlicerProcessor::~SVGSlicerProcessor()
{
  releaseSlicer();
}

// done needs the slicer still alive, so it comes before m_Slicer is cleared. A failed setUp leaves
// m_Slicer null, as does an earlier call, and then done is skipped.
void SVGSlicerProcessor::releaseSlicer()
{
  if (!m_Slicer.isNull() && m_SlicerStep != nullptr) {
    m_Slicer->done(&m_SlicerStep);
  }
  m_Slicer = LibOrn::Memory::Pointer::AutoPtr<Slicer>();
  // The job no longer holds the scene once slicing ends.
  m_Scene = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
}

// Works from cheap checks to costly ones. A refusal goes through fail and returns before m_State
// becomes e_Slicing, so the constructor only has to look at m_Error.
void SVGSlicerProcessor::setUp(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene)
{
  using namespace LibOrn::CppHelpers::Console;
  if (Dexel::emptyOnSomeAxis(CSGTreeVisitor::bbox(scene))) {
    fail(withEmptySceneCause(svgTr("Nothing to slice!"), scene));
    return;
  }
  if (scene->hasErrors()) {
    fail(svgTr("Nothing to slice!") + " (" + svgTr("script contains error(s))"));
    return;
  }
  const SVGSlicer &s = *m_SVGService;
  // The negated comparison also catches NaN, which compares false with everything; isfinite then
  // rejects infinity.
  if (!(s.pixel_size_mm > 0.0f) || !std::isfinite(s.pixel_size_mm)) {
    fail("[SVGSlicer] the discretization step pixel_size_mm must be a positive number of mm");
    return;
  }
  // Kept beyond this call because stepSlicer may have to start the dexel slicer on the same scene
  // later.
  m_Scene = scene;
  try {
    LibOrn::System::Time::Timer timer("Preparing", true);
    // On the lists the dexel slicer's tiles take.
    LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> framing =
        DexelBuffer::prepareDexelizeTreeNode(scene, m_TightBox, DexelBuffer::e_PushedLists);
    // A scene can have a box with volume and still contain no solid, as with the intersection of
    // two distant boxes, so emptiness is tested again on the measured box.
    if (framing.isNull() || Dexel::emptyOnSomeAxis(m_TightBox)) {
      fail(withEmptySceneCause(svgTr("Nothing to slice!"), scene));
      return;
    }
    m_ProcessingBox = framing->getProcessingBoxMM();
    const LibOrn::Math::Tuple<float, 3> e = m_TightBox.extent();
    // The size is judged on the tight extents, before a planner or slicer exists.
    JobSize(s.getServiceName())
        .layers("slice_thickness_mm", s.slice_thickness_mm, e[2])
        .pixelsPerLayer("pixel_size_mm", s.pixel_size_mm, e[0], e[1])
        .throwIfRefused();
    m_SlicingPlanner = new UniformSlicingPlanner(m_TightBox, double(s.slice_thickness_mm));

    LibOrn::Memory::Pointer::AutoPtr<CSGTreePolygonSlicer> polygon(new CSGTreePolygonSlicer());
    // A negative result means the polygon slicer cannot take the scene; zero or more is the number
    // of meshes, and zero still counts as applicable.
    const int meshes = polygon->isApplicable(scene);
    bool usePolygon = false;
    switch (s.slicing_algorithm) {
    case SVGSlicer::e_AutoSelect:
      if (meshes >= 0) {
        std::cerr << "Polygonal slicer able to run, reported " << meshes << " mesh primitives." << std::endl;
        usePolygon = true;
      } else {
        std::cerr << yellow << "Cannot run Polygonal slicer." << gray << std::endl;
        std::cerr << "Trying Discrete slicer instead" << std::endl;
      }
      break;
    // An explicit choice is not replaced by the other slicer: the job fails instead.
    case SVGSlicer::e_Polygonal:
      if (meshes < 0) {
        fail(svgTr("Cannot use polygonal slicer on this model ; please select 'Auto' or 'Discrete' "
                   "slicing algorithms"),
             e_Quiet);
        return;
      }
      usePolygon = true;
      break;
    default:
      break;
    }
    // The polygon slicer's integer unit is set to pixel_size_mm before start, because makeSVG
    // passes that same size to convertLayer for both slicers. At 0.05 mm, 200 units are 10 mm.
    if (usePolygon) {
      *polygon->fpMMPerInt() = s.pixel_size_mm;
      m_UsesPolygonSlicer = true;
      // m_Slicer is assigned only once start has returned, so if start throws, releaseSlicer finds
      // it null.
      m_SlicerStep =
          polygon->start(m_SlicingPlanner->getSlicingPlan(), scene, CSGTreeVisitor::bbox(scene).mins);
      m_Slicer = LibOrn::Memory::Pointer::AutoPtr<Slicer>(polygon);
    } else {
      startDexelSlicer();
    }
    m_State = e_Slicing;
  } catch (const LibOrn::Errors::Fatal &e) {
    fail(e.message());
  }
}

// Relies on the plan, both boxes and m_Scene from setUp. Clearing the flag makes makeSVG read the
// contours as pixel edges, which matters when this replaces a polygon slicer.
void SVGSlicerProcessor::startDexelSlicer()
{
  const SVGSlicer &s = *m_SVGService;
  LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer> dexel(new CSGTreeDexelSlicer());
  m_UsesPolygonSlicer = false;
  m_SlicerStep = dexel->start(s.pixel_size_mm, m_SlicingPlanner->getSlicingPlan(), m_Scene, m_TightBox,
                              m_ProcessingBox, false, 0.0f, s.tile_size_mm);
  m_Slicer = LibOrn::Memory::Pointer::AutoPtr<Slicer>(dexel);
}

// Gives nullopt while slicing goes on, and the contours once the slicer reports its end. After a
// fallback the dexel slicer begins the whole plan again.
std::optional<Slicer::t_SliceContours> SVGSlicerProcessor::stepSlicer()
{
  using namespace LibOrn::CppHelpers::Console;
  orn_check_throw(!m_Slicer.isNull() && m_SlicerStep != nullptr);
  bool finished = false;
  try {
    finished = m_Slicer->step(m_SlicerStep);
  } catch (const LibOrn::Errors::BoundStop &) {
    throw; // no fault of the mesh: the other slicer would be stopped too, later
  } catch (const LibOrn::Errors::Fatal &e) {
    // A defective mesh stops the polygon slicer; when the user let the
    // service choose, the dexel slicer takes over.
    if (!m_UsesPolygonSlicer || m_SVGService->slicing_algorithm != SVGSlicer::e_AutoSelect) {
      throw;
    }
    std::cerr << yellow << "Cannot run Polygonal slicer." << gray << " (" << e.message() << ")" << std::endl;
    std::cerr << "Trying Discrete slicer instead" << std::endl;
    // Must come first: startDexelSlicer overwrites both the step and the slicer it belongs to.
    m_Slicer->done(&m_SlicerStep);
    startDexelSlicer();
    return std::nullopt;
  }
  if (!finished) {
    return std::nullopt;
  }
  return m_Slicer->m_Contours;
}

void SVGSlicerProcessor::prepareProcess(const Slicer::t_SliceContours &contours)
{
  m_Contours = contours;
  // Taken over the whole stack, so each layer is converted with the same height.
  m_MaxContourY = SVGSlicerFiles::maxContourY(m_Contours);
  m_State = e_Processing;
  runSubStep(e_ContouringSubStep);
  m_ProcessStage = 1;
  m_CurrentSlice = 0;
  releaseSlicer();
}

std::optional<SVGSlicerProcessor::t_Polygons> SVGSlicerProcessor::stepProcess()
{
  if (makeSVG()) {
    return m_SlicePolygons;
  }
  return std::nullopt;
}

// Converts one layer per call and needs one more call to finish: with 3 layers, three calls give
// false and the fourth true. That last call resets m_ProcessStage, so a further one throws.
bool SVGSlicerProcessor::makeSVG()
{
  if (m_OutputPath.empty()) {
    return true;
  }
  if (m_ProcessStage != 1) {
    throw LibOrn::Errors::Fatal("Unknown step when producing SVG");
  }
  m_NumSlices = int(m_Contours.size());
  if (m_CurrentSlice < m_NumSlices) {
    const int i = m_CurrentSlice++;
    SVGSlicerFiles::t_Layer layer;
    LibOrn::Geometry::AAB<2, float> box;
    const SVGSlicerFiles::e_ContourSource source =
        m_UsesPolygonSlicer ? SVGSlicerFiles::e_ExactSection : SVGSlicerFiles::e_PixelEdges;
    // A layer that convertLayer rejects adds neither polygons nor box, so positions shift: if
    // slice 1 of 0, 1, 2 is dropped, slice 2 is stored at index 1.
    if (SVGSlicerFiles::convertLayer(m_Contours[i], source, m_SVGService->pixel_size_mm, m_MaxContourY, layer,
                                     box)) {
      m_SVGBox.addBox(box);
      m_SlicePolygons.push_back(std::move(layer));
    }
    return false;
  }
  m_CurrentSlice = 0;
  m_State = e_Idle;
  m_ProcessStage = 0;
  return true;
}

void SVGSlicerProcessor::prepareSave(t_Polygons &&polygons)
{
  m_SlicePolygons = std::move(polygons);
  m_State = e_Saving;
  runSubStep(e_SavingSubStep);
  // Both early returns leave m_Folder empty, which turns save into a no-op.
  if (m_OutputPath.empty()) {
    return; // no file, so no folder either
  }
  if (m_SlicePolygons.empty()) {
    // An empty stack is no result: the user gets the reason, not an empty
    // folder and a success.
    fail(svgTr("Nothing to save: every slice is empty."));
    return;
  }
  m_Name = m_SVGService->stackName();
  m_Folder = SVGSlicerFiles::sliceFolder(m_OutputPath, m_Name);
}

bool SVGSlicerProcessor::stepSave()
{
  save();
  m_ProcessStage = 0;
  return true;
}

void SVGSlicerProcessor::save()
{
  if (m_Folder.empty()) {
    return;
  }
  // style keeps a bare pointer into this vector, so it has to live until saveSliceStack returns.
  std::vector<LibOrn::Math::Tuple<float, 3>> colors(size_t(SVGSlicer::c_NumBrushes));
  const ServiceHost *host = m_Service->m_Application;
  for (int b = 0; b < SVGSlicer::c_NumBrushes; ++b) {
    colors[size_t(b)] = host != nullptr ? host->brushColor(b) : ServiceHost::defaultBrushColor(b);
  }
  SVGSlicerFiles::t_Style style;
  style.strokeWidths = m_SVGService->stroke_width_px;
  style.colors = colors.data();
  m_NumSaved = SVGSlicerFiles::saveSliceStack(m_Folder, m_Name, m_SlicePolygons, m_SVGBox, style, m_NumSaved);
}

// With 3 of 12 layers converted this gives 0.25. m_NumSlices is 0 until makeSVG first runs, hence
// the guard against dividing by it.
double SVGSlicerProcessor::MakeSVGProgress() const
{
  orn_check_throw(m_State == e_Processing);
  return (m_ProcessStage == 1 && m_NumSlices > 0) ? double(m_CurrentSlice) / double(m_NumSlices) : 0.0;
}

double SVGSlicerProcessor::SaveProgress() const
{
  // Nothing to write counts as written.
  return m_SlicePolygons.empty() ? 1.0 : double(m_NumSaved) / double(m_SlicePolygons.size());
}
