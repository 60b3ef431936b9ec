// The interface shell: construction and destruction (per-user keys, icons),
// the view hooks, the scene-change hooks, hot keys, mouse routing and drag
// and drop.

#include "brivo/ViewUI.h"

#include "brivo/Application.h"
#include "brivo/FileDialogs.h"
#include "brivo/ImGuiBindings.h"
#include "brivo/UrlOpener.h"
#include "libservices/ApplicationService.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>

using LibOrn::Math::v3f;

// Each path begins with a slash because helpLink appends it directly to the host name.
const std::map<std::string, std::string> ViewUI::s_helpLinks = {
    {"download", "/download"},
    {"documentation", "/documentation"},
    {"scripting", "/documentation/scripting"},
    {"profiles", "/documentation/printer-profiles"},
    {"parameters", "/documentation/parameters"},
    {"cheatsheet", "/documentation/cheatsheet"},
    {"plugins", "/documentation/plugins"}};

// A key must equal the settings group's name exactly, as loadIcons stores the texture under it. A
// file that does not load simply leaves its group without an entry.
const std::map<std::string, std::string> ViewUI::s_groupIcons = {{"Adhesion", "adhesion_icon.png"},
                                                                 {"Brush", "brush_icon.png"},
                                                                 {"Cavity", "cavity_icon.png"},
                                                                 {"Custom", "custom_icon.png"},
                                                                 {"Experimental", "experimental_icon.png"},
                                                                 {"Extruder", "extruder_icon.png"},
                                                                 {"Fan", "fan_icon.png"},
                                                                 {"Printer", "information_icon.png"},
                                                                 {"Processing", "processing_icon.png"},
                                                                 {"Slicing", "slicing_icon.png"},
                                                                 {"Supports", "supports_icon.png"},
                                                                 {"Multi material", "multimaterial_icon.png"},
                                                                 {"Shield", "shield_icon.png"},
                                                                 {"Tower", "tower_icon.png"},
                                                                 {"Travel", "travel_icon.png"},
                                                                 {"All", "plus_icon.png"},
                                                                 {"Gear", "gear_icon.png"}};

namespace {

typedef LibOrn::Math::Tuple<unsigned char, 4> t_RGBA;
typedef LibOrn::Memory::Array::Array2D<t_RGBA, LibOrn::Memory::Array::InitNop,
                                       LibOrn::Memory::Array::CheckNop>
    t_RGBAPixels;

// A mipmapped texture of an RGBA 8-bit image file; null when the file does
// not load or is not RGBA 8-bit.
ViewUI::t_Texture loadIconTexture(const std::string &path)
{
  if (!LibOrn::System::File::exists(path.c_str())) {
    return ViewUI::t_Texture();
  }
  try {
    // The unique_ptr owns the decoded image and frees it on an exception too; the texture is built
    // from the copy in pixels.
    std::unique_ptr<LibOrn::Image::Image_generic<unsigned char, 4>> image(
        LibOrn::Image::loadImage<LibOrn::Image::Image_generic<unsigned char, 4>>(path.c_str()));
    t_RGBAPixels pixels;
    pixels.allocate(image->w(), image->h());
    // The raw storage is viewed as four-byte tuples, so the length counts pixels, not bytes: a 16
    // x 16 icon copies 256 of them. The size_t cast keeps the product from overflowing 32 bits.
    std::copy(static_cast<const t_RGBA *>(image->raw()),
              static_cast<const t_RGBA *>(image->raw()) + size_t(image->w()) * image->h(), pixels.raw());
    return ViewUI::t_Texture(new LibOrn::GPUTex::Tex2D<t_RGBA>(pixels, LibOrn::GPUTex::GPUTEX_MIPMAPS));
  } catch (const LibOrn::Errors::Fatal &) {
  } catch (const std::exception &) {
  }
  // Reached after either exception: a damaged icon costs only its picture, and loadIcons tests for
  // the null.
  return ViewUI::t_Texture();
}

// Base-10 integer at the start of a stored value (leading blanks and a sign
// allowed); false for an empty value or one without digits.
bool storedInteger(const std::string &text, long &value)
{
  if (text.empty()) {
    return false;
  }
  char *end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  // strtol leaves end at the start when it finds no digits. Thus "12abc" gives 12 and true, while
  // "abc" gives false; a number too large for a long is held at the limit of the type.
  return end != text.c_str();
}

} // namespace

ViewUI::ViewUI(Application *application) : View(application), m_Tooltip(100, 100)
{
  m_RatioColors = {v3f(0.5f, 0.0f, 0.5f), v3f(0.5f, 0.5f, 0.0f), v3f(0.0f, 0.45f, 0.55f),
                   v3f(0.0f, 0.0f, 0.0f), v3f(1.0f, 1.0f, 1.0f)};
  m_Themes = loadImGuiStyles();
  // Applied before the stored keys are read, so that a theme is in force even when the user has
  // none saved; readUserKeys may then replace it.
  setImGuiStyle("default");
  readUserKeys();
  // The shell can be built without an application; the methods that use it therefore test the
  // pointer first.
  if (m_Application != nullptr) {
    m_Application->selectDefaultService();
  }
}

