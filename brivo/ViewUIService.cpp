// Running a service from the interface: the selector, the header with the
// run button, the output proposal and the dialogs, the start of the job, its
// stepping within 50 ms of every frame, its progress and error windows, and
// the hand-over of a finished job to its own window.

#include "brivo/ViewUI.h"

#include "brivo/Application.h"
#include "brivo/FileDialogs.h"
#include "libservices/ApplicationService.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <cfloat>
#include <exception>
#include <iostream>

using LibOrn::UIHelpers::StyleManager;

namespace {

bool endsWith(const std::string &text, const std::string &tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Width of a button from its label's byte length, in text line heights (as
// wide as the label is long in characters, with room to spare).
float labelWidth(const std::string &text)
{
  return float(text.size()) * ImGui::GetTextLineHeight();
}

void centreNextWindow()
{
  const ImGuiIO &io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
}

} // namespace

// ---- Dialogs ------------------------------------------------------------------------------

std::string ViewUI::raiseLoadDialogCallback(std::string defaultPath, std::vector<const char *> filters,
                                            bool multiple)
{
  return m_DialogCallback != nullptr ? m_DialogCallback->loadDialog(defaultPath, filters, multiple)
                                     : std::string();
}

std::string ViewUI::raiseSaveDialogCallback(std::string defaultPath, std::vector<const char *> filters)
{
  return m_DialogCallback != nullptr ? m_DialogCallback->saveDialog(defaultPath, filters) : std::string();
}

std::string ViewUI::raiseFolderDialogCallback(std::string defaultPath)
{
  return m_DialogCallback != nullptr ? m_DialogCallback->folderDialog(defaultPath) : std::string();
}

bool ViewUI::raiseReplaceDialogCallback(std::string path)
{
  return m_DialogCallback != nullptr && m_DialogCallback->replaceDialog(path);
}

// ---- The selected service ----------------------------------------------------------------

ApplicationService *ViewUI::serviceAsApplicationService() const
{
  if (m_Application == nullptr) {
    return nullptr;
  }
  auto it = m_Application->m_Services.find(m_Application->m_CurrentService);
  return it == m_Application->m_Services.end() || it->second.isNull() ? nullptr : it->second.raw();
}

EnumerableSettings *ViewUI::serviceAsEnumerableSettings() const
{
  return serviceAsApplicationService();
}

bool ViewUI::serviceHasCustomGUI() const
{
  ApplicationService *s = serviceAsApplicationService();
  return s != nullptr && s->hasCustomGUI();
}

void ViewUI::serviceCustomGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel)
{
  if (ApplicationService *s = serviceAsApplicationService()) {
    s->customGUI(run, showAdvanced, hideAdvanced, advancedLabel);
  }
}

void ViewUI::serviceSaveSettings()
{
  if (ApplicationService *s = serviceAsApplicationService()) {
    s->saveApplicationSettings();
  }
}

// ---- Selector and header -------------------------------------------------------------------

void ViewUI::guiServiceSelector()
{
  if (m_Application == nullptr) {
    return;
  }
  std::vector<std::string> names, labels;
  int index = -1;
  for (const auto &s : m_Application->m_Services) {
    if (s.first == m_Application->m_CurrentService) {
      index = int(names.size());
    }
    names.push_back(s.first);
    labels.push_back(s.second->getShortName());
  }
  ApplicationService *selected = serviceAsApplicationService();
  const std::string description = selected != nullptr ? selected->getDescription() : std::string();
  if (m_Tooltip.Combo(tr("Service"), "##service", description, &index, labels,
                      float(int(15.0f * ImGui::GetTextLineHeight())), false)) {
    if (index >= 0 && size_t(index) < names.size() &&
        !m_Application->getServiceByName(names[size_t(index)]).isNull()) {
      m_Application->m_CurrentService = names[size_t(index)];
    }
    m_RelayoutPanel = true;
  }
}

void ViewUI::imguiServiceHeader(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel)
{
  const bool busy = !m_Processor.isNull();
  if (busy) {
    StyleManager::get().push("disabled");
  }
  run = false;
  showAdvanced = false;
  hideAdvanced = false;
  advancedLabel = "Advanced";
  if (serviceHasCustomGUI()) {
    serviceCustomGUI(run, showAdvanced, hideAdvanced, advancedLabel);
  } else {
    const float lh = ImGui::GetTextLineHeight();
    const ImVec2 size(12.0f * lh, 2.5f * lh);
    const bool errors = m_Renderer && m_Renderer->hasErrors(false);
    StyleManager::get().push("buttonSubmit");
    if (errors) {
      StyleManager::get().push("buttonDisabled");
    }
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() / 2.0f - size.x / 2.0f);
    const bool clicked = ImGui::Button(tr("Click to run").c_str(), size);
    m_RunButtonMin = ImGui::GetItemRectMin();
    m_RunButtonMax = ImGui::GetItemRectMax();
    run = clicked && !busy && !errors;
    if (errors) {
      StyleManager::get().pop();
    }
    StyleManager::get().pop();
  }
  if (busy) {
    StyleManager::get().pop();
  }
}

