// The settings panel and the tweak window in the real main window: groups,
// icons and the quick search over the filament settings, the rows of every
// kind of setting with their per-layer and field buttons, the brush colours,
// and the tweaks of a model script.

#include "MainWindow.h"

#include "brivo/BrivoScriptHost.h"
#include "brivo/ServiceDescriptions.h"
#include "brivo/SettingsPanel.h"

#include "libcsgtree_lua/CSGTree_script.h"
#include "libcsgtree_lua/Script.h"

#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

typedef EnumerableSettings ES;
using LibOrn::UIHelpers::StyleManager;

// A tool window attached to a setting that only says whether it runs.
class FakeOptimizer : public ES::SettingOptimizer
{
public:
  void start(ES::DHAutoPtr<CSGTree>, ES::AutoPtr<ES::t_setting_nfo>) override { m_Started = true; }
  bool started() override { return m_Started; }
  void renderGUI(bool &, bool &) override {}
  void close() override { m_Started = false; }
  bool m_Started = false;
};

// An editor that draws nothing: the rows' and tweaks' openings are what
// these tests observe.
class StubEditor : public EditingContext
{
public:
  StubEditor(ViewUI &view, const ES::AutoPtr<ES::t_setting_nfo> &s)
      : EditingContext(*view.m_Renderer, view, s)
  {
  }
  void renderModel_preFrame() override {}
  bool renderWidget() override { return false; }
  void showTooltip() override {}
};

// A service with one setting of each kind the rows draw, in one group.
class RowsService : public ApplicationService
{
public:
  explicit RowsService(Application *app) : ApplicationService(app)
  {
    m_ServiceName = "RowsService";
    auto always = std::function<bool()>();
    addSetting<float>(&m_Min, &m_MinBound, &m_MaxBound, "min_float", "Travel speed", "Rows", "", 1, always,
                      e_NoUnit, e_Flags(0));
    m_Ratios3 = {0.7f, 0.5f, 0.2f, 0.0f, 0.0f};
    addSetting<t_Ratios>(&m_Ratios3, "ratios3", "Mix of three", "Rows", "", 2, always, e_NoUnit, e_Flags(0))
        ->num_components = 3;
    m_Ratios5 = {0.1f, 0.1f, 0.1f, 0.1f, 0.9f};
    addSetting<t_Ratios>(&m_Ratios5, "ratios5", "Mix of five", "Rows", "", 3, always, e_NoUnit, e_Flags(0))
        ->num_components = 5;
    m_Optimizer = new FakeOptimizer();
    addSetting<float>(&m_Layer, "layer_float", "Layer value", "Rows", "", 4, always, e_NoUnit,
                      e_CanBePerLayer, AutoPtr<SettingOptimizer>(m_Optimizer));
    addSetting<float>(&m_Field, "field_float", "Field value", "Rows", "", 5, always, e_NoUnit, e_CanBeField);
    auto button = addSetting(
        "button_gear", "Run the thing", "Rows", "", 6, true, [this] { ++m_Clicks; }, always);
    ES::t_setting_nfo *b = button.raw();
    addSetting<float>(
        &m_Governed, "governed", "Governed value", "Rows", "", 7, [b] { return b->rare().parameters_open; },
        e_NoUnit, e_Flags(0));
    addSetting<float>(&m_Hidden, "hidden_speed", "Hidden speed", "Rows", "", 8, always, e_NoUnit, e_Hidden);
  }
  void saveApplicationSettings() override { ++m_Saves; }

  float m_Min = 0.0f, m_MinBound = 0.1f, m_MaxBound = 10.0f;
  t_Ratios m_Ratios3, m_Ratios5;
  float m_Layer = 1.0f, m_Field = 1.0f, m_Governed = 0.0f, m_Hidden = 0.0f;
  FakeOptimizer *m_Optimizer = nullptr; // owned by the setting
  int m_Clicks = 0, m_Saves = 0;
};

