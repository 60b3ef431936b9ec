// The job windows in the real main window.  The filament job's: a 20 mm
// cube sliced from the interface, its tracks in "Paths preview" (colours of
// the bead types, layer range, legend, ids under the mouse and the
// tool-tip), its figures, and Save and Close with scripted dialogs.  The
// resin job's panel: its layer stack drawn again while the clipping plane's
// slider is dragged.  Both: the Save proposals beside the script or mesh
// opened.  The question before a run replaces an earlier stack of slices.
// The filament and laser saves over each other's file, through the
// window's own prompt.

#include "MainWindow.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"
#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"
#include "libfdm/PathsPreviewers/FilamentSlicerPreviewer.h"
#include "libfdm/tests/GCodeReader.h"
#include "libmesher/SVGSlicer.h"

#include "LibOrn/Memory/Array.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sys/stat.h>

namespace {

typedef LibOrn::Math::Tuple<int, 3> t_RGB;
typedef LibOrn::Memory::Array::Array2D<LibOrn::Math::Tuple<unsigned char, 4>> t_Ids;

t_RGB shotPixel(const MainWindowTest::t_Shot &s, int x, int y)
{
  const unsigned char *p = static_cast<const unsigned char *>(s.raw()) + (size_t(y) * s.w() + size_t(x)) * 3;
  return t_RGB(p[0], p[1], p[2]);
}

t_RGB tableColour(const std::string &type)
{
  const auto c = ApplicationServiceProcessor::m_PreviewColors.at(type);
  return t_RGB(int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255)));
}

int colourDistance(t_RGB a, t_RGB b)
{
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

} // namespace

class JobWindow : public MainWindowTest
{
protected:
  FilamentSlicerProcessor &job() { return dynamic_cast<FilamentSlicerProcessor &>(*ui().job()); }
  FilamentSlicerPreviewer &previewer()
  {
    return dynamic_cast<FilamentSlicerPreviewer &>(*job().previewers().at(0).second);
  }
  // Opens the cube's script and slices it with the output chosen afterwards.
  void sliceCube()
  {
    m_Script = m_Home.write("models/cube.lua", "emit(cube(20), 0)\n");
    m_Dialogs->answer(m_Script);
    start();
    frame();
    key('o');
    frame(3);
    ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
    runToItsWindow("FilamentSlicer");
    if (HasFatalFailure()) {
      return;
    }
    ui().setCameraPosition(7); // seen from above
    frame(3);                  // the window takes its size and place
  }
  // Starts the program on `opened` (its command line) and lets the scene
  // come.
  void open(const std::string &opened)
  {
    start({opened});
    frame(3);
    ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  }
  // The resin service, made quick: the discrete slicer and few layers.
  ImageSlicer &quickResin()
  {
    auto &resin = dynamic_cast<ImageSlicer &>(*m_App->getServiceByName("DLPSlicer"));
    resin.m_SlicingAlgorithm = 1;
    resin.z_layer_height_mm = 0.5f;
    return resin;
  }
  // Starts the program on models/bracket.stl, a 10 mm cube, with the
  // resin and SVG services made quick (ten slices); the mesh's path.
  std::string openQuickBracket()
  {
    const std::string mesh = m_Home.write("models/bracket.stl", cubeStl(0, 10));
    open(mesh);
    quickResin();
    dynamic_cast<SVGSlicer &>(*m_App->getServiceByName("SVGSlicer")).slice_thickness_mm = 1.0f;
    return mesh;
  }
  // The resin service writing `format` ("png": a folder of layers).
  ImageSlicer &resinFormat(const std::string &format)
  {
    ImageSlicer &resin = quickResin();
    const auto &formats = resin.export_format_choices;
    resin.export_format = int(std::find(formats.begin(), formats.end(), format) - formats.begin());
    EXPECT_LT(size_t(resin.export_format), formats.size()) << format;
    return resin;
  }
  // Runs `service` from the run button with the output chosen first, as
  // `person` answers the window's own prompt, until its job is done; the
  // output the job was given (empty when none ran).
  std::string runThroughThePrompt(const std::string &service, PromptPerson &person)
  {
    ui().m_SaveAfterService = false;
    m_App->m_CurrentService = service;
    ui().requestRun();
    EXPECT_TRUE(person.finish());
    if (!ui().serviceIsRunning()) {
      return std::string();
    }
    const std::string output = ui().job()->outputPath();
    for (int i = 0; i < 3000 && ui().serviceIsRunning() && !ui().job()->done() && !ui().job()->error(); ++i) {
      frame();
    }
    EXPECT_FALSE(ui().serviceIsRunning() && ui().job()->error()) << ui().job()->errorString();
    ui().dropJob();
    return output;
  }
  // Runs `service` from the run button with the output chosen afterwards,
  // until its job is done and shows its window.
  void runToItsWindow(const std::string &service)
  {
    ui().m_SaveAfterService = true;
    m_App->m_CurrentService = service;
    ui().requestRun();
    ASSERT_TRUE(ui().serviceIsRunning());
    for (int i = 0; i < 3000 && ui().serviceIsRunning() && !ui().job()->done(); ++i) {
      frame();
    }
    ASSERT_TRUE(ui().serviceIsRunning());
    ASSERT_TRUE(ui().job()->done()) << ui().job()->errorString();
    ASSERT_FALSE(ui().job()->error()) << ui().job()->errorString();
  }
  // The id target of the last full rendering (rows from the bottom).
  t_Ids ids()
  {
    t_Ids pixels;
    previewer().m_Context->m_GBuffer->readBack(pixels, 2);
    return pixels;
  }
  // Pixels whose 5 x 5 neighbourhood is all of type id `type` (x, y from the
  // bottom), outside every interface window.
  std::vector<std::pair<int, int>> inner(const t_Ids &id, int type)
  {
    std::vector<std::pair<int, int>> found;
    const int w = int(id.xsize()), h = int(id.ysize());
    for (int y = 2; y + 2 < h; y += 3) {
      for (int x = 2; x + 2 < w; x += 3) {
        bool all = true;
        for (int j = -2; j <= 2 && all; ++j) {
          for (int i = -2; i <= 2 && all; ++i) {
            const auto p = id.at(x + i, y + j);
            all = p[3] == 255 && int(p[1]) == type;
          }
        }
        if (all && !overAWindow(x, h - 1 - y)) {
          found.push_back(std::make_pair(x, y));
        }
      }
    }
    return found;
  }
  bool overAWindow(int x, int row)
  {
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
      if (w->Active && !w->Hidden && w->Rect().Contains(ImVec2(float(x), float(row)))) {
        return true;
      }
    }
    return false;
  }
  void clickRect(const FilamentSlicerProcessor::t_Rect &r)
  {
    click((r.first[0] + r.second[0]) / 2.0f, (r.first[1] + r.second[1]) / 2.0f);
  }

  std::string m_Script;
};

