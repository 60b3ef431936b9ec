// Printer folders, printer selection and the per-printer custom settings.

#include "libfdm/MetricsFDM.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <algorithm>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;

namespace {

const char *const c_PrinterRoot = "/brivo-printers/fff";

[[noreturn]] void noPrinterFolder(const char *what)
{
  std::cout << "MetricsFDM::listPrinterNames() " << what << std::endl;
  std::cerr << red << what << gray << std::endl;
  throw LibOrn::Errors::Fatal("%s", what);
}

} // namespace

void MetricsFDM::listPrinterNames()
{
  m_Printers.clear();
  const std::vector<std::string> roots = scriptPaths(c_PrinterRoot);
  if (roots.empty()) {
    noPrinterFolder("Cannot find directory brivo-printers/fff/");
  }
  // The first root that holds a printer that loads is the list.  A root of
  // broken printers only (a per-user folder with one copy that fails)
  // gives way to the next, so that the program still starts with the
  // printers installed beside it.
  for (size_t r = 0; r < roots.size() && m_Printers.empty(); ++r) {
    const std::string folder = roots[r] + "/";
    std::vector<std::string> names;
    LibOrn::System::File::listDirectories(folder.c_str(), names, std::nothrow);
    if (names.size() < 2) {
      if (r == 0 && roots.size() == 1) {
        noPrinterFolder("Cannot find printers in directory brivo-printers/fff/");
      }
      continue;
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      if (name == "." || name == "..") {
        continue;
      }
      if (checkPrinterScriptValidity(folder + name)) {
        std::cout << "Found printer " << name << std::endl;
        m_Printers.push_back(std::make_pair(name, folder + name));
      } else {
        std::cerr << red << "Warning:" << gray << " ignored printer directory " << name << std::endl;
      }
    }
    if (!m_Printers.empty() && r > 0) {
      std::cerr << yellow << "[MetricsFDM] no printer of '" << roots[0] << "' can be used: the printers of '"
                << roots[r] << "' are listed instead" << gray << std::endl;
    }
  }
}

int MetricsFDM::indexFromPrinterName(const std::string &name) const
{
  for (size_t i = 0; i < m_Printers.size(); ++i) {
    if (m_Printers[i].first == name) {
      return int(i);
    }
  }
  return -1;
}

std::string MetricsFDM::currentPrinterFolder() const
{
  return m_CurrentPrinter >= 0 && m_CurrentPrinter < int(m_Printers.size())
             ? m_Printers[size_t(m_CurrentPrinter)].second
             : std::string();
}

std::string MetricsFDM::currentPrinterName() const
{
  return m_CurrentPrinter >= 0 && m_CurrentPrinter < int(m_Printers.size())
             ? m_Printers[size_t(m_CurrentPrinter)].first
             : std::string("[none]");
}

void onSelectedPrinterChanged(void *data)
{
  MetricsFDM *m = static_cast<MetricsFDM *>(data);
  // Set again below; an error of another kind on the way must not read as
  // a failed load of an earlier change.
  m->m_PrinterLoadFailed = false;
  m->beforeSelectedPrinterChanged();
  if (m->m_CurrentPrinter >= 0 && m->m_CurrentPrinter != m->m_SelectedPrinter) {
    m->m_SelectedProfile = 0;
    m->m_SelectedMaterial = 0;
  }
  m->m_CurrentPrinter = m->m_SelectedPrinter;
  if (m->afterSelectedPrinterChanged()) {
    m->m_PrinterLoadFailed = false;
    std::cerr << "[onSelectedPrinterChanged] selected printer is " << m->currentPrinterName() << std::endl;
  } else {
    m->m_PrinterLoadFailed = true;
    throw LibOrn::Errors::Fatal("error loading printer profile %s", m->currentPrinterName().c_str());
  }
}

void MetricsFDM::selectPrinter(const std::string &name)
{
  const int index = indexFromPrinterName(name);
  if (index >= 0) {
    m_SelectedPrinter = index;
    onSelectedPrinterChanged(this);
    return;
  }
  std::cerr << red << std::endl
            << "Cannot find printer " << name
            << " -- check Brivo install ; maybe this is a custom printer whose files are missing?" << gray
            << std::endl;
  if (m_Printers.empty()) {
    std::cerr << red << std::endl
              << "No printers where found! -- please re-install Brivo" << std::endl
              << gray << std::endl;
    // A settings object without any printer cannot slice: the error reaches
    // the start-up's fatal report instead of ending the process here.
    throw LibOrn::Errors::Fatal("No printers where found! -- please re-install Brivo");
  }
  m_SelectedPrinter = 0;
  onSelectedPrinterChanged(this);
}

