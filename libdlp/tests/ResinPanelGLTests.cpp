// The finished resin job's panel in the window: the layer stack drawn in the
// 3D view, the layer sliders pushing each other, "Save" through the
// (scripted) file dialogs, a writer error shown in the panel, "Close".
// Screenshots go to /tmp/brivo-resin-panel/ for a person to look at.

#include "ResinTestSupport.h"

#include "brivo/FileDialogs.h"

#include "brivo/ImGuiBindings.h"

#include "libdlp/DlpFormats.h"

#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/System/File.h"

#include <sys/stat.h>

using namespace ResinTest;

namespace {

const char *const c_ShotFolder = "/tmp/brivo-resin-panel";

class ResinPanel : public ResinJobTest
{
protected:
  // "Save" asks the host's dialogs: the scripted ones answer.
  void SetUp() override
  {
    ResinJobTest::SetUp();
    setFileDialogs(m_Dialogs);
  }
  void TearDown() override
  {
    setFileDialogs(nullptr);
    ResinJobTest::TearDown();
  }
  // A finished job on the 10 mm cube, shown by the view; the camera frames it.
  ImageSlicerProcessor &showJob(const std::string &output = "")
  {
    service().m_SlicingAlgorithm = 1;
    service().z_layer_height_mm = 0.25f;
    m_Job = run(cube10(), output);
    EXPECT_TRUE(m_Job->done()) << m_Job->errorString();
    view().m_Job = m_Job;
    ImageSlicerProcessor &p = processor(m_Job);
    view().m_TightBox = p.m_Box;
    view().translateToSceneCenter();
    frame();
    return p;
  }
  void frame() { view().render(); }
  std::shared_ptr<ScriptedFileDialogs> m_Dialogs = std::make_shared<ScriptedFileDialogs>();
  // A left (1) or right (4) click at a point of a control of the panel;
  // with `dragToX` (window pixels) the button is held while the mouse moves
  // there.
  void click(const std::string &control, float fx = 0.5f, unsigned button = 1, int dragToX = -1)
  {
    frame(); // the first frames of an auto-sized window move its items
    ImageSlicerProcessor &p = processor(m_Job);
    ASSERT_EQ(p.m_PanelRects.count(control), 1u) << control;
    const ImageSlicerProcessor::t_Rect r = p.m_PanelRects.at(control);
    unsigned x = unsigned(r.first[0] + fx * (r.second[0] - r.first[0]));
    const unsigned y = unsigned(0.5f * (r.first[1] + r.second[1]));
    imgui_MouseMotion(x, y);
    frame();
    imgui_MouseButtonPressed(x, y, button, 1);
    frame();
    if (dragToX >= 0) {
      x = unsigned(dragToX);
      imgui_MouseMotion(x, y);
      frame();
    }
    imgui_MouseButtonPressed(x, y, button, 2);
    frame();
  }
  // The window as it was last drawn, saved under c_ShotFolder.
  LibOrn::Image::ImageRGB shot(const std::string &name)
  {
    const int w = view().m_WindowWidth, h = view().m_WindowHeight;
    LibOrn::Image::ImageRGB img{uint32_t(w), uint32_t(h)};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, img.raw());
    // Rows come bottom first: the file shows the window upright.
    LibOrn::Image::ImageRGB upright{uint32_t(w), uint32_t(h)};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        upright.pixel(uint32_t(x), uint32_t(h - 1 - y)) = img.pixel(uint32_t(x), uint32_t(y));
      }
    }
    mkdir(c_ShotFolder, 0755);
    LibOrn::Image::saveImage((std::string(c_ShotFolder) + "/" + name + ".png").c_str(), &upright);
    return img;
  }
  static size_t differing(const LibOrn::Image::ImageRGB &a, const LibOrn::Image::ImageRGB &b)
  {
    size_t n = 0;
    for (uint32_t y = 0; y < a.h(); ++y) {
      for (uint32_t x = 0; x < a.w(); ++x) {
        n += a.pixel(x, y) != b.pixel(x, y) ? 1u : 0u;
      }
    }
    return n;
  }

  t_JobPtr m_Job;
};