TEST_F(JobWindow, ACubeShowsItsTracksAndSavesItsGCode)
{
  sliceCube();
  ASSERT_NE(window("Paths preview"), nullptr);
  ASSERT_EQ(job().previewers().size(), 1u);
  EXPECT_EQ(job().previewers()[0].first, "Default");
  FilamentSlicerPreviewer &p = previewer();
  EXPECT_EQ(p.m_FirstLayer, 0);
  EXPECT_EQ(p.m_LastLayer, 0);
  const int perimeter = getIndexInVectorOfString(p.m_PathTypesStatus, "Perimeter");

  // Layer 0: the perimeter beads show the table's colour, shaded from above.
  auto image = shot("filament_layer0.png");
  ASSERT_NE(image, nullptr);
  t_Ids id = ids();
  const int h = int(id.ysize());
  std::vector<std::pair<int, int>> beads = inner(id, perimeter);
  ASSERT_GT(beads.size(), 20u) << "perimeter pixels seen";
  size_t close = 0;
  for (const auto &b : beads) {
    close +=
        colourDistance(shotPixel(*image, b.first, h - 1 - b.second), tableColour("Perimeter")) < 45 ? 1 : 0;
  }
  EXPECT_GT(close * 10, beads.size() * 8) << close << " of " << beads.size();

  // The tool-tip over a bead names its type and extruder.
  const auto bead = beads[beads.size() / 2];
  const auto under = id.at(bead.first, bead.second);
  EXPECT_EQ(int(under[0]), 0);
  EXPECT_EQ(int(under[1]), perimeter);
  EXPECT_EQ(int(under[2]), 0);
  EXPECT_EQ(int(under[3]), 255);
  move(unsigned(bead.first), unsigned(h - 1 - bead.second));
  frame();
  EXPECT_EQ(p.m_ToolTip.type, "Perimeter");
  EXPECT_EQ(p.m_ToolTip.extruder, 0);
  shot("filament_tooltip.png");

  // Nothing changed: frames only compose.
  const unsigned renders = p.m_FullRenders;
  frame(3);
  EXPECT_EQ(p.m_FullRenders, renders);

  // The last layer on top: the whole cube's footprint.
  size_t layer0 = 0;
  for (size_t i = 0; i < id.size(); ++i) {
    layer0 += id[i][3] == 255 ? 1 : 0;
  }
  p.m_LastLayer = int(job().layers().size()) - 1;
  p.m_Dirty = true;
  frame(2);
  shot("filament_last_layer.png");
  t_Ids top = ids();
  size_t covered = 0, topLayerTypes = 0;
  for (size_t i = 0; i < top.size(); ++i) {
    covered += top[i][3] == 255 ? 1 : 0;
  }
  EXPECT_GE(covered * 10, layer0 * 9);
  // The mouse has not moved: the tool-tip names the top layer's track there.
  const auto nowUnder = top.at(bead.first, bead.second);
  ASSERT_EQ(int(nowUnder[3]), 255);
  EXPECT_EQ(p.m_ToolTip.type, p.m_PathTypesStatus[nowUnder[1]].first);
  EXPECT_NE(p.m_ToolTip.type, "Perimeter");
  topLayerTypes = inner(top, getIndexInVectorOfString(p.m_PathTypesStatus, "Cover")).size() +
                  inner(top, perimeter).size();
  EXPECT_GT(topLayerTypes, 20u);

  // Hiding "Perimeter" in the legend removes its beads.
  p.m_LastLayer = 0;
  p.m_Dirty = true;
  frame(2);
  ASSERT_TRUE(p.m_ControlRects.count("Legend"));
  clickRect(p.m_ControlRects.at("Legend"));
  frame(2);
  ASSERT_TRUE(p.m_ControlRects.count("Perimeter")) << "legend open";
  clickRect(p.m_ControlRects.at("Perimeter"));
  frame(2);
  EXPECT_FALSE(p.m_PathTypesStatus[size_t(perimeter)].second);
  auto hidden = shot("filament_no_perimeter.png");
  EXPECT_TRUE(inner(ids(), perimeter).empty());
  size_t stillPerimeterColoured = 0;
  for (const auto &b : beads) {
    stillPerimeterColoured +=
        colourDistance(shotPixel(*hidden, b.first, h - 1 - b.second), tableColour("Perimeter")) < 20;
  }
  EXPECT_LT(stillPerimeterColoured * 10, beads.size());

  // Figures before saving.
  EXPECT_LT(job().printTime_sec(), 0.0f);

  // Save: a cancelled dialog keeps Save and Close; then the model's folder
  // is offered, and the chosen folder remembered.
  FilamentSlicer &service = dynamic_cast<FilamentSlicer &>(*m_App->getServiceByName("FilamentSlicer"));
  service.m_LastSaveFolder.clear();
  m_Dialogs->m_Calls.clear();
  ASSERT_TRUE(job().m_WindowRects.count("Save"));
  clickRect(job().m_WindowRects.at("Save"));
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].kind, "save");
  EXPECT_EQ(m_Dialogs->m_Calls[0].defaultPath, m_Home.path() + "models/cube.gcode");
  EXPECT_EQ(m_Dialogs->m_Calls[0].filters, (std::vector<std::string>{"*.gcode"}));
  frame();
  EXPECT_TRUE(ui().serviceIsRunning());
  EXPECT_TRUE(job().m_WindowRects.count("Save") && job().m_WindowRects.count("Close"));
  mkdir((m_Home.path() + "out").c_str(), 0700);
  const std::string out = m_Home.path() + "out/cube20.gcode";
  m_Dialogs->answer(out);
  clickRect(job().m_WindowRects.at("Save"));
  EXPECT_EQ(service.m_LastSaveFolder, m_Home.path() + "out");
  for (int i = 0; i < 2000 && job().state() != FilamentSlicerProcessor::e_Idle; ++i) {
    frame();
  }
  EXPECT_EQ(job().state(), FilamentSlicerProcessor::e_Idle);
  ASSERT_FALSE(job().error()) << job().errorString();
  frame(2);
  shot("filament_saved.png");
  const GCodeRead::t_Program g = GCodeRead::read(TestHome::read(out));
  EXPECT_EQ(g.unknown, 0);
  double fed = 0.0, maxZ = 0.0;
  for (const GCodeRead::t_Move &m : g.moves) {
    if (m.de > 0.0) {
      fed += m.de;
      maxZ = std::max(maxZ, m.z1);
    }
  }
  EXPECT_GT(fed, 100.0);
  EXPECT_NEAR(maxZ, 20.0, 1.0);
  EXPECT_GT(job().printTime_sec(), 60.0f);
  EXPECT_FALSE(job().m_WindowRects.count("Save")) << "saved once";

  // Close drops the job.
  ASSERT_TRUE(job().m_WindowRects.count("Close"));
  clickRect(job().m_WindowRects.at("Close"));
  frame();
  EXPECT_FALSE(ui().serviceIsRunning());
  EXPECT_EQ(window("Paths preview"), nullptr);
}

