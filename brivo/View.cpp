/*
 * Runs the view's life cycle, its scene updates and the order of a frame. init() fills the
 * renderer registry and creates one renderer, which createViewport() then sizes; after that
 * render() drives everything once per frame. A scene change passes through onSceneChanged(), which
 * sets m_SceneHasErrors, and that flag decides the background and whether the model is drawn.
 * Input handlers mostly leave request flags that render() picks up at the right point of the
 * frame. Many methods do nothing while m_Renderer is null, but some rely on the caller to have
 * checked.
 */
#include "brivo/View.h"

#include "brivo/Application.h"
#include "brivo/BrivoScriptHost.h"
#include "brivo/ImGuiBindings.h"
#include "brivo/PluginLoader.h"
#include "brivo/ProgramPlugins.h"

#include "librenderer/ArrayCSGRenderer.h"
#include "librenderer/DexelBufferRenderer.h"
#include "librenderer/SceneRenderer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/UIHelpers/SimpleUI.h"

#include "LibOrn/UIHelpers/StyleManager.h"
#include "vorl/vorl.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;
using LibOrn::Math::v3f;
typedef LibOrn::Math::Quaternion<float> t_Quat;

namespace {

// The front view: world +Z up on screen, looking along world +Y.
t_Quat frontRotation()
{
  // A turn of -90 degrees about X takes world +Z to screen up (+Y) and world +Y to -Z, the
  // direction the camera looks.
  return t_Quat(v3f(1, 0, 0), -3.14159265f / 2.0f);
}

} // namespace

int View::s_ScreenshotCounter = 0;

View::View(Application *application)
    : m_Application(application),
      m_RendererFactories(std::make_shared<std::map<std::string, t_RendererFactory>>())
{
  if (application != nullptr && application->environment() != nullptr) {
    std::string size = application->environment()->getSettingValue("ui_font_size");
    char *end = nullptr;
    long v = std::strtol(size.c_str(), &end, 10);
    // Parsing stops at the first non-digit, so the "18.000000" written by the destructor reads
    // back as 18. Text without leading digits and values outside 1 to 199 keep the default size.
    if (!size.empty() && end != size.c_str() && v > 0 && v < 200) {
      m_FontSize = float(v);
    }
  }
  // The font size has to be settled before this call, which takes it as its argument.
  imgui_init(m_FontSize);
  m_Trackball.setAllowRoll(m_AllowRoll);
  m_Trackball.m_Up = LibOrn::UIHelpers::Trackball::e_NegZ;
}

View::~View()
{
  if (m_Application != nullptr && m_Application->environment() != nullptr) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%f", double(m_FontSize));
    m_Application->environment()->saveSettingValue("ui_font_size", buf);
  }
  m_Renderer.reset(); // its GL objects go while the context is current
  imgui_terminate();
}

// ---- Scene -------------------------------------------------------------------

namespace {

// Registers renderer T when it can run here; it becomes the requested one
// when none is requested yet.
template <class T>
void registerBuiltInRenderer(std::map<std::string, View::t_RendererFactory> &registry, std::string &requested)
{
  if (!T::staticAvailable()) {
    return;
  }
  // requested refers to init()'s own copy of the name, so the first available type fills it in and
  // later ones find it taken.
  if (requested.empty()) {
    requested = T::staticName();
  }
  registry[T::staticName()] = [](const DynamicLinker &linker,
                                 LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> tree) {
    return std::unique_ptr<SceneRenderer>(new T(linker, tree));
  };
}

} // namespace

void View::init(std::string rendererName)
{
  // The "Default Renderer" joins the registry when the GL context offers what
  // it needs; the legacy renderer needs nothing beyond the dexel engine.  The
  // first available one is the default.
  registerBuiltInRenderer<ArrayCSGRenderer>(*m_RendererFactories, rendererName);
  registerBuiltInRenderer<DexelBufferRenderer>(*m_RendererFactories, rendererName);
  DynamicLinker *linker = m_Application != nullptr ? m_Application->pluginLoader() : nullptr;
  // Plug-in renderers join the list (replacing a built-in one of the same
  // name) but are never chosen by default.
  if (linker != nullptr) {
    for (const auto &p : linker->plugins()) {
      // Plug-ins of other kinds fail the cast and are skipped, as are renderer plug-ins that give
      // an empty factory.
      if (auto *r = dynamic_cast<IRendererPlugin *>(p.second)) {
        std::pair<std::string, t_RendererFactory> entry = r->rendererFactory();
        if (entry.second) {
          (*m_RendererFactories)[entry.first] = entry.second;
        }
      }
    }
  }
  auto it = m_RendererFactories->find(rendererName);
  // The factory needs the linker, so without a plug-in loader no renderer is created, even a
  // built-in one. The renderer starts on an empty tree; the real root comes later through
  // setCSGTree().
  if (it != m_RendererFactories->end() && linker != nullptr) {
    m_Renderer = it->second(*linker, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>(new CSGTree()));
  }
  if (!m_Renderer) {
    std::cerr << yellow
              << "[View] It seems that none of the availabe renderers are supported by your combination of "
                 "OS / GPU "
                 "hardware.       Please, contact the brivo team. "
              << gray << std::endl;
  }
  m_Trackball.rotation() = frontRotation();
}

