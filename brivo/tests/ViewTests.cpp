// The 3D view: camera framing and presets, input, the interface binding's
// state handling, screenshots, picking and previews.

#include "brivo/ImGuiBindings.h"
#include "brivo/View.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/Image/ImageFormat.h"

#include "TestHome.h"
#include "TestServices.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

#include "vorl/vorl.h"

namespace {

using LibOrn::Math::v3f;
typedef LibOrn::Math::Quaternion<float> t_Quat;

// Degrees to radians: -90 * c_Deg is about -1.5708.
const float c_Deg = 3.14159265f / 180.0f;

// Compares component by component with an absolute tolerance, so a failure names the component,
// and large coordinates get no more slack than small ones.
void expectNear(const v3f &a, const v3f &b, float tol = 1e-3f)
{
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
  }
}

// Takes unit quaternions: their dot product is the cosine of half the angle between the two
// rotations. The tolerance of 1e-4 therefore lets through about 1.6 degrees of difference.
void expectSameRotation(const t_Quat &a, const t_Quat &b)
{
  // q and -q are one rotation.
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  EXPECT_NEAR(std::fabs(d), 1.0f, 1e-4f);
}

// The application started in service mode (hidden window) without running
// its script, so that tests drive the view themselves.
class ViewTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string script = m_Home.write("start.lua", "emit(Void)\n");
    std::vector<std::string> args = {"Brivo", "-s", script};
    std::vector<char *> argv;
    // argv points into the strings of `args`, so `args` must not grow or change once the pointers
    // are taken.
    for (std::string &a : args) {
      argv.push_back(&a[0]);
    }
    ASSERT_TRUE(m_App.create(int(argv.size()), argv.data(), "", 1374, 1024));
    // Service mode brings the window and the view up on first use.
    vorl::requireContext();
    // A fatal failure in SetUp skips the test body, so the tests can use view() without checking
    // for null.
    ASSERT_FALSE(m_App.m_View.isNull());
    m_App.m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    m_App.m_Root = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>(new CSGTree());
    view().setCSGTree(m_App.m_Root);
  }
  // Drops the application's tree while the application is still alive; the members are destroyed
  // only after TearDown.
  void TearDown() override { m_App.m_Root = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>(); }
  View &view() { return *m_App.m_View; }
  // Does not check the outcome: a script error shows in m_SceneHasErrors or in the root's
  // hasErrors(), which the caller has to test.
  void load(const std::string &script) { m_App.loadModelFromFile(m_Home.write("model.lua", script), 0); }

  // The order matters: members are destroyed in reverse, so the application goes first, while the
  // home and the captured std::cerr still exist.
  TestHome m_Home;
  LibOrnTest::CaptureStream m_Err{std::cerr};
  TestApplication m_App;
};

TEST_F(ViewTest, StartsWithTheDefaultRendererAndTheDefaultFraming)
{
  // llvmpipe offers what the Default Renderer needs: it is chosen, and the
  // registry lists both built-in renderers in name order.
  ASSERT_NE(view().renderer(), nullptr);
  EXPECT_EQ(view().renderer()->name(), "Default Renderer");
  EXPECT_EQ(view().rendererNames(), (std::vector<std::string>{"Default Renderer", "Legacy Renderer"}));
  expectNear(view().getViewPos(), v3f(0, -30, -300));
  expectSameRotation(view().getViewRotation(), t_Quat(v3f(1, 0, 0), -90 * c_Deg));
  auto nf = view().getZNearFar();
  EXPECT_EQ(nf.first, 1.0f);
  EXPECT_EQ(nf.second, 2000.0f);
}