void MetricsFDM::selectPrinterOrFallBack(std::string name, std::string fallback)
{
  // By value: selecting changes what a caller may have named (the list of
  // recent printers).
  const int wanted = indexFromPrinterName(name);
  std::string why = "is not among the printers found (its folder is gone, or its scripts fail)";
  if (wanted >= 0) {
    try {
      selectPrinter(name);
      return;
    } catch (const LibOrn::Errors::Fatal &) {
      if (!m_PrinterLoadFailed) {
        throw;
      }
      why = "does not load";
    }
  } else if (m_Printers.empty()) {
    selectPrinter(name); // "No printers where found!"
    return;
  }
  std::vector<int> order;
  const int preferred = indexFromPrinterName(fallback);
  if (preferred >= 0 && preferred != wanted) {
    order.push_back(preferred);
  }
  for (int i = 0; i < int(m_Printers.size()); ++i) {
    if (i != preferred && i != wanted) {
      order.push_back(i);
    }
  }
  std::string failure = "error loading printer profile " + name;
  for (int index : order) {
    // Nothing of the printer that failed is kept, its custom settings file
    // least of all.
    m_CurrentPrinter = -1;
    m_SelectedProfile = 0;
    m_SelectedMaterial = 0;
    m_SelectedPrinter = index;
    try {
      onSelectedPrinterChanged(this);
    } catch (const LibOrn::Errors::Fatal &e) {
      if (!m_PrinterLoadFailed) {
        throw;
      }
      failure = e.message();
      continue;
    }
    std::cerr << yellow << "[MetricsFDM] printer '" << name << "' " << why << ": printer '"
              << currentPrinterName() << "' is used instead" << gray << std::endl;
    return;
  }
  throw LibOrn::Errors::Fatal("%s", failure.c_str());
}

bool MetricsFDM::beforeSelectedPrinterChanged()
{
  if (m_CurrentPrinter < 0) {
    return true;
  }
  if (m_SelectedProfile == int(m_Profiles.size())) {
    return saveCustomSettings("", m_Version);
  }
  return true;
}

bool MetricsFDM::afterSelectedPrinterChanged()
{
  listPrintProfiles();
  listPrintMaterials();
  setPrinterCapabilities();
  if (m_SelectedProfile < 0 || m_SelectedProfile > int(m_Profiles.size())) {
    m_SelectedProfile = 0;
    m_SelectedMaterial = 0;
  } else if (m_SelectedMaterial < 0 || m_SelectedMaterial >= int(m_Materials.size())) {
    m_SelectedMaterial = 0;
  }
  AutoPtr<t_setting_nfo> printer = getSetting("printer");
  if (!printer.isNull() && printer->set_by_script) {
    m_SelectedProfile = int(m_Profiles.size());
    return loadCustomSettings("");
  }
  if (m_SelectedProfile < int(m_Profiles.size())) {
    return loadProfileSettings();
  }
  return loadCustomSettings("");
}

std::string MetricsFDM::getSettingsFileName()
{
  return "settings_" + currentPrinterName() + ".lua";
}

bool MetricsFDM::saveCustomSettings(std::string file, std::string /*header*/)
{
  if (file.empty() && !m_RefusedCustomSettings.empty() &&
      m_RefusedCustomSettings == m_AppDataPath + getSettingsFileName()) {
    // The user's file, refused when read, is theirs to mend: not written over.
    return true;
  }
  const int selected = m_SelectedPrinter;
  m_SelectedPrinter = m_CurrentPrinter;
  bool ok = false;
  try {
    ok = Metrics::saveCustomSettings(file, m_Version);
  } catch (...) {
    m_SelectedPrinter = selected;
    throw;
  }
  m_SelectedPrinter = selected;
  return ok;
}

bool MetricsFDM::loadCustomSettings(std::string file)
{
  return loadCustomSettingsFrom(file, false);
}

