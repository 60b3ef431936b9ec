/*
 * Draws the slicer's menu bar, pop-ups and model panel on top of the shell's interface, afresh in
 * each frame. postRender drives the frame: the base class draws first, then the menus, then the
 * pop-ups, and last a model dialog requested by key. Some actions only set a flag, such as
 * m_OpenRestartNotice or m_AlignmentPending, which a later step or a following frame picks up.
 * Rotation, scale and brush are kept here and go to the scene script through the application's
 * setTransform.
 */
#include "brivo/BrivoSlicerView.h"

#include "brivo/BrivoSlicerApplication.h"
#include "brivo/FileDialogs.h"
#include "brivo/ImGuiBindings.h"

#include "librenderer/SceneRenderer.h"

#include "libcsgtree/CSGTree_tessellated.h"

#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <cmath>

using LibOrn::UIHelpers::StyleManager;

namespace {

// One alignment button. word and tooltip are translated when drawn, while key is passed as it is.
// a, b and c are degrees that align() stores as the whole rotation, so a button replaces the
// current rotation and does not add to it.
struct t_Alignment
{
  const char *word;
  const char *key;
  const char *tooltip;
  float a, b, c;
};

const t_Alignment c_Alignments[] = {
    {"X+ up", "##X+ up", "Align model with X+ axis", 0, -90, 0},
    {"X- up", "##X- up", "Align model with X- axis", 0, 90, 0},
    {"Y+ up", "##Y+ up", "Align model with Y+ axis", 90, 0, 0},
    {"Y- up", "##Y- up", "Align model with Y- axis", -90, 0, 0},
    {"Z+ up", "##Z+ up", "Align model with Z+ axis", 0, 0, 0},
    {"Z- up", "##Z- up", "Align model with Z- axis", 180, 0, 0},
};

struct t_HelpEntry
{
  const char *label;
  const char *key;
};

const t_HelpEntry c_HelpEntries[] = {{"Scripting language", "scripting"},
                                     {"Printer profiles", "profiles"},
                                     {"Printing parameters", "parameters"},
                                     {"Scripting cheatsheet", "cheatsheet"},
                                     {"Plugin system", "plugins"}};

} // namespace

BrivoSlicerView::BrivoSlicerView(Application *application) : ViewUI(application)
{
  m_FontSizeField = m_FontSize;
}

BrivoSlicerView::~BrivoSlicerView()
{
  m_LastFolders.clear();
}

// The cast yields null for an application that is not the slicer, so callers test the result and
// leave out their slicer-only menus.
BrivoSlicerApplication *BrivoSlicerView::slicer() const
{
  return dynamic_cast<BrivoSlicerApplication *>(m_Application);
}

void BrivoSlicerView::resetTransforms()
{
  View::resetTransforms();
  m_Scale = 1.0f;
  m_Rotation = {0.0f, 0.0f, 0.0f};
}

// ---- Dialogs ----------------------------------------------------------------------------------

std::string BrivoSlicerView::loadDialog(std::string defaultPath, std::vector<const char *> filters, bool)
{
  return openFileDialog(defaultPath.c_str(), filters);
}

std::string BrivoSlicerView::saveDialog(std::string defaultPath, std::vector<const char *> filters)
{
  return saveFileDialog(defaultPath.c_str(), filters);
}

std::string BrivoSlicerView::folderDialog(std::string defaultPath)
{
  return openFolderDialog(defaultPath.c_str());
}

bool BrivoSlicerView::replaceDialog(std::string path)
{
  return replaceStackDialog(path);
}

void BrivoSlicerView::openFile(int brush)
{
  const std::string folder = m_LastFolders["load_model"];
  m_HoverCircleEnabled = false;
  const std::string path = openFileDialog(folder.c_str(), {"*.lua", "*.stl", "*.obj", "*.3ds"});
  m_HoverCircleEnabled = true;
  // A cancelled dialog returns an empty path, which also empties the remembered folder, so the
  // next dialog starts without one.
  m_LastFolders["load_model"] = path.empty() ? std::string() : LibOrn::StlHelpers::extractPath(path);
  if (!path.empty()) {
    loadModel(path, brush);
  }
}