TEST_F(ViewTest, FramingABox)
{
  // The box has centre (1, 2, 3) and sides 10, 20 and 30. The expected position is the negated
  // centre moved back by three times the longest side: z = -3 - 3 * 30 = -93.
  view().m_TightBox = View::t_Box(v3f(-4, -8, -12), v3f(6, 12, 18));
  view().translateToSceneCenter();
  expectNear(view().getViewPos(), v3f(-1, -2, -93));
  expectNear(view().m_Trackball.getCenter(), v3f(1, 2, 3));
  // The box centre lies on the view axis, 3 r in front of the eye.
  v3f c = LibOrn::Math::v3f(1, 2, 3);
  auto m = view().getViewMatrix();
  // Rows 2 and 0 of the matrix times the centre, with w = 1, give its eye-space z and x. Turning
  // about the trackball centre leaves that point fixed, so z = 3 - 93 = -90 and x = 1 - 1 = 0.
  float z = m.at(2, 0) * c[0] + m.at(2, 1) * c[1] + m.at(2, 2) * c[2] + m.at(2, 3);
  float x = m.at(0, 0) * c[0] + m.at(0, 1) * c[1] + m.at(0, 2) * c[2] + m.at(0, 3);
  EXPECT_NEAR(z, -90.0f, 1e-3f);
  EXPECT_NEAR(x, 0.0f, 1e-3f);

  // The two boxes pin the limit from both sides: a side of 1001 sets the flag, and exactly 1000
  // clears it again.
  view().m_TightBox = View::t_Box(v3f(0, 0, 0), v3f(1001, 1, 1));
  view().translateToSceneCenter();
  EXPECT_TRUE(view().m_ShowROIs);
  view().m_TightBox = View::t_Box(v3f(0, 0, 0), v3f(1000, 1, 1));
  view().translateToSceneCenter();
  EXPECT_FALSE(view().m_ShowROIs);
  view().m_TightBox = View::t_Box(v3f(0, 0, 0), v3f(10, 10, 0)); // flat: the default view
  view().translateToSceneCenter();
  // The framings above have moved the eye, so a flat box must put the default position back, not
  // just leave the view as it was.
  expectNear(view().getViewPos(), v3f(0, -30, -300));
}

TEST_F(ViewTest, PresetsWheelAndKeys)
{
  // The rotation is read after both calls, so the expectation holds for 7 followed by 4, not for 4
  // from the default framing.
  view().setCameraPosition(7);
  view().setCameraPosition(4);
  expectSameRotation(view().getViewRotation(), t_Quat(v3f(0, 0, 1), 11.25f * c_Deg));
  v3f before = view().getViewPos();
  view().mouseWheel(0);
  expectNear(view().getViewPos(), before);
  view().mouseWheel(40);
  expectNear(view().getViewPos(), before + v3f(0, 0, 25));
  EXPECT_TRUE(view().keyPressed('.'));
  EXPECT_FALSE(view().m_Opaque);
  EXPECT_FALSE(view().keyPressed('k'));
  view().m_MeasurePoints.push_back(v3f(1, 2, 3));
  view().scanCodePressed(23);
  EXPECT_TRUE(view().m_MeasurePoints.empty());
  // The list is empty by now, so it takes a new point to tell an ignored repeat from a second
  // clearing.
  view().m_MeasurePoints.push_back(v3f(1, 2, 3));
  view().scanCodePressed(23); // held: not emptied again
  EXPECT_EQ(view().m_MeasurePoints.size(), 1u);
  view().scanCodeUnpressed(23);
  EXPECT_FALSE(view().m_CtrlDown);
}

TEST_F(ViewTest, ProjectionAndDepthRanges)
{
  auto p = view().getProjectionMatrix();
  // For an OpenGL perspective matrix this quotient is the near distance, here 1. The next check is
  // the cotangent of half the vertical angle: 2.4142 = cot(22.5 degrees), a 45 degree field of
  // view.
  EXPECT_NEAR(p.at(2, 3) / (p.at(2, 2) - 1.0f), 1.0f, 1e-4f);
  EXPECT_NEAR(p.at(1, 1), 2.4142134f, 1e-6f);
  // An empty box gives an inverted range, which drops out when merged with a real one by min and
  // max.
  auto empty = View::boxZRange(View::t_Box(), View::t_Matrix::identity());
  EXPECT_EQ(empty.first, std::numeric_limits<float>::max());
  EXPECT_EQ(empty.second, -std::numeric_limits<float>::max());
  // The eye looks down -z, so depth is -z: z from -20 to -10 becomes 10 to 20.
  auto r = View::boxZRange(View::t_Box(v3f(0, 0, -20), v3f(1, 1, -10)), View::t_Matrix::identity());
  EXPECT_EQ(r.first, 10.0f);
  EXPECT_EQ(r.second, 20.0f);
  view().m_Orthographic = true;
  EXPECT_EQ(view().getProjectionMatrix().at(0, 0), 0.1f);
}