class SettingsPanelWindow : public MainWindowTest
{
protected:
  void showPanel()
  {
    ui().m_ShowServicePanel = true;
    ui().m_RelayoutPanel = true;
    frame(2);
  }
  void openScript(const std::string &name, const std::string &text)
  {
    m_Dialogs->answer(m_Home.write("models/" + name, text));
    key('o');
    frame(3);
  }
  bool drawn(const std::string &id) const
  {
    const auto &rects = const_cast<SettingsPanelWindow *>(this)->ui().m_ItemRects;
    return rects.find(id) != rects.end();
  }
  ImVec2 centre(const std::string &id)
  {
    auto it = ui().m_ItemRects.find(id);
    EXPECT_NE(it, ui().m_ItemRects.end()) << id;
    if (it == ui().m_ItemRects.end()) {
      return ImVec2(0, 0);
    }
    return ImVec2((it->second.first.x + it->second.second.x) / 2,
                  (it->second.first.y + it->second.second.y) / 2);
  }
  // Scrolls the settings panel so that the item shows in its upper part.
  void reveal(const std::string &id)
  {
    ImGuiWindow *w = window("SettingsPanel");
    ASSERT_NE(w, nullptr);
    const float y = centre(id).y;
    if (y > w->Pos.y + w->Size.y * 0.6f || y < w->Pos.y) {
      ImGui::SetScrollY(w, std::max(0.0f, w->Scroll.y + y - w->Pos.y - w->Size.y * 0.25f));
      frame(2);
    }
  }
  void clickItem(const std::string &id)
  {
    const ImVec2 c = centre(id);
    click(c.x, c.y);
  }
  std::vector<std::string> &groupsDrawn() { return ui().m_PanelDrawnGroups; }
  std::vector<std::string> &rowsDrawn() { return ui().m_PanelDrawnSettings; }
  // Puts `text` in the search box (as if typed and left).
  void search(const std::string &text)
  {
    ImGui::ClearActiveID();
    std::snprintf(ui().m_SearchText, sizeof(ui().m_SearchText), "%s", text.c_str());
    move(1, 500); // away from the search box
    frame();
  }
};

// The group icons as the view holds them after reading the assets folder,
// every picture present but those of `missing` (plain squares: what they
// show does not matter here).
void installIcons(ViewUI &v, const std::vector<std::string> &missing)
{
  typedef LibOrn::Math::Tuple<unsigned char, 4> t_RGBA;
  LibOrn::Memory::Array::Array2D<t_RGBA> pixels;
  pixels.allocate(8, 8);
  pixels.fill(t_RGBA(200));
  v.m_GroupIcons.clear();
  for (const auto &icon : ViewUI::s_groupIcons) {
    if (std::find(missing.begin(), missing.end(), icon.first) == missing.end()) {
      v.m_GroupIcons[icon.first] = ViewUI::t_Texture(new LibOrn::GPUTex::Tex2D<t_RGBA>(pixels, 0));
    }
  }
}

bool has(const std::vector<std::string> &v, const std::string &x)
{
  return std::find(v.begin(), v.end(), x) != v.end();
}