// The Save of the filament job's window and of the resin job's panel each
// propose a file beside what was opened and after it: a script opened by a
// bare name ("cd models; Brivo cube.lua") is in the working folder, as one
// named with its folders; a mesh ("Brivo bracket.stl") names the file with
// its extension kept, as the run button does, never the scene script the
// window made of it in the per-user folder.
struct t_ProposalCase
{
  const char *name;
  const char *service;
  const char *opened; // in models/
  bool bareName;
  const char *proposed; // in models/, without the service's extension
};

std::ostream &operator<<(std::ostream &out, const t_ProposalCase &c)
{
  return out << c.name;
}

class SaveProposal : public JobWindow, public ::testing::WithParamInterface<t_ProposalCase>
{
};

TEST_P(SaveProposal, NamesAFileBesideWhatWasOpened)
{
  const t_ProposalCase &c = GetParam();
  const std::string folder = m_Home.path() + "models";
  const bool mesh = contains(c.opened, ".stl");
  const std::string opened =
      m_Home.write(std::string("models/") + c.opened, mesh ? cubeStl(0, 10) : "emit(cube(10), 0)\n");
  const WorkingFolder work(folder);
  open(c.bareName ? std::string(c.opened) : opened);
  ASSERT_FALSE(HasFatalFailure());
  auto service = m_App->getServiceByName(c.service);
  ASSERT_FALSE(service.isNull());
  quickResin();
  runToItsWindow(c.service);
  if (HasFatalFailure()) {
    return;
  }
  frame(3); // the window takes its size and place
  m_Dialogs->m_Calls.clear();
  m_Dialogs->answer(""); // cancelled: only the proposal matters
  if (auto *resin = dynamic_cast<ImageSlicerProcessor *>(ui().job().raw())) {
    ASSERT_TRUE(resin->m_PanelRects.count("save"));
    const ImageSlicerProcessor::t_Rect r = resin->m_PanelRects.at("save");
    click((r.first[0] + r.second[0]) / 2.0f, (r.first[1] + r.second[1]) / 2.0f);
  } else {
    ASSERT_TRUE(job().m_WindowRects.count("Save"));
    clickRect(job().m_WindowRects.at("Save"));
  }
  ASSERT_EQ(m_Dialogs->m_Calls.size(), 1u);
  EXPECT_EQ(m_Dialogs->m_Calls[0].kind, "save");
  EXPECT_EQ(m_Dialogs->m_Calls[0].defaultPath, folder + "/" + c.proposed + "." + service->getFileExtension());
}

