/*
 * Runs one laser job from scene to G-code. The constructor checks the settings and starts the
 * dexel slicer; stepSlicer() yields contours, prepareProcess() simplifies them, stepProcess()
 * turns them into ordered paths, and stepSave() builds the preview and writes the file. Each stage
 * hands its result on through members. Paths go to the file in the frame of the slicer's grid; the
 * preview alone adds m_GridOrigin to lay them over the scene. Set-up problems are recorded with
 * fail(), whereas stepProcess() throws.
 */
#include "liblzcut/LzcutSlicerProcessor.h"

#include "liblzcut/LaserCutOrder.h"
#include "liblzcut/LaserPaths.h"
#include "liblzcut/LzcutSlicer.h"

#include "libservices/JobSize.h"
#include "libservices/Localization.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/EmptyScene.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/System/Time.h"
#include "vorl/vorl.h"

#include <imgui.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>

namespace {

std::string lzTr(const std::string &key)
{
  return StaticLocalization::getTranslation(key);
}

} // namespace

LzcutSlicerProcessor::LzcutSlicerProcessor(LzcutSlicer *service,
                                           LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                                           const std::string &output)
    : ServiceJob(service, output), m_LzService(service)
{
  m_ErrorString = lzTr("No error");
  m_State = e_Slicing;
  setSubSteps({engineSubSteps(CSGTreeDexelSlicer::staticNumProcessingSteps(), m_Slicer, m_SlicerStep, 1.0)});
  runSubStep(0);
  setUp(scene);
  if (m_Error) {
    m_State = e_Idle; // nothing is left to step
  }
}

LzcutSlicerProcessor::~LzcutSlicerProcessor()
{
  m_SlicingPlanner = LibOrn::Memory::Pointer::AutoPtr<SingleSliceSlicingPlanner>();
  m_PreviewMesh = LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleMesh>();
  // prepareProcess() finishes and releases the slicer, so one still held here has not been
  // finished. If start() threw, m_Slicer is set but the step is still null, and done() is skipped.
  if (!m_Slicer.isNull() && m_SlicerStep != nullptr) {
    m_Slicer->done(&m_SlicerStep); // a job dropped while slicing
  }
}

void LzcutSlicerProcessor::setUp(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene)
{
  if (Dexel::emptyOnSomeAxis(CSGTreeVisitor::bbox(scene))) {
    fail(withEmptySceneCause(lzTr("Nothing to slice!"), scene));
    return;
  }
  if (scene->hasErrors()) {
    fail(lzTr("Nothing to slice!") + " (" + lzTr("script contains error(s)") + ")");
    return;
  }
  const LzcutSlicer &s = *m_LzService;
  // Written as !(x > 0) instead of x <= 0 so that NaN is refused too; isfinite() then catches
  // infinity.
  if (!(s.xy_mm_per_pixel > 0.0f) || !std::isfinite(s.xy_mm_per_pixel)) {
    fail("[LaserCutSlicer] the discretization step xy_mm_per_pixel must be a positive number of mm");
    return;
  }
  if (!(s.beam_diameter_mm >= 0.0f) || !std::isfinite(s.beam_diameter_mm)) {
    // A negative width would move the cut into the part and shrink it.
    std::ostringstream why;
    // The classic locale keeps the decimal point: -0.1 reads "-0.1" even where the user's locale
    // writes a comma.
    why.imbue(std::locale::classic());
    why << "[LaserCutSlicer] beam_diameter_mm " << s.beam_diameter_mm
        << ": the beam width must be a number of mm, 0 or more";
    fail(why.str());
    return;
  }
  try {
    LibOrn::System::Time::Timer timer("slicing and tool paths", true);
    // Framing: the scene's solid and the box the projection covers.  An
    // empty solid (a scene of empty nodes) has nothing to cut.
    // On the lists the dexel slicer's tiles take.
    LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> framing =
        DexelBuffer::prepareDexelizeTreeNode(scene, m_TightBox, DexelBuffer::e_PushedLists);
    // m_TightBox is filled by the framing call above, so it can be tested and used only from here
    // on.
    if (framing.isNull() || Dexel::emptyOnSomeAxis(m_TightBox)) {
      fail(withEmptySceneCause(lzTr("Nothing to slice!"), scene));
      return;
    }
    m_ProcessingBox = framing->getProcessingBoxMM();
    const LibOrn::Math::Tuple<float, 3> e = m_TightBox.extent();
    // Checked before the slicer is created, from the solid's x and y extent: 100 mm at 0.025 mm
    // per pixel is 4000 pixels across.
    JobSize("LaserCutSlicer")
        .pixelsPerLayer("xy_mm_per_pixel", s.xy_mm_per_pixel, e[0], e[1])
        .throwIfRefused();
    // The cutting height is measured from the bottom of the solid.
    m_SlicingPlanner = new SingleSliceSlicingPlanner(s.z_slicing_height_mm + m_TightBox.mins.z);
    m_Slicer = new CSGTreeDexelSlicer();
    m_SlicerStep = m_Slicer->start(s.xy_mm_per_pixel, m_SlicingPlanner->getSlicingPlan(), scene, m_TightBox,
                                   m_ProcessingBox, false, 0.0f, s.tile_size_mm);
  } catch (const LibOrn::Errors::Fatal &e) {
    // A Fatal from framing, the size check or the slicer's start becomes a failed job here, and
    // the constructor still completes.
    fail(e.message(), echoOf(e));
  }
}