TEST_F(SettingsPanelWindow, GroupsIconsAndQuickSearchOfTheFilamentSettings)
{
  start();
  openScript("two.lua", "emit(cube(10), 0)\nemit(translate(20, 0, 0) * cube(10), 1)\n");
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  showPanel();
  ViewUI &v = ui();
  // An icon fixture without the travel, shield and tower pictures: their
  // groups show without icon, always.
  installIcons(v, {"Travel", "Shield", "Tower"});
  frame();
  std::vector<std::string> groups, titles;
  v.serviceActiveSettingGroups(groups, titles);
  ASSERT_EQ(groups.size(), titles.size());
  ASSERT_TRUE(has(groups, "Brush_0") && has(groups, "Brush_1"));
  EXPECT_FALSE(has(groups, "Brush_2"));
  // Rank order.
  EnumerableSettings *fdm = v.serviceAsEnumerableSettings();
  auto rank = [fdm](const std::string &g) {
    auto it = fdm->groupRanks().find(g);
    return it == fdm->groupRanks().end() ? INT32_MAX : it->second;
  };
  for (size_t i = 1; i < groups.size(); ++i) {
    EXPECT_LE(rank(groups[i - 1]), rank(groups[i])) << groups[i];
  }
  auto filled = [fdm](const std::string &g) {
    return fdm->groups().count(g) != 0 && !fdm->groups().at(g).empty();
  };
  // No search, no toggle: only the groups without icon, in the same order.
  std::vector<std::string> plain;
  for (const std::string &g : groups) {
    if (v.m_GroupIcons.count(SettingsPanel::groupIconName(g)) == 0 && filled(g)) {
      plain.push_back(g);
    }
  }
  EXPECT_EQ(groupsDrawn(), plain);
  EXPECT_TRUE(has(groupsDrawn(), "Travel"));
  shot("panel_plain.png");

  // The brush icon shows every brush group at once; clicked again, none.
  ASSERT_TRUE(drawn("icon:Brush"));
  clickItem("icon:Brush");
  frame();
  EXPECT_TRUE(v.m_IconStatus["Brush"].opened);
  EXPECT_TRUE(has(groupsDrawn(), "Brush_0") && has(groupsDrawn(), "Brush_1"));
  clickItem("icon:Brush");
  frame();
  EXPECT_FALSE(has(groupsDrawn(), "Brush_0"));
  // "All" shows every group that has settings.
  clickItem("icon:All");
  frame();
  size_t nonEmpty = 0;
  for (const std::string &g : groups) {
    nonEmpty += filled(g) ? 1 : 0;
  }
  EXPECT_EQ(groupsDrawn().size(), nonEmpty);
  clickItem("icon:All");
  frame();

  // Typing a word in the box keeps the settings whose key, label or choice
  // holds it, in any group, whatever the toggles.
  clickItem("##search_text");
  for (char c : std::string("SpEed")) {
    key(static_cast<unsigned char>(c));
  }
  frame();
  EXPECT_STREQ(v.m_SearchText, "SpEed");
  ASSERT_FALSE(rowsDrawn().empty());
  SettingSearch check;
  check.setText("speed");
  for (const std::string &key : rowsDrawn()) {
    EXPECT_TRUE(check.matches(*fdm->getSetting(key))) << key;
  }
  EXPECT_TRUE(has(groupsDrawn(), "Brush_0")); // an icon group, shown while searching
  const size_t oneWord = rowsDrawn().size();
  shot("panel_search_speed.png");
  // Two words: either.
  search("speed nozzle");
  EXPECT_GT(rowsDrawn().size(), oneWord);
  // Spaces only: no group at all.
  search("   ");
  EXPECT_TRUE(groupsDrawn().empty());
  // The placeholder is not a term: with it the panel is as without search.
  search("");
  EXPECT_EQ(std::string(v.m_SearchText), tr("Search"));
  EXPECT_EQ(groupsDrawn(), plain);
  // A hidden setting matched by the search stays hidden.
  std::string hiddenKey;
  for (const auto &s : fdm->settings()) {
    if ((s.second->flags & ES::e_Hidden) != 0 && s.second->name.size() > 6) {
      hiddenKey = s.first;
      break;
    }
  }
  ASSERT_FALSE(hiddenKey.empty());
  search(hiddenKey);
  EXPECT_FALSE(has(rowsDrawn(), hiddenKey));
  // Text that is not UTF-8 finds nothing and the frame goes on.
  search("\xff\xfe");
  EXPECT_TRUE(groupsDrawn().empty());
  search("");
}