INSTANTIATE_TEST_SUITE_P(
    JobWindows, SaveProposal,
    ::testing::Values(t_ProposalCase{"FilamentBareName", "FilamentSlicer", "cube.lua", true, "cube"},
                      t_ProposalCase{"ResinBareName", "DLPSlicer", "cube.lua", true, "cube"},
                      t_ProposalCase{"ResinFullPath", "DLPSlicer", "cube.lua", false, "cube"},
                      t_ProposalCase{"FilamentMesh", "FilamentSlicer", "bracket.stl", false, "bracket.stl"},
                      t_ProposalCase{"ResinMesh", "DLPSlicer", "bracket.stl", false, "bracket.stl"},
                      t_ProposalCase{"ResinMeshBareName", "DLPSlicer", "bracket.stl", true, "bracket.stl"}),
    [](const ::testing::TestParamInfo<t_ProposalCase> &i) { return std::string(i.param.name); });

// "Brivo bracket.stl", the resin job saved from its panel through the
// window's own prompt: Return takes the proposal, and the file is written
// beside the mesh, none in the per-user folder.
TEST_F(JobWindow, TheResinPanelsSaveOfAMeshWritesBesideIt)
{
  open(m_Home.write("models/bracket.stl", cubeStl(0, 10)));
  ASSERT_FALSE(HasFatalFailure());
  ImageSlicer &resin = quickResin();
  runToItsWindow("DLPSlicer");
  if (HasFatalFailure()) {
    return;
  }
  frame(3);
  auto *job = dynamic_cast<ImageSlicerProcessor *>(ui().job().raw());
  ASSERT_NE(job, nullptr);
  auto prompt = std::make_shared<PromptFileDialogs>();
  setFileDialogs(prompt);
  {
    PromptPerson person(*prompt);
    person.sees("Save##file_prompt").enter();
    const ImageSlicerProcessor::t_Rect r = job->m_PanelRects.at("save");
    click((r.first[0] + r.second[0]) / 2.0f, (r.first[1] + r.second[1]) / 2.0f);
    EXPECT_TRUE(person.finish());
  }
  const std::string written = m_Home.path() + "models/bracket.stl." + resin.getFileExtension();
  EXPECT_EQ(job->outputPath(), written);
  EXPECT_GT(TestHome::read(written).size(), 1000u);
  EXPECT_FALSE(LibOrn::System::File::exists((m_Home.brivoFolder() + "bracket.stl.wow").c_str()));
  EXPECT_FALSE(LibOrn::System::File::exists((m_Home.brivoFolder() + "bracket.wow").c_str()));
}

