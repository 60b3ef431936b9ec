// One frame of the main window with the filament settings panel fully open
// (every group, all 256 brushes of the scene: about 13,000 settings of
// which some 4,700 are visible rows), without a
// search, with a search whose folded texts are kept, and with the folded
// texts dropped before every frame (what a search costs without them).
// Runs under a virtual X server: xvfb-run -a brivo_settings_panel_bench

#include "TestHome.h"
#include "TestServices.h"

#include "brivo/BrivoSlicerView.h"
#include "brivo/FileDialogs.h"
#include "brivo/SettingsPanel.h"

#include "LibOrn/UIHelpers/SimpleUI.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

namespace {

struct Session
{
  Session()
  {
    m_Dialogs = std::make_shared<ScriptedFileDialogs>();
    setFileDialogs(m_Dialogs);
    m_App.reset(new TestApplication());
    if (!m_App->createWith(nullptr)) {
      std::cerr << "cannot start the application" << std::endl;
      std::exit(1);
    }
    m_App->m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    m_App->startRun();
    const std::string script = m_Home.write("all.lua", "for i = 0, 255 do\n  emit(translate((i % 16) * 12, "
                                                       "math.floor(i / 16) * 12, 0) * cube(10), i)\nend\n");
    m_Dialogs->answer(script);
    LibOrn::UIHelpers::SimpleUI::onKeyPressed('o');
    frame(4);
    ViewUI &v = view();
    v.m_ShowServicePanel = true;
    v.m_RelayoutPanel = true;
    v.m_IconStatus["All"].opened = true;
    frame(3);
    std::cerr << "groups " << v.m_PanelDrawnGroups.size() << ", rows " << v.m_PanelDrawnSettings.size()
              << std::endl;
  }
  ~Session()
  {
    m_App.reset();
    setFileDialogs(nullptr);
  }
  ViewUI &view() { return dynamic_cast<ViewUI &>(*m_App->m_View); }
  void frame(int n = 1)
  {
    for (int i = 0; i < n; ++i) {
      LibOrn::UIHelpers::SimpleUI::glfwRender();
    }
  }

  TestHome m_Home;
  std::shared_ptr<ScriptedFileDialogs> m_Dialogs;
  std::unique_ptr<TestApplication> m_App;
};

Session &session()
{
  static Session s;
  return s;
}

// range(0): 0 no search, 1 search "speed" with kept texts, 2 the same with
// the kept texts dropped before each frame, 3 the panel folded (the frame
// without it).
void BM_FilamentPanelFrame(benchmark::State &state)
{
  Session &s = session();
  ViewUI &v = s.view();
  std::snprintf(v.m_SearchText, sizeof(v.m_SearchText), "%s",
                state.range(0) == 1 || state.range(0) == 2 ? "speed" : "");
  v.m_ShowServicePanel = state.range(0) != 3;
  s.frame(2);
  for (auto _ : state) {
    if (state.range(0) == 2 && v.m_Search) {
      v.m_Search->clearCache();
    }
    s.frame();
  }
  state.counters["rows"] = double(v.m_PanelDrawnSettings.size());
}
BENCHMARK(BM_FilamentPanelFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