TEST_F(ViewTest, PreviewOfTheSceneLeavesTheCameraAlone)
{
  load("emit(sphere(10))\n");
  ASSERT_FALSE(view().m_SceneHasErrors) << m_Err.text();
  v3f pos = view().getViewPos();
  t_Quat rot = view().getViewRotation();
  auto res = view().renderer()->getScreenRes();
  // A zero width gives no image. It is asked for before the state checks, so they cover this early
  // exit as well as the real preview.
  EXPECT_EQ(view().getPreview(0, 300), nullptr);
  auto image = view().getPreview(32, 32);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->w(), 32u);
  EXPECT_EQ(image->h(), 32u);
  expectNear(view().getViewPos(), pos);
  expectSameRotation(view().getViewRotation(), rot);
  EXPECT_EQ(view().renderer()->getScreenRes(), res);
  // The sphere fills the middle; the corner is background.
  const unsigned char *px = static_cast<const unsigned char *>(image->raw());
  auto at = [&](int x, int y) {
    // Three bytes a pixel, rows without padding: pixel (16, 16) starts at byte (16 * 32 + 16) * 3
    // = 1584.
    return v3f(px[(y * 32 + x) * 3], px[(y * 32 + x) * 3 + 1], px[(y * 32 + x) * 3 + 2]);
  };
  v3f centre = at(16, 16), corner = at(0, 0);
  EXPECT_GT(std::fabs(centre[0] - corner[0]) + std::fabs(centre[1] - corner[1]) +
                std::fabs(centre[2] - corner[2]),
            30.0f);
  if (getenv("BRIVO_DUMP_PREVIEW") != nullptr) {
    LibOrn::Image::saveImage("preview32.png", image.get());
  }
}

class RecordingPick : public ViewPickCallback
{
public:
  void run(unsigned x, unsigned y, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> node, v3f point,
           v3f normal) override
  {
    ++m_Calls;
    m_Hit = !node.isNull();
    m_Point = point;
    m_Normal = normal;
  }
  int m_Calls = 0;
  // Starts as true, so that the false the test expects can only come from a call.
  bool m_Hit = true;
  v3f m_Point, m_Normal;
};

TEST_F(ViewTest, LeftPressOverNothingPicksNothing)
{
  // The raw pointer stays behind to read the record after the view has been given the callback; it
  // is not used once the callback is replaced at the end.
  auto *pick = new RecordingPick();
  view().setPickCallback(LibOrn::Memory::Pointer::AutoPtr<ViewPickCallback>(pick));
  view().render(); // one frame, so that the renderer has a picture to pick in
  view().mouseButton(5, 5, 1, 1);
  EXPECT_EQ(pick->m_Calls, 1);
  EXPECT_FALSE(pick->m_Hit);
  // A miss still calls back, with a null node and (-1, -1, -1) as the point.
  expectNear(pick->m_Point, v3f(-1, -1, -1));
  view().mouseButton(5, 5, 1, 2); // release: no pick
  view().mouseButton(5, 5, 4, 1); // right press: no pick
  EXPECT_EQ(pick->m_Calls, 1);
  view().setPickCallback(LibOrn::Memory::Pointer::AutoPtr<ViewPickCallback>());
}