// A run into a folder that holds an earlier stack of slices asks first, as
// a save over a file does: a SVG stack beside the mesh it is named after
// ("Brivo bracket.stl": "bracket.stl_slices_SVG"), a PNG layer folder chosen
// from the run button or from the resin panel's Save.  Replace writes the
// new stack in its place (a stale slice of the earlier one goes); Cancel
// shows the folder dialog again (cancelled here) and keeps the earlier
// stack.  Nothing there: no question.
struct t_StackCase
{
  const char *name;
  const char *service; // "SVGSlicer", or "DLPSlicer" with PNG layers
  bool panel;          // chosen from the resin panel's Save, else from the run button
  bool earlier;        // an earlier stack is there
  bool replace;        // the answer to the question
};

std::ostream &operator<<(std::ostream &out, const t_StackCase &c)
{
  return out << c.name;
}

class StackReplacement : public JobWindow, public ::testing::WithParamInterface<t_StackCase>
{
};

TEST_P(StackReplacement, IsAskedForAsForAFile)
{
  const t_StackCase &c = GetParam();
  const bool svg = std::string(c.service) == "SVGSlicer";
  const std::string models = m_Home.path() + "models";
  open(m_Home.write("models/bracket.stl", cubeStl(0, 10)));
  ASSERT_FALSE(HasFatalFailure());
  if (svg) {
    dynamic_cast<SVGSlicer &>(*m_App->getServiceByName(c.service)).slice_thickness_mm = 1.0f; // ten slices
  } else {
    ImageSlicer &resin = quickResin();
    const auto &formats = resin.export_format_choices;
    resin.export_format = int(std::find(formats.begin(), formats.end(), "png") - formats.begin());
    ASSERT_EQ(resin.getFileExtension(), "DIR");
  }
  // The folder chosen, the stack in it and the files of the earlier one.
  const std::string folder = svg ? models : models + "/layers";
  const std::string stack = svg ? folder + "/bracket.stl_slices_SVG" : folder;
  const std::string first = stack + (svg ? "/bracket.stl_slice_0.svg" : "/slice_0.png");
  const std::string stale = stack + (svg ? "/bracket.stl_slice_99.svg" : "/slice_999.png");
  mkdir(folder.c_str(), 0700);
  if (c.earlier) {
    mkdir(stack.c_str(), 0700);
    std::ofstream(first) << "earlier";
    std::ofstream(stale) << "earlier";
  }
  if (c.panel) {
    runToItsWindow(c.service);
    if (HasFatalFailure()) {
      return;
    }
    frame(3);
  }
  m_Dialogs->m_Calls.clear();
  m_Dialogs->answer(folder);
  m_Dialogs->reply(c.replace); // then, refused, the folder dialog again cancelled
  std::string output;          // of the job, once it has one
  if (c.panel) {
    auto &job = dynamic_cast<ImageSlicerProcessor &>(*ui().job());
    const ImageSlicerProcessor::t_Rect r = job.m_PanelRects.at("save");
    click((r.first[0] + r.second[0]) / 2.0f, (r.first[1] + r.second[1]) / 2.0f);
    output = job.outputPath();
  } else {
    ui().m_SaveAfterService = false;
    m_App->m_CurrentService = c.service;
    ui().requestRun();
    if (ui().serviceIsRunning()) {
      output = ui().job()->outputPath();
    }
    // Until it is done (a SVG job is then dropped: it has no window).
    for (int i = 0; i < 3000 && ui().serviceIsRunning() && !ui().job()->done(); ++i) {
      frame();
    }
    ASSERT_FALSE(ui().serviceIsRunning() && ui().job()->error()) << ui().job()->errorString();
  }
  std::vector<std::string> calls;
  for (const ScriptedFileDialogs::t_Call &call : m_Dialogs->m_Calls) {
    calls.push_back(call.kind + " " + call.defaultPath);
  }
  // The dialog opens in the mesh's folder (a SVG stack goes into it), or on
  // a new folder there named after the mesh (PNG layers hold a folder alone).
  std::vector<std::string> expected = {"folder " + (svg ? models : models + "/bracket.stl_slices_PNG")};
  if (c.earlier) {
    expected.push_back("replace " + stack);
    if (!c.replace) {
      expected.push_back("folder " + folder);
    }
  }
  EXPECT_EQ(calls, expected);
  if (!c.earlier || c.replace) {
    EXPECT_EQ(output, folder);
    EXPECT_GT(TestHome::read(first).size(), 100u) << first;
    EXPECT_FALSE(LibOrn::System::File::exists(stale.c_str())) << stale;
  } else {
    EXPECT_EQ(output, "");
    EXPECT_EQ(TestHome::read(first), "earlier");
    EXPECT_EQ(TestHome::read(stale), "earlier");
  }
}