bool MetricsFDM::loadCustomSettingsFrom(const std::string &file, bool rethrow)
{
  orn_assert(m_SelectedProfile == int(m_Profiles.size()));
  clearSettings();
  lua_State *L = beginExecuteSettingsScripts();
  const bool done = executePrinterFeatures(L);
  endExecuteSettingsScripts(&L);
  const std::string source = file.empty() ? m_AppDataPath + getSettingsFileName() : file;
  bool loaded = false;
  try {
    // Custom settings are outside input, the per-printer file too (the
    // user edits it): every check of a file a script loads, before any of
    // it is applied.
    loaded = LibOrn::System::File::exists(source.c_str()) && loadCheckedSettings(source);
  } catch (const LibOrn::Errors::Fatal &e) {
    m_SelectedPrinter = m_CurrentPrinter;
    if (rethrow || (file.empty() && m_RefusedCustomSettingsFail)) {
      throw;
    }
    // A damaged file must not keep the printer (or the program) from
    // starting; it stays on disk for the user to mend.
    std::cerr << red << e.message() << gray << std::endl;
    if (!file.empty()) {
      std::cerr << yellow << "[warning] custom settings file not loaded" << gray << std::endl;
      return done;
    }
    m_RefusedCustomSettings = source;
    AutoPtr<t_setting_nfo> printer = getSetting("printer");
    const bool setByScript = !printer.isNull() && printer->set_by_script;
    if (!done || setByScript || m_Profiles.empty()) {
      std::cerr << yellow << "[MetricsFDM] the custom settings of printer '" << currentPrinterName()
                << "' are not used: the printer's defaults are" << gray << std::endl;
      return done;
    }
    std::cerr << yellow << "[MetricsFDM] the custom settings of printer '" << currentPrinterName()
              << "' are not used: its profile '" << m_Profiles[0].name << "' is loaded instead" << gray
              << std::endl;
    m_SelectedProfile = 0;
    m_SelectedMaterial = 0;
    return loadProfileSettings();
  }
  if (!loaded) {
    std::cerr << yellow << "[warning] custom settings file not loaded" << gray << std::endl;
  } else {
    if (source == m_RefusedCustomSettings) {
      m_RefusedCustomSettings.clear();
    }
    // Values inside their bounds that the hard limits still repair.
    sanitizeValues(source);
  }
  m_SelectedPrinter = m_CurrentPrinter;
  return done;
}

void MetricsFDM::loadCheckedCustomSettings(const std::string &file)
{
  if (!LibOrn::System::File::exists(file.c_str())) {
    throw LibOrn::Errors::Fatal("[load_settings] file '%s' not found", file.c_str());
  }
  // A file refused below is refused before it selects a printer.
  checkSettingsFileForm(file);
  // The file's values are custom settings of the printer it was made for:
  // that printer first (its profile and material lists), then the custom
  // entry, which is the only one custom settings may be loaded into.
  std::string printer;
  const std::string ext = LibOrn::StlHelpers::extractExtension(file);
  if (ext == "xml") {
    printer = loadSettingValueFromFile_xml(file, "printer");
  } else if (ext == "lua") {
    printer = loadSettingValueFromFile_lua(file, "printer");
  }
  // From the printer's first profile, as a first call finds it: from the
  // custom entry, selecting the printer would load the per-user file of
  // custom settings, which the file replaces, and warn where there is none.
  m_SelectedProfile = 0;
  selectPrinter(printer);
  m_SelectedProfile = int(m_Profiles.size());
  if (!loadCustomSettingsFrom(file, true)) {
    throw LibOrn::Errors::Fatal("error loading printer profile %s", currentPrinterName().c_str());
  }
}

bool MetricsFDM::resetCustomSettings()
{
  clearSettings();
  lua_State *L = beginExecuteSettingsScripts();
  const bool done = executePrinterFeatures(L);
  endExecuteSettingsScripts(&L);
  return done;
}

void MetricsFDM::saveSelectedPrinterProfileAndMaterial()
{
  if (valuesEndWithRun()) {
    return;
  }
  m_ChoicesFile.set("selected_profile", std::to_string(m_SelectedProfile));
  m_ChoicesFile.set("selected_material", std::to_string(m_SelectedMaterial));
  m_ChoicesFile.save();
}
