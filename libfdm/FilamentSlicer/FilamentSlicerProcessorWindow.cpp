// The filament job's window "Paths preview": the chosen previewer's frame,
// the time and filament figures, the warning, Save and Close.

#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"

#include "libservices/Environment.h"
#include "libservices/Localization.h"

#include "BrivoInterface/PluginKinds.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include "vorl/vorl.h"

#include <imgui.h>

#include <exception>
#include <iostream>

using LibOrn::UIHelpers::StyleManager;

namespace {

// Corners of the widget ImGui submitted last, so the call has to follow its button directly,
// before another item is drawn.
FilamentSlicerProcessor::t_Rect windowItemRect()
{
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return FilamentSlicerProcessor::t_Rect(LibOrn::Math::Tuple<float, 2>(a.x, a.y),
                                         LibOrn::Math::Tuple<float, 2>(b.x, b.y));
}

std::string notYetKnown()
{
  return "(" + tr("available after saving") + ")";
}

// Values with their units, largest first: a part is written once it or a
// larger one is not zero; the last part always.
std::string unitsText(const std::vector<std::pair<int64_t, const char *>> &parts)
{
  std::string text;
  bool started = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Once a part is written, the smaller ones follow even at zero: 1 h, 0 m, 5 s gives "1h 0m
    // 5s", while 0, 0, 5 gives "5s". The last part is forced, so all zeros give "0s" rather than
    // an empty text.
    started = started || parts[i].first != 0 || i + 1 == parts.size();
    if (started) {
      text += std::to_string(parts[i].first) + parts[i].second;
    }
  }
  return text;
}

} // namespace

// ---- Figures -------------------------------------------------------------------------------------

std::string FilamentSlicerProcessor::slicingTimeText(int64_t t)
{
  // Each remainder strips the larger units before the division: 3723004 ms gives 1, 2, 3 and 4,
  // written "1h 2m 3s 4ms".
  return unitsText(
      {{t / 3600000, "h "}, {(t % 3600000) / 60000, "m "}, {(t % 60000) / 1000, "s "}, {t % 1000, "ms"}});
}

std::string FilamentSlicerProcessor::printTimeText(float seconds)
{
  // A negative time means there is no figure yet; zero is a real value and prints as "0s".
  if (seconds < 0.0f) {
    return notYetKnown();
  }
  // The fraction is cut off, not rounded: 59.9 seconds shows as "59s".
  const int64_t T = int64_t(seconds);
  return unitsText({{T / 3600, "h "}, {(T % 3600) / 60, "m "}, {T % 60, "s"}});
}

std::string FilamentSlicerProcessor::lengthText(double mm)
{
  // Whole millimetres only: 1234.9 becomes 1234 and is written "1m 23cm 4mm".
  const int64_t L = int64_t(mm);
  return unitsText({{L / 1000, "m "}, {(L % 1000) / 10, "cm "}, {L % 10, "mm"}});
}

void FilamentSlicerProcessor::drawFigures()
{
  // The section starts open only for a job with exactly one extruder; with several it starts
  // folded, as the list gets longer.
  const bool open = ImGui::CollapsingHeader(tr("Time & Material Information").c_str(),
                                            m_UsedExtruders.size() == 1 ? ImGuiTreeNodeFlags_DefaultOpen : 0);
  if (!open) {
    return;
  }
  ImGui::Indent();
  ImGui::Text("%s", (tr("Slicing time") + ": " + slicingTimeText(m_SlicingTime_ms)).c_str());
  ImGui::Text("%s", (tr("Print time") + ": " + printTimeText(m_PrintTime_sec)).c_str());
  double total = 0.0;
  for (int e : m_UsedExtruders) {
    // The sign test comes before the cast, since a negative index would turn into a huge size_t.
    // An extruder without a recorded length adds nothing to the total.
    total += e >= 0 && size_t(e) < m_FilamentLengths.size() ? m_FilamentLengths[size_t(e)] : 0.0;
  }
  // Decided by the list and not by the total, so a recorded length of zero shows as "0mm" and not
  // as unknown.
  const bool known = !m_FilamentLengths.empty();
  ImGui::Text("%s", (tr("Filament length") + ": " + (known ? lengthText(total) : notYetKnown())).c_str());
  if (m_UsedExtruders.size() > 1) {
    ImGui::Indent();
    for (int e : m_UsedExtruders) {
      const bool has = e >= 0 && size_t(e) < m_FilamentLengths.size();
      ImGui::Text("%s", (tr("Extruder") + " " + std::to_string(e) + ": " +
                         (has ? lengthText(m_FilamentLengths[size_t(e)]) : notYetKnown()))
                            .c_str());
    }
    ImGui::Unindent();
  }
  ImGui::Unindent();
}

// ---- Preview -------------------------------------------------------------------------------------