std::optional<Slicer::t_SliceContours> LzcutSlicerProcessor::stepSlicer()
{
  orn_check_throw(!m_Slicer.isNull() && m_SlicerStep != nullptr);
  if (!m_Slicer->step(m_SlicerStep)) {
    return std::nullopt;
  }
  // Read now because prepareProcess() destroys the slicer, while the preview needs the origin
  // later. The contours are returned as a copy for the same reason.
  m_GridOrigin = m_Slicer->gridOriginMM();
  return m_Slicer->m_Contours;
}

void LzcutSlicerProcessor::prepareProcess(const Slicer::t_SliceContours &slices)
{
  // done() needs the live slicer, so it must come before the release in the next statement.
  m_Slicer->done(&m_SlicerStep);
  m_Slicer = LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer>();
  // One empty map per slice, so that the contours of slice i land at index i.
  m_Paths_per_brush_per_layer.assign(slices.size(), std::map<int, ClipperLib::Paths>());
  {
    LibOrn::System::Time::Timer timer("simplifySlices", true);
    for (uint32_t i = 0; i < slices.size(); ++i) {
      simplifyLaserSlice(slices[int(i)], m_Paths_per_brush_per_layer[i]);
    }
  }
  m_State = e_Processing;
  runSubStep(-1);
}

std::optional<std::vector<s_laser_path>> LzcutSlicerProcessor::stepProcess()
{
  // Only entry 0 is read below; contours of further slices would be dropped silently without this
  // check.
  orn_check_throw(m_Paths_per_brush_per_layer.size() == 1);
  m_LaserPaths = buildLaserPaths(m_Paths_per_brush_per_layer[0], *m_LzService);
  if (m_LaserPaths.empty()) {
    // An empty program would cut nothing and look like a success.
    const double h = m_LzService->z_slicing_height_mm;
    const double top = m_TightBox.extent()[2];
    // For a part 5 mm high, a height of -1 gets the first message, 6 the second and 3 the third.
    // The third also covers a cut inside the part where no contour survived simplification or the
    // offset.
    if (h < 0.0) {
      throw LibOrn::Errors::Fatal(
          "[LaserCutSlicer] nothing to cut: z_slicing_height_mm %g mm is below the part's "
          "bottom",
          h);
    }
    if (h > top) {
      throw LibOrn::Errors::Fatal(
          "[LaserCutSlicer] nothing to cut: z_slicing_height_mm %g mm is above the part, "
          "whose top is %g mm above its bottom",
          h, top);
    }
    throw LibOrn::Errors::Fatal(
        "[LaserCutSlicer] nothing to cut: the part has no outline at z_slicing_height_mm "
        "%g mm",
        h);
  }
  // Sorts the member in place before it is copied into the result, so both hold the cutting order.
  orderLaserCuts(m_LaserPaths);
  return m_LaserPaths;
}

void LzcutSlicerProcessor::prepareSave(std::vector<s_laser_path> &&paths)
{
  m_LaserPaths = std::move(paths);
  m_State = e_Saving;
}

bool LzcutSlicerProcessor::stepSave()
{
  orn_check_throw(m_State == e_Saving);
  // The preview is built first, so it already exists if save() throws over a file it cannot write.
  updateToolPathDisplay();
  save();
  return true;
}

void LzcutSlicerProcessor::save()
{
  if (m_OutputPath.empty()) {
    return;
  }
  // A job without a host passes false for the header flag; with a host, service mode decides.
  const bool header = m_Service->m_Application != nullptr && m_Service->m_Application->serviceMode();
  saveLaserGCode(m_OutputPath, m_LaserPaths, m_LzService->travel_speed_mm_per_sec, header);
}