TEST_F(SettingsPanelWindow, RowsClampNormaliseAndOfferTheirEditors)
{
  start();
  auto *rows = new RowsService(m_App.get());
  m_App->addServiceByName("RowsService", LibOrn::Memory::Pointer::AutoPtr<ApplicationService>(rows));
  m_App->m_CurrentService = "RowsService";
  ViewUI &v = ui();
  std::vector<std::pair<ViewUI::e_EditorKind, std::string>> opened;
  v.m_MakeEditor = [&opened](ViewUI &view, ViewUI::e_EditorKind kind, const ViewUI::t_SettingPtr &s) {
    opened.emplace_back(kind, s->name);
    return new StubEditor(view, s);
  };
  showPanel();
  installIcons(v, {});
  frame();
  ASSERT_TRUE(has(groupsDrawn(), "Rows"));
  // Bounds and ratios from the first drawn frame.
  EXPECT_FLOAT_EQ(rows->m_Min, 0.1f);
  EXPECT_NEAR(rows->m_Ratios3[1], 0.3f, 1e-6f);
  EXPECT_NEAR(rows->m_Ratios3[2], 0.0f, 1e-6f);
  EXPECT_NEAR(rows->m_Ratios5[4], 0.6f, 1e-6f);
  EXPECT_FALSE(has(rowsDrawn(), "hidden_speed"));
  // An empty scene: plain widgets, no per-layer or field button.
  EXPECT_FALSE(drawn("//##layer_float"));
  EXPECT_FALSE(drawn("F##field_float"));

  openScript("cube.lua", "emit(cube(10), 0)\n");
  ASSERT_FALSE(v.m_SceneHasErrors) << m_Err.text();
  frame();
  EXPECT_TRUE(drawn("//##layer_float"));
  EXPECT_TRUE(drawn("F##field_float"));
  EXPECT_FALSE(drawn("//##min_float"));
  shot("rows.png");

  // "//" opens the per-layer editor; its row then offers the close button,
  // which saves the service's settings and closes it.
  clickItem("//##layer_float");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::make_pair(ViewUI::e_PerLayerEditor, std::string("layer_float")));
  frame();
  EXPECT_TRUE(drawn("\\\\##layer_float"));
  clickItem("\\\\##layer_float");
  EXPECT_EQ(v.editingContext(), nullptr);
  EXPECT_EQ(rows->m_Saves, 1);

  // Per-layer keys: the row shows them; "x" discards them and closes the
  // optimiser that made them.
  auto layer = rows->getSetting("layer_float");
  layer->key_values = {{0.0, 1.0}, {5.0, 2.0}};
  layer->key_values_display_only = true;
  layer->set_by_script = true;
  rows->m_Optimizer->m_Started = true;
  frame(2); // the wider row widens the panel in the next frame
  ASSERT_TRUE(drawn("x##pl_layer_float"));
  EXPECT_FALSE(drawn("F##layer_float"));
  clickItem("x##pl_layer_float");
  EXPECT_TRUE(layer->key_values.empty());
  EXPECT_FALSE(layer->key_values_display_only);
  EXPECT_FALSE(layer->set_by_script);
  EXPECT_FALSE(rows->m_Optimizer->m_Started);

  // A field setting shows "F" until painted, then its hot-key slot.
  auto field = rows->getSetting("field_float");
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(field), -1);
  field->editRare().field.allocate(4, 4, 4);
  frame(2);
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(field), 0);
  EXPECT_TRUE(drawn("1##field_float"));
  EXPECT_FALSE(drawn("//##field_float"));
  clickItem("1##field_float");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].first, ViewUI::e_FieldEditor);
  frame();
  EXPECT_TRUE(drawn("1##\\_field_float"));
  clickItem("1##\\_field_float");
  EXPECT_EQ(v.editingContext(), nullptr);
  frame();
  // "x" frees the field and empties its slot.
  clickItem("x##fi_field_float");
  EXPECT_FALSE(field->hasField());
  EXPECT_EQ(v.getRegisteredHotKeyEditfield(field), -1);
  frame();
  EXPECT_TRUE(drawn("F##field_float"));

  // The gear shows and hides the settings it governs; without its icon a
  // text toggle does the same.
  EXPECT_FALSE(has(rowsDrawn(), "governed"));
  clickItem("##_params_button_gear");
  frame();
  EXPECT_TRUE(has(rowsDrawn(), "governed"));
  v.m_GroupIcons.erase("Gear");
  frame();
  ASSERT_TRUE(drawn("##_params_button_gear"));
  clickItem("##_params_button_gear");
  frame();
  EXPECT_FALSE(has(rowsDrawn(), "governed"));
  // The button itself runs its action.
  clickItem("Run the thing##_main_button_gear");
  EXPECT_EQ(rows->m_Clicks, 1);
  // A hidden setting stays hidden while a search matches it.
  search("speed");
  EXPECT_TRUE(has(rowsDrawn(), "min_float"));
  EXPECT_FALSE(has(rowsDrawn(), "hidden_speed"));
  search("");
  // Without the observer the rows open the real editors.
  v.m_MakeEditor = nullptr;
  clickItem("//##layer_float");
  EXPECT_EQ(v.openEditorKind(), ViewUI::e_PerLayerEditor);
  EXPECT_TRUE(v.isActiveEditingContext(layer.raw()));
  frame();
  v.closeEditingContext();
  // Every frame pushed and popped its styles in pairs.
  EXPECT_EQ(StyleManager::get().pushDepth(), 0u);
}