INSTANTIATE_TEST_SUITE_P(Stacks, StackReplacement,
                         ::testing::Values(t_StackCase{"SvgNew", "SVGSlicer", false, false, false},
                                           t_StackCase{"SvgReplaced", "SVGSlicer", false, true, true},
                                           t_StackCase{"SvgKept", "SVGSlicer", false, true, false},
                                           t_StackCase{"PngReplaced", "DLPSlicer", false, true, true},
                                           t_StackCase{"PngKept", "DLPSlicer", false, true, false},
                                           t_StackCase{"PanelPngReplaced", "DLPSlicer", true, true, true},
                                           t_StackCase{"PanelPngKept", "DLPSlicer", true, true, false}),
                         [](const ::testing::TestParamInfo<t_StackCase> &i) {
                           return std::string(i.param.name);
                         });

// The filament print and the laser contours of one script share their
// name, both G-code: each save through the window's own prompt asks before
// it replaces the other's file.  The laser run's Cancel keeps the print, the
// filament job window's Replace writes its G-code over it, and the laser
// run's Replace then writes its contours.
TEST_F(JobWindow, TheFilamentAndLaserSavesAskBeforeTheyReplaceEachOthersFile)
{
  const std::string script = m_Home.write("models/cube.lua", "emit(cube(10), 0)\n");
  const std::string gcode = m_Home.write("models/cube.gcode", "the print\n");
  start({script});
  frame(3);
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  auto prompt = std::make_shared<PromptFileDialogs>();
  setFileDialogs(prompt);
  const std::string question = "Replace the file?##file_replace";
  const auto runLaser = [&](float answer) {
    PromptPerson person(*prompt);
    person.enter().click(question, answer); // Replace 4 line heights in, Cancel 12
    if (answer > 8) {
      person.click("Save File##file_prompt", 9); // and the prompt's Cancel
    }
    ui().m_SaveAfterService = false;
    m_App->m_CurrentService = "LaserCutSlicer";
    ui().requestRun();
    EXPECT_TRUE(person.finish());
  };
  runLaser(12);
  EXPECT_FALSE(ui().serviceIsRunning());
  EXPECT_EQ(TestHome::read(gcode), "the print\n");

  runToItsWindow("FilamentSlicer");
  if (HasFatalFailure()) {
    return;
  }
  frame(3);
  {
    PromptPerson person(*prompt);
    person.enter().click(question, 4);
    clickRect(job().m_WindowRects.at("Save"));
    EXPECT_TRUE(person.finish());
  }
  for (int i = 0; i < 2000 && job().state() != FilamentSlicerProcessor::e_Idle; ++i) {
    frame();
  }
  ASSERT_FALSE(job().error()) << job().errorString();
  const std::string print = TestHome::read(gcode);
  EXPECT_GT(GCodeRead::read(print).moves.size(), 100u);
  clickRect(job().m_WindowRects.at("Close"));
  frame();
  ASSERT_FALSE(ui().serviceIsRunning());

  runLaser(4);
  ASSERT_TRUE(ui().serviceIsRunning());
  for (int i = 0; i < 3000 && ui().serviceIsRunning() && !ui().job()->done(); ++i) {
    frame();
  }
  ASSERT_TRUE(ui().serviceIsRunning() && ui().job()->done());
  ASSERT_FALSE(ui().job()->error()) << ui().job()->errorString();
  const std::string contours = TestHome::read(gcode);
  EXPECT_NE(contours, print);
  EXPECT_LT(contours.size(), print.size());
}

// The resin preview draws its layer stack anew while the clipping plane's
// slider is dragged (the near plane moves, the camera does not), as the
// filament preview does; a still slider leaves the finished stack alone.
TEST_F(JobWindow, TheResinPreviewRestartsWhileTheClippingPlaneIsDragged)
{
  open(m_Home.write("models/cube.lua", "emit(cube(10), 0)\n"));
  ASSERT_FALSE(HasFatalFailure());
  quickResin();
  runToItsWindow("DLPSlicer");
  if (HasFatalFailure()) {
    return;
  }
  auto *job = dynamic_cast<ImageSlicerProcessor *>(ui().job().raw());
  ASSERT_NE(job, nullptr);
  const int n = int(job->m_Images.size());
  ASSERT_GT(n, 4);
  // One layer a frame, from the top down, until the whole stack is drawn.
  job->m_PreviewLayerBudget = 1;
  job->m_LastLayer = n - 1;
  job->m_PreviewInteracting = true;
  frame(n + 2);
  ASSERT_LT(job->m_PreviewNextLayer, job->m_FirstLayer);
  ui().m_ClippingPlane = true;
  frame(3); // the slider's window takes its size and place
  EXPECT_LT(job->m_PreviewNextLayer, job->m_FirstLayer) << "a still slider";
  ImGuiWindow *clip = window("clipping-plane");
  ASSERT_NE(clip, nullptr);
  namespace S = LibOrn::UIHelpers::SimpleUI;
  // On the slider, left of its label.
  const unsigned x = unsigned(clip->Pos.x + clip->Size.x * 0.3f),
                 y = unsigned(clip->Pos.y + clip->Size.y / 2);
  move(x, y);
  S::onMouseButtonPressed(x, y, 1, 1);
  for (unsigned i = 1; i <= 3; ++i) {
    S::onMouseMotion(x + 10 * i, y);
    frame();
    EXPECT_TRUE(ui().m_ClipDragging);
    EXPECT_FALSE(m_App->viewCamera().mouseDown) << "the slider takes the button, not the view";
    EXPECT_EQ(job->m_PreviewNextLayer, n - 2) << "drawn again from the top, frame " << i;
  }
  EXPECT_GT(ui().m_ClipFraction, 0.0f);
  S::onMouseButtonPressed(x + 30, y, 1, 2);
  frame(n + 2);
  EXPECT_FALSE(ui().m_ClipDragging);
  EXPECT_LT(job->m_PreviewNextLayer, job->m_FirstLayer);
  shot("resin_clipped.png");
}

