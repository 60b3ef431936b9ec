// The simple settings window of the filament service.

#include "libfdm/FilamentSlicer/FilamentSlicerSimpleWindow.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"

#include "libservices/Environment.h"
#include "libservices/Localization.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/TemporaryOutputs.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::UIHelpers::StyleManager;

namespace {

// Keeps the rectangle of the widget drawn last under `name`.
template <class T> void record(T &service, const std::string &name)
{
  // ImGui reports the rectangle of the item submitted last, so this has to run directly after the
  // widget, before another item is drawn. The four numbers are left, top, right and bottom.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  service.m_SimpleWindowItems[name] = LibOrn::Math::Tuple<float, 4>(a.x, a.y, b.x, b.y);
}

// The translation of a caption key ("Load#MaterialGUI"); without one, the
// key up to its "#".
std::string caption(const std::string &key)
{
  const std::string t = tr(key);
  // A key without "#" makes find return npos, and substr then gives the whole key.
  // "Load#MaterialGUI" without a translation becomes "Load".
  return t != key ? t : key.substr(0, key.find('#'));
}

// The translation of a help key, or `fallback` when the key has none.
std::string help(const std::string &key, const std::string &fallback)
{
  const std::string t = tr(key);
  return t != key ? t : fallback;
}

// `text` (one "%s" in it) saying `value`, translated or as written.
std::string say(const std::string &text, const std::string &value, bool translated)
{
  std::string said = translated ? tr(text) : text;
  // Just the first "%s" is replaced, and a text without one comes back unchanged, so callers with
  // nothing to insert pass an empty value. "Extension '%s' not supported." with "txt" gives
  // "Extension 'txt' not supported."
  const size_t at = said.find("%s");
  return at == std::string::npos ? said : said.replace(at, 2, value);
}

} // namespace

template <class T> const char *const FdmUI<T>::c_Separator = "-------------------";
// Static because customGUI builds a new FdmUI for each frame: a member would forget the failure
// before the next frame could show it.
template <class T> bool FdmUI<T>::s_PrinterProfileError = false;

template <class T> std::vector<std::string> FdmUI<T>::printerEntries() const
{
  std::vector<std::string> entries;
  auto printer = m_Service->getSetting("printer");
  if (printer.isNull()) {
    return entries;
  }
  const std::vector<std::string> &choices = printer->selections;
  for (const std::string &recent : m_Service->m_LastUsedPrinters) {
    // A recent name is taken once, and only while it is still among the choices. With choices A,
    // B, C, D and recent names C, X, C the result is C, the separator, A, B, D.
    if (std::find(choices.begin(), choices.end(), recent) != choices.end() &&
        std::find(entries.begin(), entries.end(), recent) == entries.end()) {
      entries.push_back(recent);
    }
  }
  // Counted before the separator is appended, so the search below covers the recent names alone.
  // When there are none, the range is empty and all choices are copied in order.
  const size_t recent = entries.size();
  if (recent > 0) {
    entries.push_back(c_Separator);
  }
  for (const std::string &c : choices) {
    if (std::find(entries.begin(), entries.begin() + long(recent), c) == entries.begin() + long(recent)) {
      entries.push_back(c);
    }
  }
  return entries;
}