// The preview draws the layers as cubes: a frame with the panel differs
// from the same view without a job over a large area.
TEST_F(ResinPanel, ShowsTheLayerStack)
{
  ImageSlicerProcessor &p = showJob();
  ASSERT_EQ(p.m_Images.size(), 40u);
  click("last", 0.3f, 1, view().m_WindowWidth - 1);
  ASSERT_EQ(p.m_LastLayer, 39);
  for (int i = 0; i < 3; ++i) {
    frame();
  }
  EXPECT_LT(p.m_PreviewNextLayer, p.m_FirstLayer); // every layer is in the G-buffer
  const LibOrn::Image::ImageRGB withPanel = shot("panel_with_layer_stack");
  // Seen from above at an angle, with the lower layers half transparent
  // and the top ones left out (the hollow inside shows).
  for (int i = 0; i < 3; ++i) {
    view().setCameraPosition(8);
    view().setCameraPosition(4);
  }
  click("last", 0.3f, 1,
        int(p.m_PanelRects.at("last").first[0] +
            0.45f * (p.m_PanelRects.at("last").second[0] - p.m_PanelRects.at("last").first[0])));
  click(
      "transparency", 0.3f, 1,
      int(p.m_PanelRects.at("transparency").first[0] +
          0.5f * (p.m_PanelRects.at("transparency").second[0] - p.m_PanelRects.at("transparency").first[0])));
  EXPECT_GT(p.m_Transparency, 0.0f);
  for (int i = 0; i < 3; ++i) {
    frame();
  }
  shot("panel_layer_stack_oblique");
  click("last", 0.3f, 1, view().m_WindowWidth - 1);
  EXPECT_EQ(p.m_PreviewPointClouds.size(), p.m_Images.size());
  view().m_Job = t_JobPtr();
  frame();
  const LibOrn::Image::ImageRGB without = shot("panel_closed");
  // The scene itself from the same camera, for a person to compare.
  m_App.m_Root = cube10();
  view().setCSGTree(m_App.m_Root);
  view().onSceneChanged();
  frame();
  frame();
  shot("scene_for_comparison");
  EXPECT_GT(differing(withPanel, without), size_t(20000));
}

TEST_F(ResinPanel, LayerSlidersPushEachOther)
{
  ImageSlicerProcessor &p = showJob();
  const int n = int(p.m_Images.size());
  EXPECT_EQ(p.m_FirstLayer, 0);
  EXPECT_EQ(p.m_LastLayer, 0);
  // "First layer" dragged to the top takes "Last layer" with it.
  click("first", 0.3f, 1, view().m_WindowWidth - 1);
  EXPECT_EQ(p.m_FirstLayer, n - 1);
  EXPECT_EQ(p.m_LastLayer, n - 1);
  // "Last layer" dragged down takes "First layer" with it.
  click("last", 0.3f, 1, 0);
  EXPECT_EQ(p.m_LastLayer, 0);
  EXPECT_EQ(p.m_FirstLayer, 0);
  click("last", 0.3f, 1,
        int(p.m_PanelRects.at("last").first[0] +
            0.4f * (p.m_PanelRects.at("last").second[0] - p.m_PanelRects.at("last").first[0])));
  EXPECT_GT(p.m_LastLayer, 0);
  // The arrows step by one and stop at the ends.
  const int last = p.m_LastLayer;
  click(">last");
  EXPECT_EQ(p.m_LastLayer, last + 1);
  click(">first");
  click(">first");
  EXPECT_EQ(p.m_FirstLayer, 2);
  for (int i = 0; i < 3; ++i) {
    click("<first");
  }
  EXPECT_EQ(p.m_FirstLayer, 0);
  // A right click on a slider steps it down.
  click("last", 0.5f, 4);
  shot("panel_sliders");
  EXPECT_LE(p.m_FirstLayer, p.m_LastLayer);
}