// ---- Run request -------------------------------------------------------------------------------

ViewUI::t_OutputProposal ViewUI::outputProposal() const
{
  t_OutputProposal p;
  ApplicationService *service = serviceAsApplicationService();
  if (service == nullptr || m_Application == nullptr) {
    return p;
  }
  const std::string &name = m_Application->m_CurrentService;
  // The filament service reports the extension of the machine-code writer
  // the user chose (G-code, or a machine-code plug-in's).
  p.extension = service->getFileExtension();
  // The folder chosen last for this service, else beside the model (for
  // a folder output, the folder the service proposes there).
  auto f = m_LastOutputFolders.find(name);
  const bool chosen = f != m_LastOutputFolders.end() && !f->second.empty();
  if (p.extension == "DIR") {
    p.path = chosen ? f->second : service->proposedOutputFolder();
    return p;
  }
  const std::string folder = chosen ? f->second : m_Application->outputFolder();
  p.filters = service->outputFilters();
  // Always with the extension: a mesh exported from bracket.stl is never
  // proposed in the place of bracket.stl itself.
  p.path = folder + "/" + m_Application->outputName() + "." + p.extension;
  return p;
}

std::vector<const char *> ViewUI::filterPointers(const t_OutputProposal &proposal)
{
  std::vector<const char *> pointers;
  for (const std::string &f : proposal.filters) {
    pointers.push_back(f.c_str());
  }
  return pointers;
}

void ViewUI::requestRun()
{
  if (!m_Processor.isNull() || m_Application == nullptr || serviceAsApplicationService() == nullptr) {
    return;
  }
  const std::string name = m_Application->m_CurrentService;
  std::string output;
  if (m_SaveAfterService && serviceAsApplicationService()->savesWhenDone()) {
    runService(name, output); // the job asks for its output once it is done
    return;
  }
  const t_OutputProposal proposal = outputProposal();
  if (proposal.extension == "DIR") {
    // The folder dialog cannot know what the run replaces in the folder:
    // an earlier stack there is replaced only once the user said so.
    output = serviceAsApplicationService()->chooseOutputFolder(
        proposal.path, [this](const std::string &start) { return raiseFolderDialogCallback(start); },
        [this](const std::string &earlier) { return raiseReplaceDialogCallback(earlier); });
  } else {
    output = raiseSaveDialogCallback(proposal.path, filterPointers(proposal));
    if (!m_Application->m_Root.isNull()) {
      m_Application->m_Root->hasToRefresh(); // records the script files' times as they are now
    }
  }
  if (output.empty()) {
    return; // cancelled, or no dialog provider
  }
  // The dialog asks before it gives the name of a file that exists, but a
  // name given without the extension is written with it: when a file of
  // that full name exists, the dialog comes again proposing it, so that it
  // asks about that file.
  while (proposal.extension != "DIR" && !endsWith(output, "." + proposal.extension)) {
    const std::string full = output + "." + proposal.extension;
    if (LibOrn::System::File::kindOf(full.c_str()) == LibOrn::System::File::e_Missing) {
      output = full;
    } else {
      output = raiseSaveDialogCallback(full, filterPointers(proposal));
      if (output.empty()) {
        return; // cancelled: the file stays
      }
    }
  }
  // A file's folder, for the next file named after the model; a folder
  // output's folder itself, so that the next run proposes it again (and
  // asks before it replaces what this run writes there).
  const bool hasFolder = output.find_first_of("/\\") != std::string::npos;
  m_LastOutputFolders[name] = proposal.extension == "DIR" ? output
                              : hasFolder                 ? LibOrn::StlHelpers::extractPath(output)
                                                          : std::string();
  runService(name, output);
}

// ---- Start ----------------------------------------------------------------------------------------

void ViewUI::runService(std::string service, std::string output)
{
  if (m_Application == nullptr) {
    return;
  }
  Application::AutoPtr<ApplicationService> s = m_Application->getServiceByName(service);
  if (s.isNull()) {
    return;
  }
  closeEditingContext();
  m_JobError.clear();
  std::string failure;
  try {
    m_Processor = s->start(Application::DHAutoPtr<CSGTree>(m_Application->m_Root), output);
  } catch (const std::string &text) {
    failure = text;
  } catch (const LibOrn::Errors::Fatal &e) {
    failure = e.message();
  } catch (const std::exception &e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    m_Processor = t_Job();
    std::cerr << LibOrn::CppHelpers::Console::red << failure << LibOrn::CppHelpers::Console::gray
              << std::endl;
    showMessage("Processing error", failure);
  }
}

// ---- Stepping -------------------------------------------------------------------------------------