ViewUI::~ViewUI()
{
  // A job still running is cancelled: it removes what it had written, and
  // then the folders made for its output go.
  dropJob();
  // Has to follow dropJob, which removes the job's files; before that the folders would not be
  // empty.
  removeEmptyPromptFolders();
  writeUserKeys();
  closeEditingContext();
  // The textures and programs are released here, by hand, so the GL context must still be current
  // when the shell is destroyed.
  m_BedResources.reset();
  m_GroupIcons.clear();
  m_UpdateIcon = t_Texture();
  // The next interface starts without styles.
  LibOrn::UIHelpers::StyleManager::get().loadFromText("");
}

// A key that is missing or holds no number leaves the member at its default from the class.
void ViewUI::readUserKeys()
{
  if (m_Application == nullptr || m_Application->environment() == nullptr) {
    return;
  }
  const Environment &env = *m_Application->environment();
  long v = 0;
  // Any number but 0 switches the flag on, so "2" counts as true, while "yes" changes nothing.
  if (storedInteger(env.getSettingValue("show_service_panel"), v)) {
    m_ShowServicePanel = v != 0;
  }
  if (storedInteger(env.getSettingValue("save_after_service"), v)) {
    m_SaveAfterService = v != 0;
  }
  if (storedInteger(env.getSettingValue("max_number_layers"), v)) {
    // Clamped because long can be wider than int: 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number. Negative values within range are kept.
    m_MaxNumberLayers = int(std::max(long(INT32_MIN), std::min(long(INT32_MAX), v)));
  }
  const std::string theme = env.getSettingValue("selected_theme");
  if (!theme.empty()) {
    setImGuiStyle(theme);
  }
}

// Writes the same four keys that readUserKeys reads; a key added to one belongs in the other.
// Flags are stored as "1" or "0", which storedInteger can parse.
void ViewUI::writeUserKeys()
{
  if (m_Application == nullptr || m_Application->environment() == nullptr) {
    return;
  }
  Environment &env = *m_Application->environment();
  env.saveSettingValue("show_service_panel", m_ShowServicePanel ? "1" : "0");
  env.saveSettingValue("save_after_service", m_SaveAfterService ? "1" : "0");
  env.saveSettingValue("max_number_layers", std::to_string(m_MaxNumberLayers));
  env.saveSettingValue("selected_theme", m_SelectedTheme);
}

// Read on first use: decoding and mipmapping them takes over a tenth of a
// second on a software renderer, and service mode never draws them.
void ViewUI::loadIcons()
{
  if (m_IconsLoaded) {
    return;
  }
  // Set before loading, so files that fail are not tried again on every call.
  m_IconsLoaded = true;
  // The parts are joined without a separator, so the executable's path has to end with one.
  const std::string assets = std::string(LibOrn::System::Application::executablePath()) + "../assets/";
  for (const auto &icon : s_groupIcons) {
    t_Texture t = loadIconTexture(assets + icon.second);
    if (!t.isNull()) {
      m_GroupIcons[icon.first] = t;
    }
  }
  m_UpdateIcon = loadIconTexture(assets + "update.png");
  // A plain 16 x 16 texture stands in, so updateIcon() has something to return even when the file
  // did not load.
  if (m_UpdateIcon.isNull()) {
    t_RGBAPixels white;
    white.allocate(16, 16);
    std::fill(white.raw(), white.raw() + 16 * 16, t_RGBA(255));
    m_UpdateIcon = t_Texture(new LibOrn::GPUTex::Tex2D<t_RGBA>(white, 0));
  }
}

// The first call loads every icon and creates textures, so it needs a current GL context; later
// calls only return the member.
const ViewUI::t_Texture &ViewUI::updateIcon()
{
  loadIcons();
  return m_UpdateIcon;
}

// ---- View hooks -----------------------------------------------------------------

View::t_Matrix ViewUI::getProjectionMatrix() const
{
  // Moves the near plane into the model's box, cutting away what lies in front of it. With a depth
  // range of 100 to 300 and a fraction of 0.25, near is 100 + 200 * 0.25 = 150. At fraction 0 the
  // ordinary projection is used.
  if (m_ClipFraction > 0.0f && m_ClippingPlane) {
    const std::pair<float, float> range = boxZRange(m_TightBox, getViewMatrix());
    const float near = range.first + (range.second - range.first) * m_ClipFraction;
    return perspective(near, m_ZFar);
  }
  return View::getProjectionMatrix();
}