std::vector<std::string> View::rendererNames() const
{
  std::vector<std::string> names;
  for (const auto &r : *m_RendererFactories) {
    names.push_back(r.first);
  }
  return names;
}

void View::setRenderer(const std::string &name)
{
  // An unknown name leaves the current renderer in place.
  auto it = m_RendererFactories->find(name);
  DynamicLinker *linker = m_Application != nullptr ? m_Application->pluginLoader() : nullptr;
  if (it == m_RendererFactories->end() || linker == nullptr) {
    return;
  }
  // The new renderer is built before the assignment releases the view's hold on the old one. It
  // knows neither window size nor scene, so both are handed over again below.
  m_Renderer = it->second(*linker, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>(new CSGTree()));
  m_Renderer->createViewport(m_WindowWidth, m_WindowHeight);
  m_Renderer->setScreenRes(m_WindowWidth, m_WindowHeight);
  preSceneChanged();
  if (m_Application != nullptr && !m_Application->m_Root.isNull()) {
    setCSGTree(m_Application->m_Root);
  }
}

void View::setCSGTree(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> root)
{
  m_SceneHasErrors = false;
  if (m_Renderer && !root.isNull()) {
    m_Renderer->setCSGTree(root);
  }
  onSceneChanged();
}

void View::onSceneChanged()
{
  if (!m_Renderer) {
    return;
  }
  m_Renderer->onSceneChanged();
  // The renderer's own errors are asked for first, then those of the tree. The boxes are
  // recomputed just for a scene without errors, so after a failed change they still describe the
  // last good one.
  if (m_Renderer->hasErrors(true)) {
    m_SceneHasErrors = true;
  } else {
    // The conditional yields a temporary pointer, which the const reference keeps alive to the end
    // of the block.
    const auto &root =
        m_Application != nullptr ? m_Application->m_Root : LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
    m_SceneHasErrors = !root.isNull() && root->hasErrors();
    if (!m_SceneHasErrors) {
      updateModelAndTightBoxes();
    }
  }
  auto *host =
      m_Application != nullptr ? dynamic_cast<BrivoScriptHost *>(m_Application->scriptHost().raw()) : nullptr;
  if (host == nullptr) {
    return;
  }
  for (size_t i = 0; i < host->m_BrushColors.size(); ++i) {
    const auto &c = host->m_BrushColors[i];
    m_Renderer->setBrushColor(int(i), c[0], c[1], c[2]);
  }
  // This second pass must follow the first: a colour supplied by the environment overrides the one
  // from the script. Brushes for which the environment returns false keep the script's colour.
  for (size_t i = 0; i < host->m_BrushColors.size(); ++i) {
    LibOrn::Math::Tuple<float, 3> c;
    if (m_Application->environment()->onGetBrushRenderingColor(int(i), &c)) {
      m_Renderer->setBrushColor(int(i), c[0], c[1], c[2]);
    }
  }
}

void View::updateModelAndTightBoxes()
{
  if (m_Renderer) {
    m_Renderer->updateModelAndTightBoxes(m_ProcessingBox, m_TightBox, m_ModelBox);
  }
}

void View::renderUpdateScene()
{
  if (m_Application == nullptr || m_Application->m_Root.isNull()) {
    return;
  }
  auto &root = m_Application->m_Root;
  if (m_Application->m_LastChangeSeen < m_Application->m_LastOutsideChange || root->hasToRefresh()) {
    m_SceneRefreshed = true;
    preSceneChanged();
    // The change mark is copied before the refresh runs. If m_LastOutsideChange moves on during
    // doRefresh(), it is again ahead of m_LastChangeSeen and the next frame refreshes once more.
    m_Application->m_LastChangeSeen = m_Application->m_LastOutsideChange;
    root->doRefresh();
    onSceneChanged();
  }
}

