// The application as its services see it: the view's camera and pictures,
// the script host's choices and the dialogs, behind ServiceHost.

#include "brivo/Application.h"

#include "brivo/BrivoScriptHost.h"
#include "brivo/FileDialogs.h"
#include "brivo/View.h"
#include "brivo/ViewUI.h"

#include "vorl/vorl.h"

#include <imgui.h>

// Without a view the camera keeps its default values, so a caller needs no null test of its own.
Application::t_ViewCamera Application::viewCamera() const
{
  t_ViewCamera camera;
  vorl::requireContext(); // the view comes up with the window
  if (m_View.isNull()) {
    return camera; // identity matrices
  }
  const View &view = *m_View;
  camera.view = view.getViewMatrix();
  camera.projection = view.getProjectionMatrix();
  camera.zNearFar = view.getZNearFar();
  camera.mouseDown = view.m_MouseDown;
  // The clipping drag exists only in a ViewUI; for a plain View the field keeps its default.
  if (const ViewUI *ui = dynamic_cast<const ViewUI *>(&view)) {
    camera.clippingDrag = ui->m_ClipDragging;
  }
  camera.windowWidth = view.m_WindowWidth;
  camera.windowHeight = view.m_WindowHeight;
  return camera;
}

bool Application::sceneBoxEmpty() const
{
  // No view counts as an empty box; the test comes first because the right side dereferences
  // m_View.
  return m_View.isNull() || m_View->m_TightBox.isEmpty();
}

std::shared_ptr<Application::t_RGBImage> Application::previewImage(unsigned width, unsigned height)
{
  vorl::requireContext(); // the view comes up with the window
  return m_View.isNull() ? nullptr : m_View->getPreview(width, height);
}

void Application::showCursor(bool show)
{
  if (!m_View.isNull()) {
    m_View->showCursor(show);
  }
}

float Application::viewButtonSize() const
{
  // ImGui reads the line height from its current context, so both the view and the context are
  // tested first. A line height of 16 gives a button of 24.
  return m_View.isNull() || ImGui::GetCurrentContext() == nullptr ? 0.0f : 1.5f * ImGui::GetTextLineHeight();
}

const float *Application::mixingRatioColors() const
{
  // The pointer returned below points into the view itself: 15 floats, r, g, b for each of five
  // colours, usable only while that view lives. The sizeof is not evaluated, so a null ui does no
  // harm there.
  const ViewUI *ui = m_View.isNull() ? nullptr : dynamic_cast<const ViewUI *>(m_View.raw());
  static_assert(sizeof(ui->m_RatioColors) == 15 * sizeof(float), "five packed RGB colours");
  return ui == nullptr ? nullptr : &ui->m_RatioColors[0][0];
}

bool Application::allowIoOs() const
{
  return !m_ScriptHost.isNull() && m_ScriptHost->m_AllowIoOs;
}

LibOrn::Math::Tuple<float, 3> Application::brushColor(int brush) const
{
  // The cast of a null host gives null, so a missing host and one of another type both end at the
  // built-in colour. So does an index outside the table, such as -1, or 256 in a table of 256.
  const auto *host = dynamic_cast<const BrivoScriptHost *>(m_ScriptHost.raw());
  if (host != nullptr && brush >= 0 && size_t(brush) < host->m_BrushColors.size()) {
    return host->m_BrushColors[size_t(brush)];
  }
  return BrivoScriptHost::defaultColor(brush);
}

namespace {

// The pointers borrow the characters of `patterns`: the strings must outlive the result and stay
// unchanged while it is used.
std::vector<const char *> patternPointers(const std::vector<std::string> &patterns)
{
  std::vector<const char *> filters;
  for (const std::string &p : patterns) {
    filters.push_back(p.c_str());
  }
  return filters;
}

} // namespace

std::string Application::openFileDialog(const std::string &title, const std::string &path,
                                        const std::vector<std::string> &patterns)
{
  // The temporary pointer list lives until the end of this full expression, so it covers the whole
  // call.
  return fileDialogs().openFile(title, path, patternPointers(patterns), false);
}

std::string Application::saveFileDialog(const std::string &title, const std::string &path,
                                        const std::vector<std::string> &patterns, const t_NameCheck &check)
{
  return fileDialogs().saveFile(title, path, patternPointers(patterns), check);
}

std::string Application::selectFolderDialog(const std::string &title, const std::string &start)
{
  return fileDialogs().selectFolder(title, start);
}

bool Application::replaceStackDialog(const std::string &path)
{
  // The leading :: picks the free function; without it this method would call itself without end.
  return ::replaceStackDialog(path);
}