TEST_F(SettingsPanelWindow, ABrushColourPickedInItsGroupReachesTheScene)
{
  start();
  openScript("cube.lua", "emit(cube(30), 0)\n");
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  showPanel();
  ViewUI &v = ui();
  v.m_IconStatus["Brush"].opened = true;
  frame();
  reveal("brushcolor:Brush_0");
  auto before = shot("brush_before.png");
  ASSERT_NE(before, nullptr);
  const ImVec2 model = v.getScreenCoordFrom3DPoint(v.m_TightBox.center());
  clickItem("brushcolor:Brush_0");
  frame();
  ASSERT_TRUE(v.m_BrushColorPickerOpen[0]);
  // The lower left corner of the picker's square is black.
  auto rect = v.m_ItemRects.at("brushpicker:Brush_0");
  const float side = rect.second.y - rect.first.y;
  click(rect.first.x + 2, rect.first.y + side - 4);
  auto *host = dynamic_cast<BrivoScriptHost *>(m_App->scriptHost().raw());
  EXPECT_LT(host->m_BrushColors[0][0] + host->m_BrushColors[0][1] + host->m_BrushColors[0][2], 0.2f);
  // Leaving the picker closes it and runs the scene again.
  const auto stamp = m_App->m_LastOutsideChange;
  move(unsigned(model.x), unsigned(model.y));
  frame(3);
  EXPECT_FALSE(v.m_BrushColorPickerOpen[0]);
  EXPECT_GE(m_App->m_LastOutsideChange, stamp);
  EXPECT_EQ(m_App->m_LastChangeSeen, m_App->m_LastOutsideChange);
  auto after = shot("brush_after.png");
  ASSERT_NE(after, nullptr);
  auto px = [](const t_Shot &s, int x, int y) {
    const unsigned char *p =
        static_cast<const unsigned char *>(s.raw()) + (size_t(y) * s.w() + size_t(x)) * 3;
    return int(p[0]) + int(p[1]) + int(p[2]);
  };
  EXPECT_GT(px(*before, int(model.x), int(model.y)) - px(*after, int(model.x), int(model.y)), 60);
}