std::pair<float, float> ViewUI::getZNearFar() const
{
  // Here the open editor decides, not m_ClippingPlane, and fraction 0 is included: the near value
  // is then the start of the box's range.
  if (m_EditingContext && m_EditingContext->useClippingPlane()) {
    const std::pair<float, float> range = boxZRange(m_TightBox, getViewMatrix());
    return {range.first + (range.second - range.first) * m_ClipFraction, m_ZFar};
  }
  return View::getZNearFar();
}

void ViewUI::relayout()
{
  if (!m_Renderer) {
    return;
  }
  // The overlaps can exceed a small window; the lower bound of 1 keeps the renderer from getting a
  // zero or negative size.
  const int w = std::max(1, m_WindowWidth - m_LeftOverlap - m_PanelWidth);
  const int h = std::max(1, m_WindowHeight);
  m_Renderer->setScreenRes(w, h);
  // Read back because the offsets must fit the size the renderer reports, which need not be the
  // one asked for.
  auto res = m_Renderer->getScreenRes();
  // A folded panel counts as free space, in which the view is centred. For a window of 1000, no
  // left overlap and m_PanelWidth 300, the view is 700 wide: shown, d is 0 and so is the offset;
  // folded, d is 300 and the offset 150.
  const int used = m_LeftOverlap + res[0] + (m_ShowServicePanel ? m_PanelWidth : 0);
  const int d = m_WindowWidth - used;
  // A leftover below 2 has no whole pixel to share out, and a negative one, in a window too
  // narrow, must not push the view under the left overlap.
  m_ViewportOffsetX = m_LeftOverlap + (d < 2 ? 0 : d / 2);
  m_ViewportOffsetY = (m_WindowHeight - res[1]) / 2;
}

void ViewUI::renderStep()
{
  stepService();
  if (m_Application != nullptr) {
    m_Application->loadServiceDescriptions();
  }
}

void ViewUI::preRender()
{
  m_Tooltip.newFrame();
  renderMachineBed();
  renderServiceBackground();
  // Lends the hover circle the brush's size. With a circle of 5 and a brush of 2, the first frame
  // saves 5 and shows 2; once the editor is gone the circle returns to 5 and the saved value to
  // -1, meaning nothing is saved.
  if (m_EditingContext && m_EditingContext->brushSizeMM() > 0.0f) {
    // Saves only once; on the next frame m_CircleDiameter already holds the brush size and would
    // overwrite the user's value.
    if (m_SavedCircleDiameter < 0.0f) {
      m_SavedCircleDiameter = m_CircleDiameter;
    }
    m_CircleDiameter = m_EditingContext->brushSizeMM();
  } else if (m_SavedCircleDiameter > -1.0f) {
    m_CircleDiameter = m_SavedCircleDiameter;
    m_SavedCircleDiameter = -1.0f;
  }
}

void ViewUI::renderModel_preFrame()
{
  if (m_EditingContext) {
    m_EditingContext->renderModel_preFrame();
  }
}

void ViewUI::postRender()
{
  bool run = false;
  makeGui(run);
  // A request comes either through run, set by makeGui, or through m_RunRequested, and counts only
  // while no job exists.
  if ((run || m_RunRequested) && m_Processor.isNull()) {
    requestRun();
  }
  // Cleared even if it was not served, so a request made during a job does not start another one
  // when that job ends.
  m_RunRequested = false;
  // The window of a finished job takes the place of the script's tweaks for this frame.
  if (!renderServiceGUI()) {
    renderTweaks();
  }
  if (m_EditingContext) {
    m_EditingContext->showTooltip();
  }
}

// ---- Scene changes ------------------------------------------------------------------

void ViewUI::preSceneChanged()
{
  // Comes first, so no job goes on working while the scene changes under it.
  dropJob();
  // Equal values count too: open editors, hot-key slots and painted data survive only while
  // m_LastOutsideChange is the greater one.
  if (m_Application != nullptr && m_Application->m_LastChangeSeen >= m_Application->m_LastOutsideChange) {
    resetEditingSettings();
  }
  // Drops the marks left by the earlier script, so that only settings set from now on carry them.
  // The flag is used up here even when no service is selected.
  if (m_SceneRefreshed) {
    if (EnumerableSettings *settings = serviceAsEnumerableSettings()) {
      for (const auto &s : settings->settings()) {
        s.second->set_by_script = false;
      }
    }
    m_SceneRefreshed = false;
  }
}

void ViewUI::onSceneChanged()
{
  View::onSceneChanged();
}

// ---- Editing contexts -------------------------------------------------------------------

// The opening operations and the hot-key slots: EditingContextOpeners.cpp.