// A folder output run again proposes the folder it went to: Return on the
// first proposal writes the stack there without a question, and Return on
// each later one asks "Replace the slices?" and, answered Replace, writes
// the stack there again; a script opened later in the window is offered
// the same folder.  A SVG stack goes into the mesh's folder, PNG layers
// into a new folder beside the mesh named after it (from the run button or
// from the resin panel's Save, which proposes anew for each job).
struct t_FolderAgainCase
{
  const char *name;
  const char *service; // "SVGSlicer", or "DLPSlicer" with PNG layers
  bool panel;          // saved from the resin panel, else chosen before the run
  const char *folder;  // the answer each time, below the home folder
  const char *written; // a file of the stack, below the home folder
};

std::ostream &operator<<(std::ostream &out, const t_FolderAgainCase &c)
{
  return out << c.name;
}

class FolderOutputAgain : public JobWindow, public ::testing::WithParamInterface<t_FolderAgainCase>
{
};

TEST_P(FolderOutputAgain, IsProposedWhereItWasWritten)
{
  const t_FolderAgainCase &c = GetParam();
  const std::string mesh = openQuickBracket();
  ASSERT_FALSE(HasFatalFailure());
  resinFormat("png");
  auto prompt = std::make_shared<PromptFileDialogs>();
  const std::string folder = m_Home.path() + c.folder, written = m_Home.path() + c.written;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string output;
    if (c.panel) {
      setFileDialogs(m_Dialogs); // the panel's job runs without a dialog
      runToItsWindow(c.service);
      if (HasFatalFailure()) {
        return;
      }
      frame(3);
    }
    std::remove(written.c_str()); // the earlier run's file, so that this run's is seen
    setFileDialogs(prompt);
    PromptPerson person(*prompt);
    person.sees("Save into folder##file_prompt").enter();
    if (run > 0) {
      person.click("Replace the slices?##stack_replace", 4); // Replace
    }
    if (c.panel) {
      auto &job = dynamic_cast<ImageSlicerProcessor &>(*ui().job());
      const ImageSlicerProcessor::t_Rect r = job.m_PanelRects.at("save");
      click((r.first[0] + r.second[0]) / 2.0f, (r.first[1] + r.second[1]) / 2.0f);
      EXPECT_TRUE(person.finish());
      output = job.outputPath();
      EXPECT_EQ(job.m_SaveMessage, "");
      ui().dropJob();
    } else {
      output = runThroughThePrompt(c.service, person);
    }
    EXPECT_EQ(output, folder);
    EXPECT_GT(TestHome::read(written).size(), 100u) << written;
  }
  EXPECT_EQ(TestHome::read(mesh), cubeStl(0, 10));
  if (!c.panel) {
    setFileDialogs(m_Dialogs);
    m_Dialogs->answer(m_Home.write("scripts/cube.lua", "emit(cube(10), 0)\n"));
    key('o');
    frame(3);
    EXPECT_EQ(ui().outputProposal().path, folder);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderOutputAgain,
    ::testing::Values(t_FolderAgainCase{"Svg", "SVGSlicer", false, "models",
                                        "models/bracket.stl_slices_SVG/bracket.stl_slice_0.svg"},
                      t_FolderAgainCase{"Png", "DLPSlicer", false, "models/bracket.stl_slices_PNG",
                                        "models/bracket.stl_slices_PNG/slice_0.png"},
                      t_FolderAgainCase{"PanelPng", "DLPSlicer", true, "models/bracket.stl_slices_PNG",
                                        "models/bracket.stl_slices_PNG/slice_0.png"}),
    [](const ::testing::TestParamInfo<t_FolderAgainCase> &i) { return std::string(i.param.name); });