TEST_F(ViewTest, ScreenshotsTakeTheNextFreeNumber)
{
  char cwd[4096];
  // The screenshot names are relative and chdir acts on the whole process, so the old folder is
  // kept to go back to.
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(m_Home.path().c_str()), 0);
  // The counter is static and outlives a single view, so an earlier test could have moved it on.
  View::s_ScreenshotCounter = 0;
  m_Home.write("shot0000.png", "x");
  m_Home.write("shot0001.png", "x");
  view().render();
  EXPECT_EQ(view().doTakeScreenshot(false), "shot0002.png");
  // Number 0 is free again, yet the next shot is 3: the search goes on from the counter and does
  // not reuse gaps.
  std::remove((m_Home.path() + "shot0000.png").c_str());
  EXPECT_EQ(view().doTakeScreenshot(true), "shot0003.png");
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Image::Image> shot(LibOrn::Image::loadImage("shot0003.png"));
  EXPECT_EQ(shot->w(), unsigned(view().m_WindowWidth));
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ViewTest, InterfaceBindingRestoresTheGlState)
{
  GLint program = 0, viewport[4];
  glUseProgram(0);
  // Drawing an interface usually turns depth test and culling off and scissoring on, so the
  // opposite values here, with an odd viewport, expose any state left behind.
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glViewport(3, 4, 50, 60);
  imgui_OnRender();
  EXPECT_NEAR(ImGui::GetIO().DeltaTime, 1.0f / 60.0f, 1e-6f);
  // The window gives imgui_render something to draw; it has to be built between imgui_OnRender and
  // imgui_render.
  ImGui::Begin("probe");
  ImGui::Text("text");
  ImGui::End();
  imgui_render();
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(program, 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(viewport[0], 3);
  EXPECT_EQ(viewport[3], 60);
  EXPECT_FALSE(imgui_MouseButtonPressed(1, 1, 3, 1));
}

TEST_F(ViewTest, BedRelativeHeightsFollowTheSceneBottom)
{
  // Set before the load, because the script's bed-relative calls take their offset from the box's
  // low z while it runs: 0, 5 and 10 become 2, 7 and 12.
  view().m_TightBox = View::t_Box(v3f(-5, -5, 2), v3f(5, 5, 12));
  load("set_service('TestService')\nemit(Void)\n"
       "set_setting_value('layer_height_mm', {[0] = 0.2, [10] = 0.3, [5] = 0.25}, true)\n"
       "assert(not pcall(set_setting_value, 'layer_height_mm', 3, true))\n"
       "set_setting_value('mix', {[0] = {1, 0, 0}})\n");
  ASSERT_FALSE(m_App.m_Root->hasErrors()) << m_Err.text();
  auto &service = dynamic_cast<FileWritingService &>(*m_App.getServiceByName("TestService"));
  auto heights = service.getSetting("layer_height_mm")->key_values;
  // The script lists the keys as 0, 10, 5; the service gets them in ascending order.
  ASSERT_EQ(heights.size(), 3u);
  EXPECT_EQ(heights[0].first, 2.0);
  EXPECT_EQ(heights[1].first, 7.0);
  EXPECT_EQ(heights[2].first, 12.0);
  // The failed bed-relative call left later calls unshifted.
  EXPECT_EQ(service.getSetting("mix")->rare().key_ratios[0].first, 0.0f);
}

// Does without the fixture because the settings file must exist before the application is created.
TEST(ViewSettings, FontSizeIsReadAndWrittenBack)
{
  TestHome home;
  home.write(".brivo/brivo_settings.txt", "ui_font_size 17.000000\n");
  std::string script = home.write("s.lua", "emit(Void)\n");
  LibOrnTest::CaptureStream err(std::cerr);
  {
    // The inner scope destroys the application before the settings file is read back below.
    TestApplication app;
    std::vector<std::string> args = {"Brivo", "-s", script};
    std::vector<char *> argv;
    for (std::string &a : args) {
      argv.push_back(&a[0]);
    }
    ASSERT_TRUE(app.create(int(argv.size()), argv.data(), "", 640, 480));
    vorl::requireContext(); // the service-mode view comes up on first use
    ASSERT_FALSE(app.m_View.isNull());
    EXPECT_EQ(app.m_View->m_FontSize, 17.0f);
  }
  EXPECT_TRUE(
      contains(TestHome::read(home.brivoFolder() + "brivo_settings.txt"), "ui_font_size 17.000000\n"));
}

} // namespace