// Each service's panel is as wide as the rows it draws: with every group
// open and a scene of two brushes (their groups, the per-layer and field
// buttons), nothing reaches past the panel at the program's window size,
// so no row hides its value behind a horizontal scroll bar.  Where a row
// is wider than the widest label (a float beside the laser's "Fill speed
// for engraved areas (mm/sec)"), the value column makes room for it.  In
// another language every row shows the label of its description file (the
// longer French labels fit as well).
struct t_PanelCase
{
  const char *service;
  const char *language;
  bool rowsPastTheWidestLabel;
};

// The label of `key`'s description file in the build's descriptions of
// `language` (the first line; empty without a file).
std::string describedLabel(const std::string &language, const std::string &service, const std::string &key)
{
  std::string base, index;
  ServiceDescriptions::splitKey(key, base, index);
  const std::string text = TestHome::read(std::string(BRIVO_BUILD_DIR) +
                                          ServiceDescriptions::settingFile(language, service, base));
  return text.substr(0, text.find('\n'));
}

class ServicePanelWidth : public SettingsPanelWindow, public ::testing::WithParamInterface<t_PanelCase>
{
};

TEST_P(ServicePanelWidth, FitsItsRowsWithoutAHorizontalScrollBar)
{
  const std::string service = GetParam().service;
  start();
  openScript("two.lua", "emit(cube(10), 0)\nemit(translate(20, 0, 0) * cube(10), 1)\n");
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  ASSERT_TRUE(m_App->hasServiceNamed(service));
  m_App->m_CurrentService = service;
  const std::string language = GetParam().language;
  if (language != "en") {
    m_App->m_DescriptionsRoot = BRIVO_BUILD_DIR; // the descriptions installed in the build
    ui().selectLanguage(language);
  }
  installIcons(ui(), {}); // as the program finds them beside itself
  ui().m_IconStatus["All"].opened = true;
  showPanel();
  frame(3);
  ImGuiWindow *panel = window("SettingsPanel");
  ASSERT_NE(panel, nullptr);
  shot("panel_width_" + service + "_" + language + ".png");
  if (language != "en") {
    ApplicationService *shown = m_App->getServiceByName(service).raw();
    ASSERT_FALSE(rowsDrawn().empty());
    for (const std::string &key : rowsDrawn()) {
      const ES::t_setting_nfo &s = *shown->getSetting(key);
      const std::string label = describedLabel(language, shown->getServiceName(), key);
      EXPECT_FALSE(label.empty()) << key;
      EXPECT_EQ(s.label.str(), label) << key;
      // A button row's item carries the label it shows.
      if (s.type == ES::e_Button && (s.flags & (ES::e_CanBePerLayer | ES::e_CanBeField)) == 0) {
        EXPECT_TRUE(drawn(label + "##_main_" + key)) << key;
      }
    }
  }
  EXPECT_EQ(ui().m_ValueColumnWidth > 0.0f, GetParam().rowsPastTheWidestLabel) << ui().m_ValueColumnWidth;
  EXPECT_FALSE(panel->ScrollbarX) << "content " << panel->ContentSize.x << ", panel " << panel->Size.x;
  EXPECT_EQ(panel->ScrollMax.x, 0.0f);
  // Scrolled to the end, the last rows fit as well.
  ImGui::SetScrollY(panel, panel->ScrollMax.y);
  frame(2);
  shot("panel_width_" + service + "_" + language + "_end.png");
  EXPECT_FALSE(panel->ScrollbarX);
  // The marks of values a script set sit at the panel's right edge: they
  // take no width (else the panel would widen with every frame).
  const float width = panel->Size.x;
  for (const auto &setting : ui().serviceAsEnumerableSettings()->settings()) {
    setting.second->set_by_script = true;
  }
  frame(3);
  EXPECT_EQ(panel->Size.x, width);
  EXPECT_FALSE(panel->ScrollbarX);
  // Closing the groups keeps the width: the panel does not jump.
  ui().m_IconStatus["All"].opened = false;
  frame(2);
  EXPECT_EQ(panel->Size.x, width);
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, ServicePanelWidth,
    ::testing::Values(t_PanelCase{"FilamentSlicer", "en", true}, t_PanelCase{"DLPSlicer", "en", false},
                      t_PanelCase{"SVGSlicer", "en", true}, t_PanelCase{"LaserCutSlicer", "en", true},
                      t_PanelCase{"MeshExportService", "en", true}, t_PanelCase{"FilamentSlicer", "fr", true},
                      t_PanelCase{"DLPSlicer", "fr", true}, t_PanelCase{"SVGSlicer", "fr", true},
                      t_PanelCase{"LaserCutSlicer", "fr", true}, t_PanelCase{"MeshExportService", "fr", true},
                      t_PanelCase{"FilamentSlicer", "es", true}, t_PanelCase{"DLPSlicer", "es", false},
                      t_PanelCase{"SVGSlicer", "es", true}, t_PanelCase{"LaserCutSlicer", "es", true},
                      t_PanelCase{"MeshExportService", "es", false}),
    [](const ::testing::TestParamInfo<t_PanelCase> &i) {
      return std::string(i.param.service) + "_" + i.param.language;
    });