// Every output of a mesh opened in the window ("Brivo bracket.stl") is
// written where it is proposed when the person only presses Return in the
// window's own prompt: a file beside the mesh, a SVG stack in its folder,
// PNG layers in a new folder there that the prompt makes; the mesh stays as
// it was.
struct t_AsOfferedCase
{
  const char *name;
  const char *service;
  const char *format;  // the resin export format, or null for the default
  const char *prompt;  // the prompt's title
  const char *written; // below the home folder
};

std::ostream &operator<<(std::ostream &out, const t_AsOfferedCase &c)
{
  return out << c.name;
}

class MeshOutputAsOffered : public JobWindow, public ::testing::WithParamInterface<t_AsOfferedCase>
{
};

TEST_P(MeshOutputAsOffered, IsWrittenWhereProposed)
{
  const t_AsOfferedCase &c = GetParam();
  const std::string mesh = openQuickBracket();
  ASSERT_FALSE(HasFatalFailure());
  if (c.format != nullptr) {
    resinFormat(c.format);
  }
  auto prompt = std::make_shared<PromptFileDialogs>();
  setFileDialogs(prompt);
  PromptPerson person(*prompt);
  person.sees(std::string(c.prompt) + "##file_prompt").enter();
  EXPECT_FALSE(runThroughThePrompt(c.service, person).empty());
  EXPECT_GT(TestHome::read(m_Home.path() + c.written).size(), 100u) << c.written;
  EXPECT_EQ(TestHome::read(mesh), cubeStl(0, 10));
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutput, MeshOutputAsOffered,
    ::testing::Values(
        t_AsOfferedCase{"Filament", "FilamentSlicer", nullptr, "Save File", "models/bracket.stl.gcode"},
        t_AsOfferedCase{"Resin", "DLPSlicer", nullptr, "Save File", "models/bracket.stl.wow"},
        t_AsOfferedCase{"ResinPng", "DLPSlicer", "png", "Save into folder",
                        "models/bracket.stl_slices_PNG/slice_0.png"},
        t_AsOfferedCase{"Laser", "LaserCutSlicer", nullptr, "Save File", "models/bracket.stl.gcode"},
        t_AsOfferedCase{"MeshExport", "MeshExportService", nullptr, "Save File", "models/bracket.stl.stl"},
        t_AsOfferedCase{"Svg", "SVGSlicer", nullptr, "Save into folder",
                        "models/bracket.stl_slices_SVG/bracket.stl_slice_0.svg"}),
    [](const ::testing::TestParamInfo<t_AsOfferedCase> &i) { return std::string(i.param.name); });

// The resin panel's Save of PNG layers into the mesh's own folder is
// refused (it holds the mesh, which the writer does not make), and the
// refusal shows whole in the panel: wrapped within the panel's rows, inside
// the panel and the view.  The mesh stays; Save stays for another try.
TEST_F(JobWindow, TheResinPanelShowsARefusalWhole)
{
  const std::string mesh = openQuickBracket();
  ASSERT_FALSE(HasFatalFailure());
  resinFormat("png");
  runToItsWindow("DLPSlicer");
  if (HasFatalFailure()) {
    return;
  }
  frame(3);
  auto &job = dynamic_cast<ImageSlicerProcessor &>(*ui().job());
  ImGuiWindow *panel = window(tr("Contour preview"));
  ASSERT_NE(panel, nullptr);
  const float width = panel->Size.x;
  m_Dialogs->answer(m_Home.path() + "models");
  const ImageSlicerProcessor::t_Rect r = job.m_PanelRects.at("save");
  click((r.first[0] + r.second[0]) / 2.0f, (r.first[1] + r.second[1]) / 2.0f);
  EXPECT_TRUE(contains(job.m_SaveMessage, "it holds 'bracket.stl', which this writer does not make"))
      << job.m_SaveMessage;
  EXPECT_EQ(job.outputPath(), "");
  frame(3);
  panel = window(tr("Contour preview"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(job.m_PanelRects.count("message"));
  ASSERT_TRUE(job.m_PanelRects.count("save")) << "Save stays";
  const ImageSlicerProcessor::t_Rect text = job.m_PanelRects.at("message");
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_LE(panel->Size.x, width + 1.0f) << "the panel keeps its width";
  EXPECT_GE(text.first[0], panel->Pos.x);
  EXPECT_LE(text.second[0], panel->Pos.x + panel->Size.x);
  EXPECT_LE(text.second[1], panel->Pos.y + panel->Size.y);
  EXPECT_LE(panel->Pos.x + panel->Size.x, display.x);
  EXPECT_GT(text.second[1] - text.first[1], 1.5f * ImGui::GetTextLineHeight()) << "wrapped";
  shot("resin_refusal.png");
  EXPECT_EQ(TestHome::read(mesh), cubeStl(0, 10));
}