template <class T> bool FdmUI<T>::pickPrinter(int index)
{
  auto printer = m_Service->getSetting("printer");
  if (printer.isNull() || index < 0 || size_t(index) >= printer->selections.size()) {
    return false;
  }
  // A copy, not a reference: on_change can alter the list before it throws, and the catch below
  // puts this state back. The index written to the setting is not put back here.
  const std::vector<std::string> recent = m_Service->m_LastUsedPrinters;
  *static_cast<int *>(printer->rawptr) = index;
  s_PrinterProfileError = false;
  // This runs between ImGui begin and end calls. A Fatal passing through would leave the groups
  // and pushed styles of the frame unbalanced, so it is turned into a flag and a false result.
  try {
    if (printer->on_change != nullptr) {
      printer->on_change(printer->on_change_data);
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    s_PrinterProfileError = true;
    m_Service->m_LastUsedPrinters = recent;
    std::cerr << red << e.message() << gray << std::endl;
    return false;
  }
  return true;
}

template <class T>
void FdmUI<T>::pickPrinterEntry(const std::vector<std::string> &entries, int picked, bool &showAdvanced,
                                bool &hideAdvanced)
{
  auto printer = m_Service->getSetting("printer");
  if (printer.isNull() || picked < 0 || size_t(picked) >= entries.size()) {
    return;
  }
  // The separator stands for the first entry, the most recent printer.
  const std::string &name = entries[entries[size_t(picked)] == c_Separator ? 0 : size_t(picked)];
  const std::vector<std::string> &choices = printer->selections;
  // A name no longer among the choices gives an index equal to their number, which pickPrinter
  // refuses. The result is not looked at: the test below runs after a failed pick too.
  pickPrinter(int(std::find(choices.begin(), choices.end(), name) - choices.begin()));
  // Both values are read after the pick, so they include whatever the printer's on_change did to
  // the profiles and the selection.
  if (m_Service->m_SelectedProfile == int(m_Service->m_Profiles.size())) {
    showAdvanced = true;
  } else {
    hideAdvanced = true;
  }
}

template <class T> void FdmUI<T>::pickProfile(int profile, bool &showAdvanced, bool &hideAdvanced)
{
  T &s = *m_Service;
  // The custom profile has no entry in m_Profiles; it is the index just past the end. With three
  // profiles, 0 to 2 are listed ones and 3 is custom.
  const int custom = int(s.m_Profiles.size());
  // Picking the current profile again does nothing: its values are not reloaded and neither flag
  // is set.
  if (profile < 0 || profile > custom || profile == s.m_SelectedProfile) {
    return;
  }
  if (s.m_SelectedProfile == custom) {
    // The custom values are kept in their file before a listed profile
    // replaces them.
    s.saveCustomSettings("", "");
  }
  s.m_SelectedProfile = profile;
  if (profile == custom) {
    s.loadCustomSettings("");
    showAdvanced = true;
  } else {
    s.loadProfileSettings();
    hideAdvanced = true;
  }
}

template <class T> void FdmUI<T>::loadSettingsFile(const std::string &file)
{
  const size_t dot = file.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  std::string printer;
  // The comparison is exact, so "LUA" is refused. The printer's name is read first and on its own,
  // because the printer has to be selected before the other values are loaded.
  if (extension == "xml") {
    printer = m_Service->loadSettingValueFromFile_xml(file, "printer");
  } else if (extension == "lua") {
    printer = m_Service->loadSettingValueFromFile_lua(file, "printer");
  } else {
    std::cerr << "[settings] Extension '" << extension << "' not supported." << std::endl;
    return;
  }
  const std::vector<std::string> recent = m_Service->m_LastUsedPrinters;
  s_PrinterProfileError = false;
  try {
    m_Service->selectPrinter(printer);
  } catch (const LibOrn::Errors::Fatal &e) {
    // The printer the file names is installed but its profile is broken:
    // reported as a failed pick in the combo box is, and nothing is loaded.
    s_PrinterProfileError = true;
    m_Service->m_LastUsedPrinters = recent;
    std::cerr << red << e.message() << gray << std::endl;
    return;
  }
  // The custom index depends on the number of profiles, so it is taken after the printer is
  // selected. The file's values come last so that selecting the printer cannot overwrite them.
  m_Service->m_SelectedProfile = int(m_Service->m_Profiles.size());
  m_Service->loadCustomSettings(file);
}

template <class T> std::string FdmUI<T>::whyNotSettingsFile(const std::string &file, bool translated)
{
  // The folder part is cut off first, so a dot in a folder's name is not taken for an extension:
  // "v1.2/settings" has the name "settings" and an empty extension. "out/" leaves an empty name.
  const size_t slash = file.rfind('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return say("No file name given", "", translated);
  }
  if (LibOrn::System::File::kindOf(file.c_str()) == LibOrn::System::File::e_Folder) {
    return say("This is a folder", "", translated);
  }
  // As the settings' writer tells the format: by the exact extension.
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (extension != "lua" && extension != "xml") {
    return say("Extension '%s' not supported.", extension, translated);
  }
  return std::string();
}

template <class T> bool FdmUI<T>::saveSettingsFile(const std::string &file)
{
  // Refused before a folder is made for it.
  const std::string why = whyNotSettingsFile(file, false);
  // The check is repeated here although the save dialog gets the same one, so this method does not
  // depend on where the name came from. The error stream gets the English reason, the message
  // window the translated one.
  if (!why.empty()) {
    std::cerr << "[settings] " << why << std::endl;
    if (m_Service->m_Application != nullptr) {
      m_Service->m_Application->showViewMessage(tr("Cannot save file"), whyNotSettingsFile(file, true), true);
    }
    return false;
  }
  // The folders made for the file go again when it is not saved.
  LibOrn::System::File::OutputFolders folders;
  try {
    folders.makeAbove(file);
  } catch (const LibOrn::Errors::Fatal &e) {
    std::cerr << red << "[settings] could not save file '" << file << "': " << e.message() << gray
              << std::endl;
    return false;
  }
  if (!m_Service->saveCustomSettings(file, "")) {
    return false;
  }
  // Reached only once the file is written. The returns above skip it, which is what lets the
  // folders be taken away again after a failed save.
  folders.landed();
  return true;
}

template <class T>
void FdmUI<T>::imguiSetTooltip(const std::string &key, const std::string &text, bool setByScript)
{
  // The widgets share one key and two timers, kept in the service because this object lasts one
  // frame. The first hovered widget to find the key empty owns the tooltip until it gives the key
  // up.
  T &s = *m_Service;
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && s.m_TooltipKey.empty()) {
    s.m_TooltipKey = key;
    s.m_TooltipHover.restart();
  }
  // The hover timer starts when the key is taken and is not restarted by further hovering. A
  // pointer that leaves before it expires does not release the key yet, and another widget has to
  // wait for that.
  if (!hovered && s.m_TooltipHover.expired() && s.m_TooltipKey == key) {
    s.m_TooltipKey.clear();
    s.m_TooltipShown = false;
    return;
  }
  if (text.empty() || s.m_TooltipKey != key) {
    return;
  }
  // Despite its name, the flag says that the delay has begun, not that the text is visible. The
  // first frame starts the timer and returns, later frames return until it expires, and from then
  // on the tooltip is drawn each frame.
  if (!s.m_TooltipShown) {
    s.m_TooltipShow.restart();
    s.m_TooltipShown = true;
    return;
  }
  if (!s.m_TooltipShow.expired()) {
    return;
  }
  std::string shown = text;
  if (setByScript) {
    shown += "\n\n*" + tr("Currently set by the script") + "*";
  }
  // The text goes through "%s" because SetTooltip expects a format string, and a percent sign in a
  // help text would otherwise be read as a conversion.
  ImGui::SetTooltip("%s", shown.c_str());
}