// ---- Tweaks -----------------------------------------------------------------------------

class TweakWindow : public SettingsPanelWindow
{
protected:
  TweakSet &tweaks()
  {
    auto *s = dynamic_cast<CSGTree_script *>(m_App->m_Root.raw());
    EXPECT_NE(s, nullptr);
    return s->script()->tweaks();
  }
};

const char *const c_AllTweaks = "ui_file('tweaks.xml')\n"
                                "local s = ui_scalar('size', 10, 5, 20)\n"
                                "ui_scalarBox('box', 1, 0.5)\n"
                                "ui_number('count', 2, 1, 5)\n"
                                "ui_numberBox('numbox', 3)\n"
                                "ui_text('label', 'abc')\n"
                                "ui_bool('flag', true)\n"
                                "ui_radio('mode', {{1, 'one'}, {2, 'two'}, {2, 'two'}})\n"
                                "ui_combo('shape', {'cube', 'ball'})\n"
                                "ui_pick('frame')\n"
                                "ui_selectFile('first file')\n"
                                "ui_selectFile('second file')\n"
                                "emit(cube(s), 0)\n";

TEST_F(TweakWindow, OneWidgetPerTweakAndChangesRunTheSceneAgain)
{
  LibOrn::System::Time::ManualClock clock(100000000);
  LibOrn::System::Time::ClockOverride useClock(clock);
  start();
  openScript("tweaks.lua", c_AllTweaks);
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  frame();
  ViewUI &v = ui();
  ASSERT_NE(window(tr("Tweaks")), nullptr);
  for (const char *name : {"size", "box", "count", "numbox", "label", "flag", "mode", "shape", "frame",
                           "first file", "second file"}) {
    EXPECT_TRUE(drawn(std::string("tweak:") + name)) << name;
  }
  EXPECT_TRUE(drawn("Load##tweaks") && drawn("Save##tweaks"));
  shot("tweaks.png");

  // Dragging the slider: a new run requested in every frame it changed.
  auto slider = v.m_ItemRects.at("tweak:size");
  const float y = (slider.first.y + slider.second.y) / 2;
  namespace S = LibOrn::UIHelpers::SimpleUI;
  float x = slider.first.x + 5;
  move(unsigned(x), unsigned(y));
  S::onMouseButtonPressed(unsigned(x), unsigned(y), 1, 1);
  frame();
  auto size = LibOrn::Memory::Pointer::AutoPtr<TweakScalar>(tweaks().find("size"));
  for (int i = 0; i < 3; ++i) {
    clock.advance(10);
    const float before = size->m_Value;
    x += 15;
    move(unsigned(x), unsigned(y));
    EXPECT_NE(size->m_Value, before);
    EXPECT_EQ(m_App->m_LastOutsideChange, clock.milliseconds()) << "drag step " << i;
    clock.advance(10);
    frame();
    EXPECT_EQ(m_App->m_LastChangeSeen, m_App->m_LastOutsideChange); // the scene ran again
  }
  S::onMouseButtonPressed(unsigned(x), unsigned(y), 1, 2);
  frame();

  // Save never runs the scene; Load does even when nothing changes.
  clock.advance(10);
  const auto stamp = m_App->m_LastOutsideChange;
  clickItem("Save##tweaks");
  frame();
  EXPECT_EQ(m_App->m_LastOutsideChange, stamp);
  clock.advance(10);
  clickItem("Load##tweaks");
  EXPECT_GT(m_App->m_LastOutsideChange, stamp);

  // The two file tweaks' buttons are told apart by the tweak's name.
  m_Dialogs->answer("/data/second.txt");
  clickItem("tweak:second file");
  auto first = LibOrn::Memory::Pointer::AutoPtr<TweakFile>(tweaks().find("first file"));
  auto second = LibOrn::Memory::Pointer::AutoPtr<TweakFile>(tweaks().find("second file"));
  EXPECT_EQ(second->m_Path, "/data/second.txt");
  EXPECT_EQ(second->m_Folder, "/data");
  EXPECT_EQ(first->m_Path, "");
}