TEST_F(ResinPanel, SaveWritesThroughTheHostsDialogAndTheButtonGoes)
{
  setFormat("wow");
  ImageSlicerProcessor &p = showJob();
  const std::string chosen = m_Home.path() + "saved.wow";
  m_Dialogs->answer(chosen);
  click("save");
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].kind, "save");
  EXPECT_NE(m_Dialogs->m_Calls[0].defaultPath.find(".wow"), std::string::npos)
      << m_Dialogs->m_Calls[0].defaultPath;
  EXPECT_EQ(m_Dialogs->m_Calls[0].filters, (std::vector<std::string>{"*.*"}));
  EXPECT_TRUE(LibOrn::System::File::exists(chosen.c_str()));
  EXPECT_TRUE(p.m_Saved);
  EXPECT_EQ(p.outputPath(), chosen);
  frame();
  EXPECT_EQ(p.m_PanelRects.count("save"), 0u);
  EXPECT_EQ(p.m_PanelRects.count("close"), 1u);
  shot("panel_after_save");
}

TEST_F(ResinPanel, PngOutputAsksForAFolder)
{
  setFormat("png");
  showJob();
  const std::string folder = m_Home.path() + "layers";
  m_Dialogs->answer(folder);
  click("save");
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].kind, "folder");
  EXPECT_TRUE(LibOrn::System::File::exists((folder + "/slice_0.png").c_str()));
}

// The job keeps its layers coded and has streamed them before its panel
// shows: "Save" after the job writes what a writer of the format makes of
// the job's layers, byte for byte.
class ResinPanelSave : public ResinPanel, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ResinPanelSave, SavesTheJobsLayers)
{
  const std::string format = GetParam();
  setFormat(format);
  ImageSlicerProcessor &p = showJob();
  const std::string saved = m_Home.path() + "saved." + format, direct = m_Home.path() + "direct." + format;
  m_Dialogs->answer(saved);
  click("save");
  ASSERT_TRUE(p.m_Saved) << p.m_SaveMessage;

  t_DlpFormatArgs args;
  args.metrics = &service();
  args.outputPath = direct;
  args.slicePixel_mm = 1.0f / p.m_PixelsPerMM;
  std::unique_ptr<DlpFormat> writer = createDlpFormat(format, args);
  writer->writeHeader(int(p.m_Images.size()));
  for (size_t L = 0; L < p.m_Images.size(); ++L) {
    writer->writeSlice(*p.m_Images.layer(L));
  }
  writer->m_NumVoxels = p.m_Images.litPixels();
  writer->writeFooter();
  writer->save(direct);
  if (format == "png") {
    for (size_t L = 0; L < p.m_Images.size(); ++L) {
      const std::string file = "/slice_" + std::to_string(L) + ".png";
      EXPECT_EQ(TestHome::read(saved + file), TestHome::read(direct + file)) << file;
    }
    EXPECT_FALSE(LibOrn::System::File::exists(
        (saved + "/slice_" + std::to_string(p.m_Images.size()) + ".png").c_str()));
  } else {
    EXPECT_EQ(TestHome::read(saved), TestHome::read(direct));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ResinPanelSave, ::testing::Values("png", "wow", "b9j"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

// A writer that cannot save (a file where its folder must go) leaves the job alive, says why
// in the panel and keeps the button; a cancelled dialog changes nothing.
TEST_F(ResinPanel, AFailedSaveIsShownInThePanel)
{
  setFormat("wow");
  ImageSlicerProcessor &p = showJob();
  m_Dialogs->answer(""); // cancelled
  click("save");
  EXPECT_TRUE(p.m_SaveMessage.empty());
  const std::string blocker = m_Home.write("blocker", "x");
  m_Dialogs->answer(blocker + "/x.wow");
  click("save");
  EXPECT_FALSE(p.m_SaveMessage.empty());
  EXPECT_FALSE(p.error());
  EXPECT_TRUE(p.outputPath().empty());
  frame();
  EXPECT_EQ(p.m_PanelRects.count("save"), 1u);
  shot("panel_save_failed");
}

TEST_F(ResinPanel, CloseFreesTheLayers)
{
  ImageSlicerProcessor &p = showJob(m_Home.path() + "given.wow");
  EXPECT_EQ(p.m_PanelRects.count("save"), 0u); // the output was given
  click("close");
  EXPECT_TRUE(view().m_Job.isNull());
  EXPECT_TRUE(p.m_Images.empty());
  EXPECT_TRUE(p.m_PreviewImages.empty());
  EXPECT_TRUE(p.m_PreviewPointClouds.empty());
  EXPECT_EQ(p.m_FileExporter, nullptr);
}

} // namespace