void ViewUI::modifyMouseBehavior(unsigned button, unsigned state)
{
  // Other buttons leave both flags alone, so pressing one in the middle of a stroke does not end
  // it.
  if (button != 1) {
    return;
  }
  const bool overInterface =
      ImGui::GetCurrentContext() != nullptr && ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
  // Any state but 1 makes this false, so releasing the button ends the painting and frees the
  // trackball, wherever the pointer is.
  const bool paint = state == 1 && m_HoverHit && !overInterface;
  m_Painting = paint;
  m_TrackballFrozen = paint;
}

// ---- Input ---------------------------------------------------------------------------------

void ViewUI::scanCodePressed(unsigned code)
{
  View::scanCodePressed(code);
  // Codes 1 to 9 stand for F1 to F9, while the slots count from 0: code 1 opens slot 0 and code 9
  // slot 8.
  if (code >= 1 && code <= 9) {
    hotKeyPressed(int(code) - 1);
  }
}

namespace {

bool interfaceHasMouse()
{
  // ImGui::GetIO needs a current context, so the null test has to come first.
  return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureMouse;
}

} // namespace

void ViewUI::mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags)
{
  // The base view gets every click, even one over the interface. After that the first taker wins:
  // interface, then editor, then measurement.
  View::mouseButton(x, y, button, flags);
  if (interfaceHasMouse()) {
    return;
  }
  if (m_EditingContext && m_EditingContext->mouseButton(x, y, button, flags)) {
    return;
  }
  // Adds a point to the measured polyline only on a press of button 1 (bit 0 of flags) with Ctrl
  // held and the model under the pointer.
  if (m_CtrlDown && m_HoverHit && button == 1 && (flags & 1)) {
    m_MeasurePoints.push_back(m_HoverPoint);
  }
}

void ViewUI::mouseMotion(unsigned x, unsigned y)
{
  View::mouseMotion(x, y);
  // Unlike clicks, motion reaches the editor even when ImGui wants the mouse.
  if (m_EditingContext) {
    m_EditingContext->mouseMotion(x, y);
  }
}

void ViewUI::mouseWheel(int delta)
{
  if (m_EditingContext && m_ShiftDown) {
    // A delta of 120 moves the plane by 0.036 of the box's depth, so about 28 such steps cross it.
    // The clamp to 0..1 keeps the near plane within the box's range.
    m_ClipFraction = std::min(1.0f, std::max(0.0f, m_ClipFraction + float(delta) * 0.0003f));
    // The base view is skipped, so the same turn of the wheel does not move the camera as well.
    return;
  }
  View::mouseWheel(delta);
}

void ViewUI::dragDrop(unsigned count, const char **paths)
{
  View::dragDrop(count, paths);
  if (m_Application == nullptr || paths == nullptr) {
    return;
  }
  // The position in the drop is the brush number, and a skipped path still uses up its own: with
  // the second of three files missing, the others go to brushes 0 and 2. Brush 255 is the last one
  // served.
  for (unsigned i = 0; i < count && i < 256; ++i) {
    if (paths[i] != nullptr && LibOrn::System::File::exists(paths[i])) {
      loadModel(paths[i], int(i));
    }
  }
}

// Requires m_Application, which dragDrop has tested. Errors end here, file by file, so one bad
// file does not stop the rest of a drop; the last message replaces earlier ones.
void ViewUI::loadModel(const std::string &path, int brush)
{
  try {
    m_Application->loadModelFromFile(path, brush);
  } catch (const LibOrn::Errors::Fatal &e) {
    showMessage("Cannot load file", e.message());
  } catch (const std::exception &e) {
    showMessage("Cannot load file", "'" + path + "': " + e.what());
  }
}

void ViewUI::showMessage(const std::string &title, const std::string &text, bool reported)
{
  if (!reported) {
    std::cerr << LibOrn::CppHelpers::Console::red << "[ViewUI] " << text << LibOrn::CppHelpers::Console::gray
              << std::endl;
  }
  m_MessageTitle = title;
  m_Message = text;
  // Forgets the maker of an earlier translated message, which would otherwise replace this text at
  // the next frame.
  m_MessageText = nullptr;
}

void ViewUI::showTranslatedMessage(const std::string &title, std::function<std::string()> text)
{
  m_MessageTitle = title;
  // Called at once because an empty m_Message means no window, and before the move below, which
  // leaves text unusable. An empty function would throw here.
  m_Message = text();
  m_MessageText = std::move(text);
}

// ---- Links ------------------------------------------------------------------------------------

void ViewUI::openLink(std::string url)
{
  urlOpener().open(url);
}

std::string ViewUI::helpLink(const std::string &key) const
{
  auto page = s_helpLinks.find(key);
  // An unknown key, like a missing host, gives the empty text, so callers must test for it before
  // opening the link.
  if (m_Application == nullptr || m_Application->m_WebHost.empty() || page == s_helpLinks.end()) {
    return std::string();
  }
  return "https://" + m_Application->m_WebHost + page->second;
}