void View::resetTransforms()
{
  EnumerableSettings *settings = m_Application != nullptr ? m_Application->currentServiceSettings() : nullptr;
  if (settings == nullptr) {
    return;
  }
  auto x = settings->getSetting("bed_part_offset_x_mm");
  auto y = settings->getSetting("bed_part_offset_y_mm");
  // The offsets are reset together or not at all. The raw pointers are written as float, so both
  // settings must be backed by float variables.
  if (!x.isNull() && !y.isNull() && x->rawptr != nullptr && y->rawptr != nullptr) {
    *static_cast<float *>(x->rawptr) = 0.0f;
    *static_cast<float *>(y->rawptr) = 0.0f;
  }
}

// ---- Viewport and frame ---------------------------------------------------------

void View::createViewport(int w, int h)
{
  // The trackball gets its full setup here; the reshape() at the end just passes it the window
  // size.
  m_Trackball.init(unsigned(w), unsigned(h));
  orn_assert(m_Renderer != nullptr);
  m_Renderer->createViewport(w, h);
  reshape(unsigned(w), unsigned(h));
}

void View::reshape(unsigned w, unsigned h)
{
  imgui_Reshape(w, h);
  m_WindowWidth = int(w);
  m_WindowHeight = int(h);
  // A zero-sized window, as when minimised, is recorded but not passed on, so trackball and
  // renderer keep their last usable size.
  if (w > 0 && h > 0) {
    m_Trackball.setWindowSize(w, h);
    if (m_Renderer) {
      m_Renderer->setScreenRes(int(w), int(h));
    }
    relayout();
  }
}

void View::relayout()
{
  if (!m_Renderer) {
    return;
  }
  auto res = m_Renderer->getScreenRes();
  // Centres the renderer's image in the window: a 1000 pixel wide window with an 800 pixel wide
  // image gives an offset of 100. Picking subtracts the same offsets from the mouse position.
  m_ViewportOffsetX = (m_WindowWidth - res[0]) / 2;
  m_ViewportOffsetY = (m_WindowHeight - res[1]) / 2;
  m_Renderer->setViewportOffset(m_ViewportOffsetX, m_ViewportOffsetY);
}

void View::setLeftOverlap(int pixels)
{
  m_LeftOverlap = pixels;
  relayout();
}