void FilamentSlicerProcessor::makePreviewers()
{
  // Set before any plug-in is asked, so gui() does not run this again on the next frame even when
  // no previewer comes out of it.
  m_PreviewersMade = true;
  // The preview starts at the bottom of the first slice; without a plan, or with an empty one, the
  // lower z of the processing box stands in.
  const float zOffset = m_SlicingPlan != nullptr && !m_SlicingPlan->m_Slices.empty()
                            ? float(m_SlicingPlan->m_Slices.front().bottom)
                            : m_ProcessingBox.mins[2];
  // The program's own previewer ("Default") comes first, then the plug-ins'.
  for (BrivoInterface::IPathPreviewerPlugin *plugin : m_FilamentSlicer->m_PathPreviewerPlugins) {
    if (plugin == nullptr) {
      continue;
    }
    // A previewer that cannot preview this job is left out of the list; the
    // others stay.
    try {
      std::unique_ptr<BrivoInterface::IPathPreviewer> p = plugin->createPathPreviewer(
          m_Layers, m_SupportStructure, m_FilamentSlicer, m_ProcessingBox, zOffset);
      // A null result means the plug-in offers nothing for this job. Otherwise the list takes
      // ownership, paired with the name that the combo box shows.
      if (p != nullptr) {
        m_Previewers.emplace_back(plugin->name(), std::move(p));
      }
    } catch (const LibOrn::Errors::Fatal &e) {
      std::cerr << LibOrn::CppHelpers::Console::yellow << "previewer plug-in '" << plugin->name()
                << "': " << e.message() << LibOrn::CppHelpers::Console::gray << std::endl;
    } catch (const std::exception &e) {
      std::cerr << LibOrn::CppHelpers::Console::yellow << "previewer plug-in '" << plugin->name()
                << "': " << e.what() << LibOrn::CppHelpers::Console::gray << std::endl;
    }
  }
}

void FilamentSlicerProcessor::drawPreview()
{
  vorl::requireContext();
  ServiceHost *app = m_FilamentSlicer->m_Application;
  // The choice is drawn only when there is more than one previewer to choose from.
  if (m_Previewers.size() > 1) {
    ImGui::Separator();
    if (ImGui::BeginCombo(tr("Preview method").c_str(),
                          m_Previewers[size_t(m_CurrentPreviewer)].first.c_str())) {
      for (size_t i = 0; i < m_Previewers.size(); ++i) {
        const bool current = int(i) == m_CurrentPreviewer;
        if (ImGui::Selectable(m_Previewers[i].first.c_str(), current)) {
          m_CurrentPreviewer = int(i);
        }
        if (current) {
          ImGui::SetItemDefaultFocus();
        }
      }
      ImGui::EndCombo();
    }
    ImGui::Separator();
  }
  // Looked up after the combo box, so a new choice is already used in this frame.
  BrivoInterface::IPathPreviewer &previewer = *m_Previewers.at(size_t(m_CurrentPreviewer)).second;
  GLint vp[4] = {0, 0, 0, 0};
  // OpenGL returns x, y, width and height, with y measured from the bottom edge.
  glGetIntegerv(GL_VIEWPORT, vp);
  const ServiceHost::t_ViewCamera view = app->viewCamera();
  previewer.createViewport(LibOrn::Math::Tuple<int, 2>(vp[0], vp[1]),
                           LibOrn::Math::Tuple<int, 2>(vp[2], vp[3]));
  previewer.renderPreview(view.projection, view.view, view.mouseDown, view.clippingDrag);
  previewer.gui();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const int mx = int(mouse.x), my = int(mouse.y);
  // ImGui counts the mouse row from the top, so it is flipped: in a viewport 600 high starting at
  // 0, row 100 becomes 500.
  const int y = vp[3] - my; // rows counted upwards
  // Tooltips are left out while the mouse is over any ImGui window or outside the viewport. The
  // position handed on is relative to the viewport's lower left corner.
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) && mx >= vp[0] && mx < vp[0] + vp[2] &&
      y >= vp[1] && y < vp[1] + vp[3]) {
    previewer.renderToolTips(LibOrn::Math::Tuple<int, 2>(mx - vp[0], y - vp[1]));
  }
}

// ---- Saving ------------------------------------------------------------------------------------------

std::string FilamentSlicerProcessor::saveProposal() const
{
  const std::string extension = m_FilamentSlicer->getFileExtension();
  ServiceHost *app = m_FilamentSlicer->m_Application;
  // The folder of the last save from this window wins over the application's output folder.
  std::string folder = m_FilamentSlicer->m_LastSaveFolder;
  if (folder.empty()) {
    // Before any save: beside the model (a script's folder holds the
    // outputs of its service runs; a bare name's is the working folder).
    folder = app != nullptr ? app->outputFolder() : Environment::folderOf(std::string());
  }
  return folder + "/" + (app != nullptr ? app->outputName() : std::string()) + "." + extension;
}