float LzcutSlicerProcessor::cutHeight() const
{
  // The planner is also released when the preview is closed, so NaN comes back after that as well.
  return m_SlicingPlanner.isNull() ? std::numeric_limits<float>::quiet_NaN() : m_SlicingPlanner->m_Plan.m_Z;
}

void LzcutSlicerProcessor::updateToolPathDisplay()
{
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  // Dropping the old mesh makes hasPreview() false, and gui() then draws no bars.
  if (m_LaserPaths.empty()) {
    m_PreviewMesh = LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleMesh>();
    return;
  }
  m_PreviewMesh = new LibOrn::GPUHelpers::SimpleMesh();
  m_PreviewMesh->mesh().begin(GL_TRIANGLES);
  m_PreviewMesh->mesh().color0_4(1.0f, 0.25f, 0.1f, 1.0f); // the beam's red, over any brush colour
  const float z = cutHeight();
  // Bars of 0.1 x 0.1 mm along the path, placed back on the scene.
  const v2f section(0.1f, 0.1f);
  for (const s_laser_path &p : m_LaserPaths) {
    // The first point is repeated at the end, so a square has 5 points and gives 4 bars, the
    // closing edge included. Testing i + 1 < size() avoids the unsigned wrap that size() - 1 would
    // have on an empty path.
    for (size_t i = 0; i + 1 < p.points.size(); ++i) {
      const v3f p0(p.points[i].x + m_GridOrigin.x, p.points[i].y + m_GridOrigin.y, z);
      const v3f p1(p.points[i + 1].x + m_GridOrigin.x, p.points[i + 1].y + m_GridOrigin.y, z);
      v3f d(p1.x - p0.x, p1.y - p0.y, 0.0f);
      std::pair<v3f, v3f> axes(v3f(0.0f), v3f(0.0f));
      const float len = std::sqrt(d.x * d.x + d.y * d.y);
      // A segment of (3, 4) mm has length 5 and direction (0.6, 0.8). Repeated points would divide
      // by zero, so they skip this and pass zero axes to addBar().
      if (len > 1e-9f) {
        d = v3f(d.x / len, d.y / len, 0.0f);
        if (d.x * d.x + d.y * d.y > 1e-9f) {
          axes = LibOrn::Math::frame(d);
        }
      }
      m_PreviewMesh->addBar(p0, p1, axes, section, section);
    }
  }
  m_PreviewMesh->mesh().end();
}

bool LzcutSlicerProcessor::gui()
{
  orn_check_throw(m_Done);
  ServiceHost *app = m_Service->m_Application;
  // Without a view nothing can be drawn or pressed; true means the job stays open.
  if (app == nullptr || !app->hasView()) {
    return true;
  }
  const ServiceHost::t_ViewCamera view = app->viewCamera();
  if (!m_PreviewMesh.isNull()) {
    // Without the depth test, geometry in front cannot hide the bars. It is switched on again
    // afterwards, whatever its state was before.
    glDisable(GL_DEPTH_TEST);
    m_PreviewMesh->begin();
    m_PreviewMesh->setViewProj(view.projection * view.view);
    m_PreviewMesh->setAlpha(1.0f);
    m_PreviewMesh->mesh().render();
    m_PreviewMesh->end();
    glEnable(GL_DEPTH_TEST);
  }
  // The window shows even without paths (a cut above the scene), so that
  // the user can always close the job.
  const std::string title = lzTr("Contour preview");
  const float line = ImGui::GetTextLineHeight();
  // The width follows the title's byte count: 15 characters at a line height of 16 give 240
  // pixels. A height of 0 lets ImGui fit the content. The position is applied once, so the user
  // can move the window.
  ImGui::SetNextWindowSize(ImVec2(float(title.size()) * line, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(float(view.windowWidth) * 0.5f, 5.0f * line), ImGuiCond_Once,
                          ImVec2(0.5f, 0.0f));
  ImGui::Begin(title.c_str(), nullptr, 0);
  // The click is only remembered here, because End() must be called for every Begin() before
  // returning.
  const bool close = ImGui::Button(lzTr("Close").c_str());
  ImGui::End();
  if (close) {
    // Closing frees the plan and the preview mesh; m_LaserPaths stays readable through
    // laserPaths().
    m_SlicingPlanner = LibOrn::Memory::Pointer::AutoPtr<SingleSliceSlicingPlanner>();
    m_PreviewMesh = LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleMesh>();
    return false;
  }
  return true;
}