TEST_F(TweakWindow, EditorButtonsLineUpPerKindAndOpenTheirEditors)
{
  start();
  openScript("pick.lua", "ui_pick('frame')\nemit(cube(10), 0)\n");
  ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
  ViewUI &v = ui();
  // Two field tweaks, made here as a script would declare them.
  for (const char *name : {"a", "a much longer field name"}) {
    auto t = tweaks().updateTweak<TweakField>(name);
    t->m_Script = dynamic_cast<CSGTree_script *>(m_App->m_Root.raw())->script().raw();
  }
  frame(2);
  auto x = [&](const std::string &name) { return v.m_ItemRects.at("tweak:" + name).first.x; };
  EXPECT_FLOAT_EQ(x("a"), x("a much longer field name"));
  EXPECT_NE(x("frame"), x("a"));
  std::vector<ViewUI::e_EditorKind> opened;
  v.m_MakeEditor = [&opened](ViewUI &view, ViewUI::e_EditorKind kind, const ViewUI::t_SettingPtr &s) {
    opened.push_back(kind);
    return new StubEditor(view, s);
  };
  clickItem("tweak:a");
  ASSERT_EQ(opened, (std::vector<ViewUI::e_EditorKind>{ViewUI::e_FieldEditor}));
  EXPECT_TRUE(v.isActiveEditingContext(tweaks().find("a")->m_SettingNfo.raw()));
  frame();
  // The same button closes it; the pick button opens the frame picker.
  clickItem("tweak:a");
  EXPECT_EQ(v.editingContext(), nullptr);
  clickItem("tweak:frame");
  EXPECT_EQ(opened.back(), ViewUI::e_PickFrameEditor);
}

TEST_F(TweakWindow, NoWindowWithoutTweaksAndTheStylesStayBalanced)
{
  start();
  struct Case
  {
    const char *file, *text;
  } cases[] = {
      {"file_only.lua", "ui_file('t.xml')\nemit(cube(10), 0)\n"},
      {"none.lua", "emit(cube(10), 0)\n"},
  };
  for (const Case &c : cases) {
    openScript(c.file, c.text);
    ASSERT_FALSE(ui().m_SceneHasErrors) << m_Err.text();
    frame();
    EXPECT_EQ(window(tr("Tweaks")), nullptr) << c.file;
    EXPECT_FALSE(drawn("Load##tweaks")) << c.file;
    EXPECT_EQ(StyleManager::get().pushDepth(), 0u) << c.file;
  }
  // A scene that is not a script.
  m_App->m_Root = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
  frame();
  EXPECT_EQ(window(tr("Tweaks")), nullptr);
  EXPECT_EQ(StyleManager::get().pushDepth(), 0u);
}

} // namespace