void FilamentSlicerProcessor::saveFromWindow()
{
  ServiceHost *app = m_FilamentSlicer->m_Application;
  const std::string extension = m_FilamentSlicer->getFileExtension();
  const std::string proposal = saveProposal();
  std::string chosen;
  if (app != nullptr) {
    // The extension "DIR" marks output that is a folder, so a folder is asked for, starting where
    // the proposal lies; otherwise the file dialog filters by the extension.
    chosen = extension == "DIR"
                 ? app->selectFolderDialog(tr("Save into folder"), Environment::folderOf(proposal))
                 : app->saveFileDialog(tr("Save"), proposal, {"*." + extension});
  }
  // Without an application no dialog ran and the path is empty too, so that case ends here as
  // well, with path and state unchanged.
  if (chosen.empty()) {
    return; // cancelled: Save and Close stay
  }
  // A path that is not empty makes gui() stop drawing Save, and e_Saving makes it call stepSave()
  // on later frames. Both are set before save() so that nothing here overwrites the state
  // afterwards.
  m_OutputPath = chosen;
  m_FilamentSlicer->m_LastSaveFolder = extension == "DIR" ? chosen : Environment::folderOf(chosen);
  m_State = e_Saving;
  save();
}

// ---- The window -------------------------------------------------------------------------------------------

bool FilamentSlicerProcessor::gui()
{
  // Returns true while the window stays up and false once it is closed or cannot be shown. The two
  // styles pushed here have to be popped on every way out.
  StyleManager &styles = StyleManager::get();
  styles.push("main");
  styles.push("runningService");
  orn_assert(m_Done);
  // Each frame advances a running save by one step. This stands before the test for a view, so
  // saving goes on when no window can be drawn.
  if (m_State == e_Saving && stepSave()) {
    finish();
  }
  ServiceHost *app = m_FilamentSlicer->m_Application;
  // Close empties the layers, so a later call also ends here.
  if (m_Layers.empty() || app == nullptr || !app->hasView()) {
    styles.pop();
    styles.pop();
    return false;
  }
  if (!m_PreviewersMade) {
    makePreviewers();
  }
  const float line = ImGui::GetTextLineHeight();
  ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  // Placed on the first drawn frame only, so the user can move it afterwards. The pivot centres it
  // on a third of the width: 1200 pixels put its middle at 400.
  if (!m_WindowPlaced) {
    ImGui::SetNextWindowPos(ImVec2(float(app->viewCamera().windowWidth) / 3.0f, 5.0f * line),
                            ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    m_WindowPlaced = true;
  }
  ImGui::Begin(tr("Paths preview").c_str(), nullptr, ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Refilled on each drawn frame, so a button that is not drawn has no rectangle left over.
  m_WindowRects.clear();
  app->showCursor(true);
  // A fixed width for the sliders: a window fitted to its contents cannot
  // also give them a share of its width.
  ImGui::PushItemWidth(15.0f * line);
  drawPreview();
  ImGui::PopItemWidth();
  ImGui::Separator();
  drawFigures();
  ImGui::Separator();
  if (!m_Warning.empty()) {
    if (ImGui::CollapsingHeader(tr("Warning").c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
      ImGui::TextWrapped("%s", m_Warning.c_str());
    }
    ImGui::Separator();
  }
  if (m_OutputPath.empty()) {
    orn_assert(m_State == e_DelayingSaving);
    const bool save = ImGui::Button(tr("Save").c_str());
    m_WindowRects["Save"] = windowItemRect();
    // This may change the state, and the test below for Close or the progress bar then sees the
    // new one in the same frame.
    if (save) {
      saveFromWindow();
    }
    ImGui::SameLine();
  }
  if (m_State == e_Idle || m_State == e_DelayingSaving) {
    styles.push("buttonErase");
    const bool close = ImGui::Button(tr("Close").c_str());
    m_WindowRects["Close"] = windowItemRect();
    styles.pop();
    if (close) {
      // The previewers were created from the layers, so they go first and the layers last.
      m_MachineCodeWriter.reset();
      m_Previewers.clear();
      m_Layers.clear();
      // The early return has to end the window and pop both styles itself.
      ImGui::End();
      styles.pop();
      styles.pop();
      return false;
    }
  } else if (m_State == e_Saving && (m_MachineCodeWriter != nullptr || !m_GCodeWriter.isNull())) {
    float progress = 0.0f;
    if (m_MachineCodeWriter != nullptr) {
      progress = m_MachineCodeWriter->progress();
    } else if (m_Layers.size() > 1) {
      // Layer 50 of 101 gives 0.5. With a single layer the divisor would be zero, so progress
      // stays at 0.
      progress = float(m_GCodeWriter->writingLayer()) / float(m_Layers.size() - 1);
    }
    ImGui::ProgressBar(progress, ImVec2(-1.0f, 0.0f), tr("saving").c_str());
  }
  ImGui::End();
  styles.pop();
  styles.pop();
  return true;
}