void View::renderSetTheme()
{
  ImVec4 c = LibOrn::UIHelpers::StyleManager::get().getColor(m_SceneHasErrors ? "3dViewError" : "3dView",
                                                             "Background");
  // A theme colour with alpha 0 counts as not set and gives way to a built-in one, reddish grey
  // for errors and dark grey otherwise.
  if (c.w == 0.0f) {
    c = m_SceneHasErrors ? ImVec4(0.5f, 0.4f, 0.4f, 1.0f) : ImVec4(0.2f, 0.2f, 0.2f, 1.0f);
  }
  glClearColor(c.x, c.y, c.z, 0.0f);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void View::renderSetupView()
{
  // Needs a renderer; render() has already returned when there is none.
  auto res = m_Renderer->getScreenRes();
  glViewport(m_ViewportOffsetX, m_ViewportOffsetY, res[0], res[1]);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

void View::render()
{
  if (!m_Renderer) {
    return;
  }
  imgui_OnRender();
  m_Renderer->prepareViewport();
  m_Renderer->setViewportOffset(m_ViewportOffsetX, m_ViewportOffsetY);
  renderStep();
  // The refresh comes before the clear because it may change m_SceneHasErrors, which selects the
  // background colour and whether the model is drawn in this same frame.
  renderUpdateScene();
  renderSetTheme();
  renderSetupView();
  preRender();
  if (m_ShowROIs) {
    m_Renderer->renderROIs(getProjectionMatrix(), getViewMatrix());
  }
  if (!m_SceneHasErrors) {
    preRenderModel();
    std::function<void()> preFrame = [this]() { renderModel_preFrame(); };
    m_Renderer->renderScene(getProjectionMatrix(), getViewMatrix(), m_Opaque ? 1.0f : 0.6f, preFrame);
    postRenderModel();
    if (m_Application != nullptr && !m_Application->m_Root.isNull()) {
      m_Renderer->renderMagnets(getProjectionMatrix(), getViewMatrix(), m_Application->m_Root,
                                t_Matrix::identity());
    }
  }
  if (!m_DrawCallback.isNull()) {
    m_DrawCallback->draw();
  }
  // A script's request joins the keyboard's before the axis is drawn, so that the axis stays out
  // of both kinds of picture.
  if (m_TakeScreenshot) {
    m_ScreenshotRequested = true;
    m_TakeScreenshot = false;
  }
  if (m_ShowAxis && !m_ScreenshotRequested) {
    renderAxis();
  }
  ImGuiIO &io = ImGui::GetIO();
  std::string font = "Cousine-Regular.ttf";
  if (StaticLocalization::s_Localization != nullptr) {
    font = StaticLocalization::s_Localization->getLanguageFont("");
  }
  int index = imgui_font_index(font.c_str());
  // The index is checked against the loaded fonts, and the result is kept so that PopFont() runs
  // exactly when PushFont() did.
  bool pushed = index >= 0 && index < io.Fonts->Fonts.Size;
  if (pushed) {
    ImGui::PushFont(io.Fonts->Fonts[index]);
  }
  if (!m_SceneHasErrors && m_HoverHit && m_Opaque) {
    renderCircle();
  }
  postRender();
  if (pushed) {
    ImGui::PopFont();
  }
  // Taken before imgui_render() draws the interface, hence a picture without it; the variant with
  // the interface has to wait until after that call.
  if (m_ScreenshotRequested) {
    doTakeScreenshot(false);
    m_ScreenshotRequested = false;
  }
  if (m_ToggleRollRequested) {
    m_ToggleRollRequested = false;
    m_AllowRoll = !m_AllowRoll;
    m_Trackball.setAllowRoll(m_AllowRoll);
  }
  imgui_render();
  if (m_ScreenshotWithUIRequested) {
    doTakeScreenshot(true);
    m_ScreenshotWithUIRequested = false;
  }
}

void View::renderCircle()
{
  // The circle is shifted 0.1 mm along the surface normal: outwards and without depth test when it
  // goes on top, otherwise into the surface, where the depth test can hide it.
  const float offset = m_CircleOnTop ? 0.1f : -0.1f;
  if (m_CircleOnTop) {
    glDisable(GL_DEPTH_TEST);
  }
  v3f centre = m_HoverPoint + m_HoverNormal * offset;
  m_Renderer->renderCircle(getProjectionMatrix(), getViewMatrix(), centre, m_HoverNormal, m_CircleDiameter);
  // Switched on again in both cases, since later drawing expects the state set by
  // renderSetupView().
  glEnable(GL_DEPTH_TEST);
}

void View::renderAxis()
{
  t_Matrix p = zeroMatrix();
  // A fixed perspective with a 45 degree field of view (2.414 is 1 / tan 22.5°), aspect 1, near 1
  // and far 10: (10 + 1) / (1 - 10) = -1.222 and 2 * 10 * 1 / (1 - 10) = -2.222.
  p.at(0, 0) = p.at(1, 1) = 2.4142134f;
  p.at(2, 2) = -1.2222222f;
  p.at(2, 3) = -2.2222223f;
  p.at(3, 2) = -1.0f;
  t_Matrix v = getViewRotation().toMatrix();
  // The camera's own translation is left out. The axis sits 4 units ahead, between near and far,
  // so it turns with the camera but neither moves nor zooms.
  v.at(0, 3) = 0.0f;
  v.at(1, 3) = 0.0f;
  v.at(2, 3) = -4.0f;
  m_Renderer->renderAxis(p, v, LibOrn::Math::Tuple<int, 2>(m_ViewportOffsetX, m_ViewportOffsetY));
}

void View::renderGlobalTightProcessingBoxes()
{
  const t_Matrix p = getProjectionMatrix(), v = getViewMatrix();
  // Tight box blue, model box grey, processing box light red. Needs a renderer.
  m_Renderer->renderBBox(p, v, m_TightBox, v3f(0.2f, 0.2f, 1.0f));
  m_Renderer->renderBBox(p, v, m_ModelBox, v3f(0.47f, 0.47f, 0.47f));
  m_Renderer->renderBBox(p, v, m_ProcessingBox, v3f(1.0f, 0.47f, 0.47f));
}

void View::showCursor(bool show) const
{
  // Without a window there is no cursor to change, so the call does nothing.
  if (LibOrn::UIHelpers::SimpleUI::glfw_window != nullptr) {
    LibOrn::UIHelpers::SimpleUI::showCursor(show);
  }
}