template <class T>
void FdmUI<T>::makeSimpleGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &title)
{
  T &s = *m_Service;
  StyleManager &styles = StyleManager::get();
  run = false;
  showAdvanced = false;
  hideAdvanced = false;
  title = "Settings";
  // Rebuilt in each frame, so a widget that is not drawn, such as the material combo under the
  // custom profile, leaves no old rectangle behind.
  s.m_SimpleWindowItems.clear();
  const float lh = ImGui::GetTextLineHeight();
  const float w = 11.0f * lh;
  ImGui::BeginGroup();

  if (s_PrinterProfileError) {
    // A size of zero fits the window to its contents. The position is applied once, with the pivot
    // at the middle of the top edge, so the window starts centred and can then be moved by the
    // user.
    ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, 5.0f * lh), ImGuiCond_Once,
                            ImVec2(0.5f, 0.0f));
    ImGui::Begin(tr("Error").c_str());
    ImGui::Text(" %s ", tr("This printer profile has errors").c_str());
    ImGui::End();
  }

  ImGui::PushItemWidth(w);
  auto printer = s.getSetting("printer");
  if (!printer.isNull()) {
    const std::vector<std::string> entries = printerEntries();
    const std::vector<std::string> &choices = printer->selections;
    const int selected = *static_cast<int *>(printer->rawptr);
    // Stays -1 when the selected index is out of range, and the combo box then shows no entry.
    int current = -1;
    for (size_t i = 0; i < entries.size() && selected >= 0 && size_t(selected) < choices.size(); ++i) {
      if (entries[i] == choices[size_t(selected)]) {
        current = int(i);
        break;
      }
    }
    std::vector<const char *> names;
    for (const std::string &e : entries) {
      names.push_back(e.c_str());
    }
    const std::string label = printer->label.str() + (s.m_PrinterLoadFailed ? "*" : "") + "##_fdm";
    int picked = current;
    const bool changed = ImGui::Combo(label.c_str(), &picked, names.data(), int(names.size()));
    record(s, "printer");
    if (changed) {
      pickPrinterEntry(entries, picked, showAdvanced, hideAdvanced);
    }
    std::string tip = printer->tooltip;
    if (!tip.empty()) {
      tip += "\n\n";
    }
    if (s.m_PrinterLoadFailed) {
      tip += "* " + tr("This printer profile has errors") + "!\n\n";
    }
    tip += tr("Internal name") + ": " + printer->name.str();
    styles.push("tooltip");
    imguiSetTooltip("printer", tip, printer->set_by_script);
    styles.pop();
  }

  // Taken after the printer combo box, so a printer picked in this same frame already counts with
  // its own profiles.
  const int custom = int(s.m_Profiles.size());
  std::vector<std::string> profiles;
  for (const auto &p : s.m_Profiles) {
    profiles.push_back(p.name);
  }
  profiles.push_back(tr("Custom"));
  // The pointers refer into the strings of `profiles`, so that vector must be complete before they
  // are collected: a later push_back could move the strings.
  std::vector<const char *> profileNames;
  for (const std::string &p : profiles) {
    profileNames.push_back(p.c_str());
  }
  // The combo box edits a copy, because pickProfile compares the new index with the one still
  // stored to decide whether to save the custom values first.
  int profile = s.m_SelectedProfile;
  const bool profileChanged = ImGui::Combo((tr("Profile") + "##_fdm").c_str(), &profile, profileNames.data(),
                                           int(profileNames.size()));
  record(s, "profile");
  if (profileChanged) {
    pickProfile(profile, showAdvanced, hideAdvanced);
  }

  // A listed profile without materials also takes the else branch, so the file buttons are not
  // limited to the custom profile.
  if (!s.m_Materials.empty() && s.m_SelectedProfile != custom) {
    std::vector<const char *> materials;
    for (const auto &m : s.m_Materials) {
      materials.push_back(m.name.c_str());
    }
    // The combo box writes straight into the service, so the new material is already set when
    // loadProfileSettings runs.
    const bool materialChanged = ImGui::Combo((tr("Material") + "##_fdm").c_str(), &s.m_SelectedMaterial,
                                              materials.data(), int(materials.size()));
    record(s, "material");
    if (materialChanged) {
      s.loadProfileSettings();
    }
    ImGui::SameLine();
  } else {
    // One row of three when every caption fits a third of the row, else
    // one button a row, as wide as the row: a caption shows whole in every
    // language.
    const std::string load = caption("Load#MaterialGUI") + "##MaterialGUI";
    const std::string save = caption("Save#MaterialGUI") + "##MaterialGUI";
    const std::string reset = caption("Reset#MaterialGUI") + "##MaterialGUI";
    const float third = std::ceil(w / 3.0f) - ImGui::GetStyle().ColumnsMinSpacing;
    bool oneRow = true;
    for (const std::string *label : {&load, &save, &reset}) {
      // The part after "##" is left out of the measurement. With a line height of 13, w is 143 and
      // a third is 48; a spacing of 6 leaves 42. A caption of 30 with padding 4 needs 38 and fits,
      // one of 36 needs 44 and gives all three buttons the full width.
      const float needed =
          ImGui::CalcTextSize(label->c_str(), nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
      oneRow = oneRow && needed <= third;
    }
    const float bw = oneRow ? third : w;
    std::string defaultFile;
    if (s.m_Application != nullptr && s.m_Application->environment() != nullptr) {
      defaultFile = s.m_Application->environment()->getAbsolutePath() + "/settings.lua";
    }
    const std::vector<std::string> filters = {"*.lua", "*.xml"};
    if (ImGui::Button(load.c_str(), ImVec2(bw, 0.0f))) {
      std::string file;
      s.openFileDialog(defaultFile, filters, file);
      if (!file.empty()) {
        loadSettingsFile(file);
      }
    }
    record(s, "load");
    imguiSetTooltip(load, help("Load#Parameters", "Load the settings from a file"), false);
    if (oneRow) {
      ImGui::SameLine();
    }
    if (ImGui::Button(save.c_str(), ImVec2(bw, 0.0f))) {
      const auto check = [](const std::string &file) { return whyNotSettingsFile(file, true); };
      const std::string file =
          s.m_Application != nullptr
              ? s.m_Application->saveFileDialog(tr("Save File"), defaultFile, filters, check)
              : std::string();
      if (!file.empty()) {
        saveSettingsFile(file);
      }
    }
    record(s, "save");
    imguiSetTooltip(save, help("Save#Parameters", "Save the settings to a file"), false);
    if (oneRow) {
      ImGui::SameLine();
    }
    if (ImGui::Button(reset.c_str(), ImVec2(bw, 0.0f))) {
      s.resetCustomSettings();
    }
    record(s, "reset");
    imguiSetTooltip(reset, help("Reset#Parameters", "Reset the settings to the printer's defaults"), false);
  }

  // Done after the widgets above, since their actions can load settings: a value that a profile or
  // file switches on for a single-extruder printer is switched off again in the same frame.
  if (s.extruder_count <= 1 && !s.m_MultiMaterialPrinter) {
    s.enable_active_temperature_control = false;
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::BeginGroup();

  // Asked once per frame, so the push and the pop of "buttonDisabled" below depend on the same
  // answer and stay paired.
  const bool errors = s.sceneHasErrors();
  styles.push("buttonSubmit");
  if (errors) {
    styles.push("buttonDisabled");
  }
  ImGui::NewLine();
  ImGui::NewLine();
  ImGui::SameLine(0.0f, 2.0f * lh);
  const bool slice = ImGui::Button(tr("Slice!").c_str(), ImVec2(10.0f * lh, 2.5f * lh));
  record(s, "slice");
  // The style only changes how the button looks here; this test is what keeps a press from
  // starting a run while the scene has errors.
  if (slice && !errors) {
    run = true;
  }
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(2.0f * lh, 0.0f));
  if (errors) {
    styles.pop();
  }
  styles.pop();
  ImGui::EndGroup();
}

// The member definitions are in this source file, and the header declares this instantiation
// extern, so other sources link to the code made here. It has to stay below the definitions, and
// another service type would need its own line.
template class FdmUI<FilamentSlicer>;

// ---- The service's panel hook ---------------------------------------------------------------

bool FilamentSlicer::sceneHasErrors() const
{
  // Without an application or a loaded scene the answer is false, so the "Slice!" button stays
  // enabled.
  if (m_Application == nullptr) {
    return false;
  }
  const auto root = m_Application->sceneRoot();
  return !root.isNull() && root->hasErrors();
}

void FilamentSlicer::customGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel)
{
  FdmUI<FilamentSlicer> ui(this);
  ui.makeSimpleGUI(run, showAdvanced, hideAdvanced, advancedLabel);
}