void ViewUI::stepService()
{
  if (m_Processor.isNull()) {
    // No output is under way: what the prompt made for one that did not
    // land (a job cancelled or failed, a file not saved) goes.
    removeEmptyPromptFolders();
    return;
  }
  if (!m_JobError.empty() || m_Processor->error()) {
    renderErrorWindow();
    return;
  }
  // One step at least; then more while the 50 ms budget of the frame lasts
  // (a single step may exceed it).  An error a step raises (rather than
  // reports) fails the job: it is shown, the program goes on.
  LibOrn::System::Time::Timeout budget(50);
  try {
    while (!m_Processor->error() && !m_Processor->done()) {
      m_Processor->step();
      if (budget.expired()) {
        break;
      }
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    m_JobError = e.message();
  } catch (const std::exception &e) {
    m_JobError = e.what();
  } catch (const std::string &text) {
    m_JobError = text;
  }
}

bool ViewUI::closableTextWindow(const std::string &title, const std::string &text)
{
  const std::string t = tr(title);
  ImGui::SetNextWindowSize(ImVec2(labelWidth(t), 0.0f));
  centreNextWindow();
  StyleManager::get().push("main");
  ImGui::Begin((t + "##" + title).c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
  ImGui::TextWrapped("%s", text.c_str());
  const std::string close = tr("Close");
  const float w = labelWidth(close);
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - w) / 2.0f);
  StyleManager::get().push("buttonErase");
  const bool clicked = ImGui::Button(close.c_str(), ImVec2(w, 0.0f));
  StyleManager::get().pop();
  StyleManager::get().pop();
  ImGui::End();
  return clicked;
}

bool ViewUI::beginMessagePopup(const std::string &title, float widthLines, const std::string &text)
{
  ImGui::SetNextWindowSize(ImVec2(widthLines * ImGui::GetTextLineHeight(), 0.0f));
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    return false;
  }
  ImGui::TextWrapped("%s", text.c_str());
  return true;
}

bool ViewUI::popupOkButton(const char *id)
{
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 2.0f * ImGui::GetTextLineHeight()) / 2.0f);
  StyleManager::get().push("buttonSubmit");
  const bool clicked = ImGui::Button(id);
  StyleManager::get().pop();
  return clicked;
}

void ViewUI::renderErrorWindow()
{
  const std::string text = !m_JobError.empty() ? m_JobError : m_Processor->errorString();
  if (closableTextWindow("Processing error", text)) {
    m_Processor = t_Job();
    m_JobError.clear();
  }
}

void ViewUI::renderMessageWindow()
{
  if (m_MessageText && !m_Message.empty()) {
    m_Message = m_MessageText();
  }
  if (!m_Message.empty() && closableTextWindow(m_MessageTitle, m_Message)) {
    m_Message.clear();
    m_MessageText = nullptr;
  }
}

void ViewUI::renderProgressWindow()
{
  if (m_Processor.isNull() || m_Processor->done() || m_Processor->error() || !m_JobError.empty()) {
    return;
  }
  const float lh = ImGui::GetTextLineHeight();
  ImGui::SetNextWindowSize(ImVec2(20.0f * lh, 0.0f));
  centreNextWindow();
  StyleManager::get().push("runningService");
  ImGui::Begin((tr("Progress") + "##Progress").c_str());
  const int total = m_Processor->numProcessingSteps();
  const int current = m_Processor->currentProcessingStep();
  const std::string overlay = tr(m_Processor->currentProcessStepDescription()) + " (" + tr("step") + " " +
                              std::to_string(current + 1) + "/" + std::to_string(total) + ")";
  ImGui::ProgressBar(total > 0 ? float(current) / float(total) : 0.0f, ImVec2(-1.0f, 0.0f), overlay.c_str());
  ImGui::ProgressBar(float(m_Processor->currentProcessStepProgress()), ImVec2(-FLT_MIN, 0.0f), "");
  const std::string cancel = tr("Cancel");
  const float w = labelWidth(cancel);
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - w) / 2.0f);
  StyleManager::get().push("buttonErase");
  if (ImGui::Button((" " + cancel + " ").c_str(), ImVec2(w, 0.0f))) {
    m_Processor->onUserCancel();
    m_Processor = t_Job();
  }
  StyleManager::get().pop();
  ImGui::End();
  StyleManager::get().pop();
}

bool ViewUI::renderServiceGUI()
{
  if (m_Processor.isNull() || !m_Processor->done()) {
    return false;
  }
  if (m_Processor->error() || !m_JobError.empty()) {
    return false;
  }
  StyleManager::get().push("rightPanel");
  bool keep = false;
  try {
    keep = m_Processor->gui();
  } catch (const LibOrn::Errors::Fatal &e) {
    m_JobError = e.message();
    keep = true;
  } catch (const std::exception &e) {
    m_JobError = e.what();
    keep = true;
  }
  StyleManager::get().pop();
  if (!keep) {
    m_Processor = t_Job();
  }
  return true;
}

void ViewUI::dropJob()
{
  if (m_Processor.isNull()) {
    return;
  }
  if (!m_Processor->done() && !m_Processor->error() && m_JobError.empty()) {
    try {
      m_Processor->onUserCancel();
    } catch (const std::exception &) {
      // cancelling is best effort: the job is dropped all the same
    } catch (const LibOrn::Errors::Fatal &) {
    }
  }
  m_Processor = t_Job();
  m_JobError.clear();
}