// ---- Keys --------------------------------------------------------------------------------------

bool BrivoSlicerView::keyPressed(unsigned char key)
{
  // The base view goes first, so a key it takes never reaches the shortcuts below. The result
  // tells only whether the base took the key: c, f, o and p act here and still return false.
  const bool taken = View::keyPressed(key);
  if (taken) {
    return taken;
  }
  switch (key) {
  case 'c':
    translateToSceneCenter();
    break;
  case 'f':
    m_ShowFrameRate = !m_ShowFrameRate;
    break;
  case 'o':
    // Opened from the next frame: a dialog that runs its own event loop
    // must not start from inside the window layer's event callbacks.
    m_OpenFileRequested = true;
    break;
  case 'p':
    m_ClippingPlane = !m_ClippingPlane;
    break;
  default:
    break;
  }
  return taken;
}

// ---- Menu actions ------------------------------------------------------------------------------

void BrivoSlicerView::selectLanguage(const std::string &code)
{
  m_SearchText[0] = '\0';
  m_Application->m_Localization.setLanguage(code);
  m_Application->requestServiceDescriptions(true);
  // Waits in place: the call is repeated until it returns true, and the interface stands still
  // meanwhile. The second request, made when tooltips are synced, is not waited for here.
  while (!m_Application->loadServiceDescriptions()) {
  }
  if (m_Application->m_SyncTooltips) {
    m_Application->requestServiceDescriptions(false);
  }
  m_RelayoutPanel = true;
}

void BrivoSlicerView::setFontSizeFromMenu(float size)
{
  // NaN or infinity keeps the current size; without this test the clamp below would turn NaN into
  // 10 and plus infinity into 40. Finite input is clamped, then rounded: 12.6 becomes 13 and 55
  // becomes 40.
  if (!std::isfinite(size)) {
    size = m_FontSize;
  }
  m_FontSize = std::round(std::min(40.0f, std::max(10.0f, size)));
  m_FontSizeField = m_FontSize;
  m_OpenRestartNotice = true;
}

void BrivoSlicerView::setUsePlugins(bool use)
{
  m_Application->m_UsePlugins = use;
  if (use) {
    m_OpenPluginWarning = true;
  } else {
    m_OpenRestartNotice = true;
  }
}

void BrivoSlicerView::clampCircleDiameter()
{
  // The negated comparison also catches NaN, for which >= is false, and replaces it by 0.1.
  if (!(m_CircleDiameter >= 0.1f)) {
    m_CircleDiameter = 0.1f;
  }
}

// Only records the request; guiExtraMenus sends it on, and does so only while the scene script is
// in use.
void BrivoSlicerView::align(float a, float b, float c)
{
  m_Rotation = {a, b, c};
  m_AlignmentPending = true;
}

// ---- Menus --------------------------------------------------------------------------------------

void BrivoSlicerView::menuFile()
{
  if (!ImGui::BeginMenu(tr("File").c_str())) {
    return;
  }
  if (ImGui::MenuItem(tr("Load model (stl/lua)").c_str(), "o")) {
    openFile(0);
  }
  BrivoSlicerApplication *app = slicer();
  if (app != nullptr && ImGui::BeginMenu(tr("Load stl on ...").c_str())) {
    for (int i = 0; i < BrivoSlicerApplication::c_NumSlots; ++i) {
      if (ImGui::MenuItem((tr("Brush") + " " + std::to_string(i)).c_str())) {
        // Kept beyond this click, because the orientation panel later passes this slot to
        // setTransform.
        m_ModelBrush = i;
        openFile(i);
      }
    }
    if (ImGui::MenuItem(tr("Clear brushes").c_str())) {
      app->clearBrushes(true);
    }
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem(tr("Open resources folder").c_str())) {
    try {
      openLink(Environment::getAppDataPath());
    } catch (const LibOrn::Errors::Fatal &e) {
      showMessage("Open resources folder", e.message());
    }
  }
  ImGui::EndMenu();
}

