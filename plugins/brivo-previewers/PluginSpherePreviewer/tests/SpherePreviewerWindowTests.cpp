// The previewer plug-ins in the real main window, with use_plugins on: the
// tube plug-in is refused on a driver without mesh shaders, the sphere
// plug-in's "Skeleton (Geometry shader)" shows the tracks of a sliced
// perforated plate, names a perimeter and its extruder under the mouse, and
// keeps its layer range consistent.  A job without layers is refused.

#include "MainWindow.h"

#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonPreviewer.h"

#include "brivo/PluginLoader.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"

#include "LibOrn/Memory/Array.h"

#include <cmath>
#include <fstream>

namespace {

// The fixture drives the real window: it installs the plug-ins, loads and slices a small plate,
// then leaves the finished job for the test to inspect. The main test compares two images of the
// same frame, the previewer's G-buffer, whose rows count from the bottom, and the screenshot,
// whose rows count from the top, so row y in one is h - 1 - y in the other. It then changes the
// previewer's state step by step, each step starting from what the previous one left. The
// remaining tests cover refusals, and the last one loads the libraries directly, without the
// window.
typedef LibOrn::Math::Tuple<int, 3> t_RGB;
typedef LibOrn::Memory::Array::Array2D<LibOrn::Math::Tuple<float, 4>> t_Pixels;

// Pixels are three bytes each in tightly packed rows: in an image 100 wide, pixel (2, 1) starts at
// byte (100 + 2) * 3 = 306. The caller must keep x and y inside the image.
t_RGB shotPixel(const MainWindowTest::t_Shot &s, int x, int y)
{
  const unsigned char *p = static_cast<const unsigned char *>(s.raw()) + (size_t(y) * s.w() + size_t(x)) * 3;
  return t_RGB(p[0], p[1], p[2]);
}

// Sum of the channel differences, from 0 for equal colours to 765 for black against white.
int distance(t_RGB a, t_RGB b)
{
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// A 24 mm plate, 1.2 mm thick, with a 3 x 3 grid of 5 mm holes 8 mm apart.
const char *c_Plate = "local holes = {}\n"
                      "for i = -1, 1 do\n"
                      "  for j = -1, 1 do\n"
                      "    holes[#holes + 1] = translate(8 * i, 8 * j, -1) * cylinder(2.5, 4)\n"
                      "  end\n"
                      "end\n"
                      "emit(difference{cube(24, 24, 1.2), union(holes)}, 0)\n";

} // namespace

class PreviewerPlugins : public MainWindowTest
{
protected:
  // Needs a job to exist; the reference cast throws std::bad_cast if the job is of another type.
  FilamentSlicerProcessor &job() { return dynamic_cast<FilamentSlicerProcessor &>(*ui().job()); }
  // Call this before slicePlate(), which starts the application, so that the settings and the
  // libraries are already in the home folder.
  void installPlugins()
  {
    m_Home.write(".brivo/brivo_settings.txt", "use_plugins 1\n");
    // Writing a dummy file makes the folder exist; the output streams below cannot create it
    // themselves.
    m_Home.write(".brivo/brivo-plugins/.keep", "");
    for (const char *name : {"PluginSpherePreviewer.so", "PluginTubePreviewer.so"}) {
      std::ifstream in(std::string(BRIVO_PREVIEWER_PLUGINS_DIR) + "/" + name, std::ios::binary);
      std::ofstream out(m_Home.brivoFolder() + "brivo-plugins/" + name, std::ios::binary);
      out << in.rdbuf();
    }
  }
  // A fatal assertion only leaves this helper, not the test, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void slicePlate()
  {
    // The dialog's answer is queued first, because the key press below is what asks for a file.
    m_Dialogs->answer(m_Home.write("models/plate.lua", c_Plate));
    start();
    frame();
    key('o');
    frame(3);
    ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
    ui().m_SaveAfterService = true;
    m_App->m_CurrentService = "FilamentSlicer";
    ui().requestRun();
    ASSERT_TRUE(ui().serviceIsRunning());
    // The job advances while frames are drawn; the limit of 3000 turns a hang into a failure of
    // the next assertion.
    for (int i = 0; i < 3000 && ui().serviceIsRunning() && !ui().job()->done(); ++i) {
      frame();
    }
    ASSERT_TRUE(ui().job()->done()) << ui().job()->errorString();
    ASSERT_FALSE(ui().job()->error()) << ui().job()->errorString();
    ui().setCameraPosition(7); // from above
    frame(3);
  }
  // Takes a row counted from the top, as ImGui does. Pixels under a window are left out because
  // the screenshot shows the window there, not the tracks.
  bool overAWindow(int x, int row)
  {
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
      if (w->Active && !w->Hidden && w->Rect().Contains(ImVec2(float(x), float(row)))) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(PreviewerPlugins, TheSkeletonPreviewerShowsThePlateAndNamesATrackUnderTheMouse)
{
  installPlugins();
  ASSERT_NO_FATAL_FAILURE(slicePlate());
  const std::string tube = m_Home.brivoFolder() + "brivo-plugins/PluginTubePreviewer.so";
  EXPECT_NE(
      m_Err.text().find("[DynamicLinker::loadModules] plugin '" + tube + "' failed to initialize properly"),
      std::string::npos)
      << m_Err.text();
  ASSERT_EQ(job().previewers().size(), 2u);
  EXPECT_EQ(job().previewers()[0].first, "Default");
  EXPECT_EQ(job().previewers()[1].first, "Skeleton (Geometry shader)");
  job().m_CurrentPreviewer = 1;
  // A static_cast checks nothing at run time, so it relies on entry 1 being the skeleton
  // previewer, whose name is compared just above.
  auto &p = static_cast<nubo::DirectSkeletonPreviewer &>(*job().previewers()[1].second);
  EXPECT_EQ(p.m_LayerExtents.size(), job().layers().size());
  for (const char *hidden : {"Travel", "Retract", "Seam"}) {
    // A type passes if it is absent or switched off; count() keeps at() from throwing on an absent
    // one.
    EXPECT_FALSE(p.m_PathTypes.count(hidden) && p.m_PathTypes.at(hidden)) << hidden;
  }
  p.m_LastLayer = int(job().layers().size()) - 1;
  p.onLayersChanged();
  frame(2);
  auto image = shot("skeleton_plate.png");
  ASSERT_NE(image, nullptr);

  // The G-buffer's legend words: the tracks cover the plate, and the
  // screenshot shows them there.
  t_Pixels ids;
  p.m_Processor->gbuffer()->readBack(ids, 2);
  const int w = int(ids.xsize()), h = int(ids.ysize());
  ASSERT_EQ(w, int(image->w()));
  // Negative channels mean "not found yet"; the first uncovered pixel outside the windows replaces
  // them.
  t_RGB background(-1, -1, -1);
  std::vector<std::pair<int, int>> perimeter;
  size_t covered = 0, shown = 0;
  for (int y = 4; y + 4 < h; y += 2) {
    for (int x = 4; x + 4 < w; x += 2) {
      if (overAWindow(x, h - 1 - y)) {
        continue;
      }
      uint32_t word = 0;
      if (!nubo::legendWordOfPixel(ids.at(x, y)[0], ids.at(x, y)[1], word)) {
        if (background[0] < 0) {
          background = shotPixel(*image, x, h - 1 - y);
        }
        continue;
      }
      ++covered;
      // The whole word must match, so a pixel with any further bit set is covered but not
      // collected as a perimeter.
      if (word == (nubo::legendBit("Perimeter") | (1u << 16))) {
        perimeter.push_back(std::make_pair(x, y));
      }
    }
  }
  ASSERT_GT(covered, 500u);
  ASSERT_GE(background[0], 0);
  // A second pass is needed because the background colour may only be found after some covered
  // pixels have gone by.
  for (int y = 4; y + 4 < h; y += 2) {
    for (int x = 4; x + 4 < w; x += 2) {
      uint32_t word = 0;
      if (!overAWindow(x, h - 1 - y) && nubo::legendWordOfPixel(ids.at(x, y)[0], ids.at(x, y)[1], word)) {
        shown += distance(shotPixel(*image, x, h - 1 - y), background) > 30 ? 1 : 0;
      }
    }
  }
  // Asks for more than 80 percent in whole numbers: with 1000 covered pixels, 801 must differ from
  // the background.
  EXPECT_GT(shown * 10, covered * 8) << shown << " of " << covered;

  // The tool-tip over a perimeter bead.
  ASSERT_GT(perimeter.size(), 10u);
  const auto bead = perimeter[perimeter.size() / 2];
  move(unsigned(bead.first), unsigned(h - 1 - bead.second));
  frame();
  EXPECT_EQ(p.m_ToolTip, "Perimeter");
  EXPECT_EQ(p.m_ExtruderIdTooltip, 0);
  shot("skeleton_tooltip.png");

  // A legend click hides a type, a second shows it again.
  const uint32_t mask = p.m_Processor->m_Mask;
  p.togglePathType("Perimeter");
  EXPECT_EQ(p.m_Processor->m_Mask, mask & ~nubo::legendBit("Perimeter"));
  EXPECT_FALSE(p.m_PathTypes.at("Perimeter"));
  p.togglePathType("Perimeter");
  EXPECT_EQ(p.m_Processor->m_Mask, mask);

  // The planar views, from above and from below, show the whole plate.
  auto coveredPixels = [&]() {
    t_Pixels now;
    p.m_Processor->gbuffer()->readBack(now, 2);
    size_t c = 0;
    for (size_t i = 0; i < now.size(); ++i) {
      c += now[i][0] >= 0.0f ? 1 : 0;
    }
    return c;
  };
  p.m_Orthographic = true;
  frame(2);
  const size_t planar = coveredPixels();
  // A square filling the height of a 4:3 view takes 75 percent of it, and the nine holes remove
  // about 31 percent of the plate. About 52 percent remains, well above the quarter asked for.
  EXPECT_GT(planar, size_t(w) * size_t(h) / 4) << "the plate fills the shorter side";
  shot("skeleton_planar.png");
  p.m_ReverseOrthographic = true;
  frame(2);
  // Seen from below the outline is mirrored but its area is the same; 2 percent allows for edge
  // pixels.
  EXPECT_NEAR(double(coveredPixels()), double(planar), 0.02 * double(planar));
  p.m_Orthographic = p.m_ReverseOrthographic = false;

  // A first layer set above the last swaps with it; moving the sliders
  // again keeps the element counts.
  const int n = int(p.m_LayerExtents.size());
  ASSERT_GE(n, 4);
  p.m_FirstLayer = n - 1;
  p.m_LastLayer = 1;
  p.onLayersChanged();
  EXPECT_EQ(p.m_FirstLayer, 1);
  EXPECT_EQ(p.m_LastLayer, n - 1);
  unsigned full = 0, before = 0;
  // The last layer is left out because it is counted as partial. With n = 4, layer 0 goes to
  // before, layers 1 and 2 to full, and layer 3 is the partial one.
  for (int i = 0; i < n - 1; ++i) {
    (i < 1 ? before : full) += p.m_LayerExtents[size_t(i)].first;
  }
  // Repeated calls must give the same counts, which would fail if onLayersChanged() added to the
  // old values.
  for (int again = 0; again < 3; ++again) {
    p.onLayersChanged();
    EXPECT_EQ(p.m_FirstElement, before);
    EXPECT_EQ(p.m_NumElements, full);
    EXPECT_EQ(p.m_NumPartialElements, p.m_LayerExtents.back().first);
  }
  // With a single layer nothing is drawn in full, and half progress shows half its edges, rounded
  // down: 7 edges give 3.
  p.m_FirstLayer = p.m_LastLayer = 1;
  p.m_Progress = 50.0f;
  p.onLayersChanged();
  EXPECT_EQ(p.m_NumElements, 0u);
  EXPECT_EQ(p.m_NumPartialElements, p.m_LayerExtents[1].first / 2);
  EXPECT_LE(p.m_FirstElement + p.m_NumElements + p.m_NumPartialElements, p.m_Processor->numEdges());
  frame(2);
  shot("skeleton_layer1_half.png");
}

TEST_F(PreviewerPlugins, AJobWithoutLayersIsRefused)
{
  start();
  frame();
  FilamentSlicer &service = dynamic_cast<FilamentSlicer &>(*m_App->getServiceByName("FilamentSlicer"));
  const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> none;
  const LibOrn::Geometry::AAB<3, float> box(LibOrn::Math::Tuple<float, 3>(0.0f),
                                            LibOrn::Math::Tuple<float, 3>(1.0f));
  // The constructor itself must throw. FAIL() is reached only if it returns, and an exception of
  // another type escapes the handler and fails the test too.
  try {
    nubo::DirectSkeletonPreviewer p(none, LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(), &service, box,
                                    0.0f);
    FAIL() << "built";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find("at least one layer"), std::string::npos) << e.message();
  }
}

// Uses no fixture, so no window is started, and the default environment must make initialize()
// return false rather than crash.
TEST(PreviewerPluginEntries, TextsNoIdentifierAndRefusalsWithoutTheHostsImGui)
{
  const struct
  {
    const char *file;
    const char *name;
  } plugins[] = {{"PluginSpherePreviewer.so", "Skeleton (Geometry shader)"},
                 {"PluginTubePreviewer.so", "Skeleton (Mesh shader)"}};
  for (const auto &c : plugins) {
    void *library = openLibrary(std::string(BRIVO_PREVIEWER_PLUGINS_DIR) + "/" + c.file);
    ASSERT_NE(library, nullptr) << getPluginLoadError();
    auto create = reinterpret_cast<t_CreatePluginFunction>(getPluginFunction(library, "createPlugin"));
    auto destroy = reinterpret_cast<t_DestroyPluginFunction>(getPluginFunction(library, "destroyPlugin"));
    ASSERT_TRUE(create != nullptr && destroy != nullptr);
    BrivoInterface::IPlugin *plugin = create();
    EXPECT_EQ(plugin->name(), c.name);
    EXPECT_EQ(plugin->comment(), "Fast rendering of deposition tracks through skeleton structures");
    EXPECT_EQ(plugin->comment().size(), 63u);
    EXPECT_EQ(plugin->guid(), "");
    EXPECT_EQ(plugin->interfaceVersion(), "0.11");
    BrivoInterface::IPluginEnvironment plain;
    EXPECT_FALSE(plugin->initialize(plain));
    // Destroying null must be harmless.
    destroy(nullptr);
    // The plug-in's code lives in the library, so the object has to go before the library is
    // closed.
    destroy(plugin);
    closeLibrary(library);
  }
}