void BrivoSlicerView::menuOptions()
{
  if (!ImGui::BeginMenu(tr("Options").c_str())) {
    return;
  }
  Localization &loc = m_Application->m_Localization;
  if (ImGui::BeginMenu(tr("Select language").c_str())) {
    for (const std::string &code : loc.getSupportedLanguages()) {
      // Each language name is drawn in its own font. An index that is negative or past the loaded
      // fonts leaves the current font in place, and push makes PopFont run only after a matching
      // PushFont.
      const int font = imgui_font_index(loc.getLanguageFont(code).c_str());
      const bool push = font >= 0 && font < ImGui::GetIO().Fonts->Fonts.Size;
      if (push) {
        ImGui::PushFont(ImGui::GetIO().Fonts->Fonts[font]);
      }
      const bool chosen = ImGui::RadioButton(loc.getLanguageName(code).c_str(), code == loc.getLanguage());
      if (push) {
        ImGui::PopFont();
      }
      if (chosen) {
        selectLanguage(code);
      }
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(tr("Select theme").c_str())) {
    for (const std::string &theme : m_Themes) {
      if (ImGui::RadioButton(theme.c_str(), theme == m_SelectedTheme)) {
        setImGuiStyle(theme);
      }
    }
    ImGui::EndMenu();
  }
  const float lh = ImGui::GetTextLineHeight();
  ImGui::PushItemWidth(4.0f * lh);
  // Enter commits the value. Until then the digits stay in m_FontSizeField, so the 1 typed on the
  // way to 18 is not clamped to 10.
  if (ImGui::InputFloat(tr("UI Font size").c_str(), &m_FontSizeField, 0.0f, 0.0f, "%.0f",
                        ImGuiInputTextFlags_EnterReturnsTrue)) {
    setFontSizeFromMenu(m_FontSizeField);
  }
  ImGui::PopItemWidth();
  if (!m_Application->m_ScriptHost.isNull()) {
    bool allow = m_Application->m_ScriptHost->m_AllowIoOs;
    if (ImGui::Checkbox(tr("Allow io + os in scripts").c_str(), &allow)) {
      m_Application->m_ScriptHost->m_AllowIoOs = allow;
      m_Application->m_AllowIoOsSetting = allow;
    }
  }
  ImGui::Checkbox(tr("Save after service").c_str(), &m_SaveAfterService);
  ImGui::Checkbox(tr("Sync tooltips").c_str(), &m_Application->m_SyncTooltips);
  bool usePlugins = m_Application->m_UsePlugins;
  if (ImGui::Checkbox(tr("Use plugins").c_str(), &usePlugins)) {
    setUsePlugins(usePlugins);
  }
  ImGui::EndMenu();
}

void BrivoSlicerView::menuView()
{
  if (!ImGui::BeginMenu(tr("View").c_str())) {
    return;
  }
  const std::vector<std::string> renderers = rendererNames();
  if (renderers.size() > 1 && ImGui::BeginMenu(tr("Select renderer").c_str())) {
    const std::string active = m_Renderer ? m_Renderer->name() : std::string();
    for (const std::string &r : renderers) {
      if (ImGui::RadioButton(r.c_str(), r == active)) {
        closeEditingContext();
        setRenderer(r);
        relayout();
      }
    }
    ImGui::EndMenu();
  }
  const float lh = ImGui::GetTextLineHeight();
  ImGui::PushItemWidth(10.0f * lh);
  if (ImGui::SliderFloat(tr("Tessellation").c_str(), &m_Tessellation, 0.0f, 1.0f, "%.1f")) {
    // The slider runs opposite to the factor: 0 on the slider sets 1.0, and 0.3 sets 0.7.
    CSGTree_tessellated::setTesselationFactor(1.0f - m_Tessellation);
    onSceneChanged();
  }
  ImGui::PopItemWidth();
  ImGui::PushItemWidth(4.0f * lh);
  ImGui::InputFloat(tr("Sizing widget diameter").c_str(), &m_CircleDiameter, 0.0f, 0.0f, "%.3f");
  ImGui::PopItemWidth();
  ImGui::Checkbox(tr("Sizing widget above surface").c_str(), &m_CircleOnTop);
  // The clipping plane is offered only for a scene without errors whose tight box has a positive
  // extent on all three axes. A box with mins and maxs both 5 on one axis hides the checkbox.
  bool tight = !m_SceneHasErrors;
  for (int i = 0; i < 3; ++i) {
    tight = tight && m_TightBox.mins[i] < m_TightBox.maxs[i];
  }
  if (tight) {
    ImGui::Checkbox(tr("Clipping plane").c_str(), &m_ClippingPlane);
  }
  if (ImGui::MenuItem(tr("Center view").c_str(), "C")) {
    translateToSceneCenter();
  }
  ImGui::EndMenu();
}

void BrivoSlicerView::menuEffects()
{
  BrivoSlicerApplication *app = slicer();
  // Effects are applied by the generated scene script, so the menu is left out while an opened Lua
  // file is the scene itself.
  if (app == nullptr || !app->sceneScriptInUse() || app->effects().empty()) {
    return;
  }
  if (!ImGui::BeginMenu(tr("Effects").c_str())) {
    return;
  }
  const std::string language = m_Application->m_Localization.getLanguage();
  const auto &effects = app->effects();
  for (size_t i = 0; i < effects.size(); ++i) {
    auto name = effects[i].names.find(language);
    auto description = effects[i].descriptions.find(language);
    const std::string n = name != effects[i].names.end() ? name->second : tr("No name");
    const std::string d =
        description != effects[i].descriptions.end() ? description->second : tr("No description");
    if (m_Tooltip.MenuItem(n, "##" + n, d)) {
      app->addEffect(int(i));
    }
  }
  ImGui::EndMenu();
}

void BrivoSlicerView::menuHelp()
{
  if (!ImGui::BeginMenu(tr("Help").c_str())) {
    return;
  }
  // Without a web host (per-user key web_host) there is nowhere to go.
  const bool online = !helpLink("documentation").empty();
  if (ImGui::MenuItem(tr("Documentation hub").c_str(), nullptr, false, online)) {
    openLink(helpLink("documentation"));
  }
  ImGui::Separator();
  for (const t_HelpEntry &e : c_HelpEntries) {
    if (ImGui::MenuItem(tr(e.label).c_str(), nullptr, false, online)) {
      openLink(helpLink(e.key));
    }
  }
  ImGui::EndMenu();
}

void BrivoSlicerView::frameRate()
{
  if (!m_ShowFrameRate) {
    return;
  }
  if (!m_FrameTimer) {
    m_FrameTimer.reset(new LibOrn::System::Time::Timer("[Timer] "));
  }
  ++m_FrameCounter;
  const auto elapsed = m_FrameTimer->elapsed();
  // The figure is renewed about once a second, not in each frame: 90 frames in 1500 ms give 90 /
  // 1.5 = 60. Counter and timer restart together, so the next figure covers its own interval only.
  if (elapsed > 1000) {
    m_Fps = int(double(m_FrameCounter) / (double(elapsed) / 1000.0));
    m_FrameCounter = 0;
    m_FrameTimer->start();
  }
  ImGui::SameLine(ImGui::GetWindowWidth() - 5.0f * ImGui::GetTextLineHeight());
  ImGui::Text("%d fps", m_Fps);
}

void BrivoSlicerView::popups()
{
  // The translated titles also identify the pop-ups, so opening and beginning must use the same
  // string. They are opened here and not in the menu handlers because ImGui ties an identifier to
  // the ID scope it is used in.
  const std::string warning = tr("Use plugins"), restart = tr("Setting change");
  if (m_OpenPluginWarning && !ImGui::IsPopupOpen(warning.c_str())) {
    ImGui::OpenPopup(warning.c_str());
  }
  if (m_OpenRestartNotice && !ImGui::IsPopupOpen(restart.c_str())) {
    ImGui::OpenPopup(restart.c_str());
  }
  // Cleared before the pop-ups are drawn: the warning's OK button sets m_OpenRestartNotice again
  // below, and clearing afterwards would lose it. The restart notice then opens in the next frame.
  m_OpenPluginWarning = false;
  m_OpenRestartNotice = false;
  if (beginMessagePopup(
          warning, 30.0f,
          tr("IMPORTANT: Plugins may contain code from 3rd party sources not yet vetted by the Brivo "
             "team. We strongly recommend using plugins only from trusted sources."))) {
    if (popupOkButton("OK##plugins")) {
      ImGui::CloseCurrentPopup();
      m_OpenRestartNotice = true;
    }
    ImGui::EndPopup();
  }
  if (beginMessagePopup(restart, 20.0f, tr("Please restart Brivo for this change to take effect."))) {
    if (popupOkButton("OK##restart")) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

void BrivoSlicerView::postRender()
{
  StyleManager::get().push("main");
  ViewUI::postRender();
  StyleManager::get().push("menuBar");
  if (ImGui::BeginMainMenuBar()) {
    menuFile();
    menuOptions();
    menuView();
    menuEffects();
    menuHelp();
    frameRate();
    ImGui::EndMainMenuBar();
  }
  StyleManager::get().pop();
  clampCircleDiameter();
  popups();
  StyleManager::get().pop();
  // The flag is cleared before the dialog opens, so a frame drawn while the dialog is up does not
  // open a second one. Both styles are already popped.
  if (m_OpenFileRequested) {
    m_OpenFileRequested = false;
    openFile(0);
  }
}

// ---- Orientation and scale ---------------------------------------------------------------------

void BrivoSlicerView::guiExtraMenus()
{
  ViewUI::guiExtraMenus();
  BrivoSlicerApplication *app = slicer();
  if (app == nullptr || !app->sceneScriptInUse()) {
    return;
  }
  const float lh = ImGui::GetTextLineHeight();
  if (ImGui::CollapsingHeader(tr("Orientation and scale").c_str())) {
    ImGui::Indent();
    if (ImGui::DragFloat(tr("Scale").c_str(), &m_Scale, 0.01f, 0.01f, 100.0f, "%.3f")) {
      // ImGui lets a typed value pass the limits of a drag field, so the scale is clamped again:
      // 250 becomes 100 and 0 becomes 0.01.
      m_Scale = std::min(100.0f, std::max(0.01f, m_Scale));
      app->setTransform(m_Rotation[0], m_Rotation[1], m_Rotation[2], m_Scale, m_ModelBrush);
      translateToSceneCenter();
    }
    m_Tooltip.imguiSetTooltip("##Scale", tr("Scale tooltip"), false);
    if (ImGui::DragFloat3(tr("Yaw").c_str(), m_Rotation.data(), 1.0f, -180.0f, 180.0f, "%.0f")) {
      app->setTransform(m_Rotation[0], m_Rotation[1], m_Rotation[2], m_Scale, m_ModelBrush);
    }
    m_Tooltip.imguiSetTooltip("##Rotation", tr("Yaw tooltip"), false);
    for (size_t i = 0; i < sizeof(c_Alignments) / sizeof(c_Alignments[0]); ++i) {
      const t_Alignment &a = c_Alignments[i];
      if (i > 0) {
        ImGui::SameLine();
      }
      if (m_Tooltip.Button(" " + tr(a.word) + " ", a.key, tr(a.tooltip), ImVec2(0.0f, 2.0f * lh))) {
        align(a.a, a.b, a.c);
      }
    }
    ImGui::Unindent();
  }
  // Stands outside the header block, so a started alignment finishes even when the panel is
  // folded. m_AfterFrame tells its two frames apart: false in the first, which leaves the request
  // pending, and true in the second, which centres the view and ends it. The toggle is then back
  // at false for the next alignment.
  if (m_AlignmentPending) {
    app->setTransform(m_Rotation[0], m_Rotation[1], m_Rotation[2], m_Scale, m_ModelBrush);
    if (m_AfterFrame) {
      translateToSceneCenter();
      m_AlignmentPending = false;
    } else {
      app->setTransform(m_Rotation[0], m_Rotation[1], m_Rotation[2], m_Scale, m_ModelBrush);
    }
    m_AfterFrame = !m_AfterFrame;
  }
}
