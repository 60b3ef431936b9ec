// Printer scripts: the check of a printer folder, the printer's features and
// capabilities, and the print profile and material scripts.

#include "libfdm/MetricsFDM.h"
#include "libfdm/PrinterProfileLua.h"

#include "libcore/EnumerableSettingsPersistence.h"
#include "libcore/LuaSandbox.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <lua.hpp>

#include <algorithm>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;

namespace {

struct t_Callback
{
  const char *name;
  bool required;
};

// The callbacks the G-code writer calls, in the order they are checked.
const t_Callback c_PrinterCallbacks[] = {
    {"header", true},
    {"footer", true},
    {"comment", true},
    {"layer_start", true},
    {"layer_stop", true},
    {"extruder_start", true},
    {"extruder_stop", true},
    {"select_extruder", true},
    {"swap_extruder", true},
    {"prime", true},
    {"retract", true},
    {"move_e", true},
    {"move_xyz", true},
    {"move_xyze", true},
    {"progress", true},
    {"set_feedrate", true},
    {"set_fan_speed", true},
    {"set_extruder_temperature", true},
    {"wait", false},
    {"set_and_wait_extruder_temperature", false},
    {"set_mixing_ratios", false},
};

// Scripts may give their globals a metatable: what C reads of them goes
// around it, so that none of the script's code runs outside its protected
// call.
void dropGlobalsMetatable(lua_State *L)
{
  lua_pushnil(L);
  lua_setmetatable(L, LUA_GLOBALSINDEX);
}

// The file names of `folder` whose extension is exactly "lua", in file-name
// order; none when the folder does not exist.
std::vector<std::string> luaScriptNames(const std::string &folder)
{
  std::vector<std::string> files, scripts;
  if (!LibOrn::System::File::exists(folder.c_str())) {
    return scripts;
  }
  LibOrn::System::File::listFiles((folder + "/").c_str(), files, std::nothrow);
  std::sort(files.begin(), files.end());
  for (const std::string &f : files) {
    if (LibOrn::StlHelpers::extractExtension(f) == "lua") {
      scripts.push_back(f);
    }
  }
  return scripts;
}

bool isGlobalFunction(lua_State *L, const char *name)
{
  lua_pushstring(L, name);
  lua_rawget(L, LUA_GLOBALSINDEX);
  const bool f = lua_isfunction(L, -1);
  lua_pop(L, 1);
  return f;
}

// What the functions given to printer.lua reach in a trial run: no output
// is open, as while a job loads the script, and `file` reads the printer
// folder.
struct PrinterTrialHost : PrinterProfileHost
{
  explicit PrinterTrialHost(const std::string &folder) { m_ScriptPath = folder + "/"; }
};

// Gives L what printer.lua finds when a job loads it, as far as a job
// without layers can give it: the writer's libraries (`io` and `os`
// withheld, as by default), functions and names, the settings and `Path`.
// So a script that warns with `error` or uses `string` runs here as in a
// job, and one that writes, reads a missing file or runs past a bound fails
// here as there.
void givePrinterEnvironment(const MetricsFDM &m, lua_State *L, PrinterProfileHost &host,
                            const std::string &folder)
{
  openPrinterProfileEnvironment(
      L, host, false,
      t_PrinterProfileNames{m.m_Version, LibOrn::StlHelpers::extractFileName(folder), std::string()});
  m.writeSettingsToLuaState(L);
  const std::string path = folder + "/";
  lua_pushlstring(L, path.data(), path.size());
  lua_setglobal(L, "Path");
}

} // namespace

// ---- Printer check --------------------------------------------------------------------

bool MetricsFDM::checkPrinterScript(const std::string &file, lua_State *L)
{
  const std::string folder = LibOrn::StlHelpers::extractPath(file);
  PrinterTrialHost host(folder);
  std::string error;
  bool ran = false;
  try {
    givePrinterEnvironment(*this, L, host, folder);
    ran = runScriptInState(L, file, error);
  } catch (const LibOrn::Errors::Fatal &e) {
    error = e.message();
  }
  if (!ran) {
    std::cerr << yellow << error << gray << std::endl;
    return false;
  }
  bool ok = true;
  for (const t_Callback &c : c_PrinterCallbacks) {
    if (c.required && !isGlobalFunction(L, c.name)) {
      std::cerr << red << "Error: " << gray << "function '" << c.name << "' does not exist in '" << file
                << "'!" << std::endl;
      ok = false;
    }
  }
  return ok;
}

bool MetricsFDM::checkPrinterScriptValidity(const std::string &folder)
{
  const std::string features = folder + "/features.lua";
  const std::string printer = folder + "/printer.lua";
  const bool hasFeatures = LibOrn::System::File::exists(features.c_str());
  const bool hasPrinter = LibOrn::System::File::exists(printer.c_str());
  if (!hasFeatures) {
    std::cerr << red << "cannot find script 'features.lua' for " << folder << gray << std::endl;
  }
  if (!hasPrinter) {
    std::cerr << red << "cannot find script 'printer.lua' for " << folder << gray << std::endl;
  }
  bool ok = hasFeatures && hasPrinter;
  if (!hasFeatures) {
    return ok;
  }
  // Trial runs may declare settings; the keys present before them stay,
  // and each run finds the registry as it was.
  std::vector<std::string> before;
  for (const auto &kv : settings()) {
    before.push_back(kv.first);
  }
  auto forgetDeclared = [this, &before] {
    std::vector<std::string> declared;
    for (const auto &kv : settings()) {
      if (!std::binary_search(before.begin(), before.end(), kv.first)) {
        declared.push_back(kv.first);
      }
    }
    for (const std::string &key : declared) {
      AutoPtr<t_setting_nfo> s = getSetting(key);
      removeSetting(key);
      if (s->created_by_script) {
        releaseScriptStorage(*s);
      }
    }
  };
  lua_State *L = beginExecuteSettingsScripts();
  const bool featuresRun = executeSettingsScript(L, features);
  if (!featuresRun) {
    std::cerr << yellow << "errors in 'features.lua' for " << folder << gray << std::endl;
    ok = false;
  }
  if (hasPrinter && !checkPrinterScript(printer, L)) {
    std::cerr << yellow << "errors in 'printer.lua' for " << folder << gray << std::endl;
    ok = false;
  }
  endExecuteSettingsScripts(&L);
  forgetDeclared();
  // Every profile and material runs as a load runs it, after the features
  // in a state of its own: a printer is listed only when each of its
  // choices loads, so that choosing one, or starting with one remembered,
  // cannot fail.
  for (const char *sub : {"profiles", "materials"}) {
    for (const std::string &name :
         featuresRun ? luaScriptNames(folder + "/" + sub) : std::vector<std::string>()) {
      const std::string script = std::string(sub) + "/" + name;
      L = beginExecuteSettingsScripts();
      if (executeSettingsScript(L, features) && !executeSettingsScript(L, folder + "/" + script)) {
        std::cerr << yellow << "errors in '" << script << "' for " << folder << gray << std::endl;
        ok = false;
      }
      endExecuteSettingsScripts(&L);
      forgetDeclared();
    }
  }
  return ok;
}

// ---- Features and capabilities ---------------------------------------------------------

bool MetricsFDM::executePrinterFeatures(lua_State *L)
{
  // Without a printer there is no folder: never a path from the root.
  const std::string folder = currentPrinterFolder();
  const std::string path = folder + "/features.lua";
  if (folder.empty() || !LibOrn::System::File::exists(path.c_str())) {
    std::cerr << red << "Cannot find 'features.lua' file for profile " << currentPrinterName() << gray
              << std::endl;
    return false;
  }
  if (!executeSettingsScript(L, path)) {
    return false;
  }
  m_ExtruderIndexMax = extruder_count - 1;
  AutoPtr<t_setting_nfo> mixing = getSetting("micro_mixing_field");
  if (mixing.isNull()) {
    m_MultiMaterialPrinter = false;
  } else {
    int n = 0;
    if (extruder_count >= 2) {
      n = extruder_count;
      m_MultiMaterialPrinter = true;
    } else {
      n = extruder_mix_count[0] != nullptr ? *extruder_mix_count[0] : 1;
      m_MultiMaterialPrinter = n > 1;
    }
    // A field texel holds at most five ratios: more extruders than that
    // cannot be painted, and readers index the five-ratio tuples by it.
    n = std::max(0, std::min(n, t_Ratios::size()));
    noteChange(mixing);
    mixing->num_components = n;
    mixing->editRare().field_fill_values.fill(0.0f);
    for (int i = 0; i < n; ++i) {
      mixing->editRare().field_fill_values.data()[i] = 1.0f / float(n);
    }
  }
  m_PartOffsetXMin = -0.5f * bed_size_x_mm;
  m_PartOffsetXMax = 0.5f * bed_size_x_mm;
  m_PartOffsetYMin = -0.5f * bed_size_y_mm;
  m_PartOffsetYMax = 0.5f * bed_size_y_mm;
  return true;
}

void MetricsFDM::setPrinterCapabilities()
{
  const std::string folder = currentPrinterFolder();
  if (folder.empty()) {
    return;
  }
  // A bare state for the features: they only need to leave their globals.
  // printer.lua runs as a job loads it, or it could fail here (on a warning
  // of its `error`, say) and hide its `wait` where a job calls it.
  LuaSandbox lua;
  PrinterTrialHost host(folder);
  std::string error;
  try {
    lua.runFile(folder + "/features.lua", error);
    openScriptBase(lua.state());
    givePrinterEnvironment(*this, lua.state(), host, folder);
    if (!lua.runFile(folder + "/printer.lua", error)) {
      return;
    }
  } catch (const LibOrn::Errors::Fatal &) {
    return; // a precompiled printer script: the list stays as it is
  }
  const bool hasWait = isGlobalFunction(lua.state(), "wait");
  AutoPtr<t_setting_nfo> method = getSetting("min_layer_time_method");
  if (method.isNull()) {
    return;
  }
  std::vector<std::string> &choices = method->selections;
  auto it = std::find(choices.begin(), choices.end(), m_WaitFunctionChoice);
  if (!hasWait && it != choices.end()) {
    choices.erase(it, choices.end());
  } else if (hasWait && it == choices.end()) {
    choices.push_back(m_WaitFunctionChoice);
  }
}

std::string MetricsFDM::localizedNameFromScript(const std::string &file)
{
  if (!LibOrn::System::File::exists(file.c_str())) {
    throw LibOrn::Errors::Fatal("[loadFileIntoString] - error opening file '%s'", file.c_str());
  }
  LuaSandbox lua;
  openScriptBase(lua.state());
  std::string error;
  try {
    lua.runFile(file, error);
  } catch (const LibOrn::Errors::Fatal &) {
    // A precompiled script gets no name here; running it as a profile fails later.
  }
  dropGlobalsMetatable(lua.state());
  std::string name;
  if (EnumerableSettingsPersistence::luaTryGetGlobal(lua.state(), ("name_" + m_Language).c_str(), name)) {
    return name;
  }
  std::cerr << "[Localization] No (" << m_Language << ") name for profile '" << file << "'" << std::endl;
  if (EnumerableSettingsPersistence::luaTryGetGlobal(lua.state(), "name_en", name)) {
    return name;
  }
  return "";
}

// ---- Profiles and materials ------------------------------------------------------------

void MetricsFDM::listScripts(const std::string &sub, std::vector<t_SettingsScript> &out)
{
  out.clear();
  const std::string folder = currentPrinterFolder() + "/" + sub;
  if (currentPrinterFolder().empty()) {
    return;
  }
  for (const std::string &f : luaScriptNames(folder)) {
    t_SettingsScript s;
    s.path = folder + "/" + f;
    s.name = localizedNameFromScript(s.path);
    out.push_back(s);
  }
}

void MetricsFDM::listPrintProfiles()
{
  listScripts("profiles", m_Profiles);
  if (m_Profiles.empty()) {
    std::cerr << red << "Printer has no profiles directory" << gray << std::endl;
  }
}

void MetricsFDM::listPrintMaterials()
{
  listScripts("materials", m_Materials);
  if (m_Materials.empty()) {
    std::cerr << red << "Printer has no materials directory" << gray << std::endl;
  }
}

bool MetricsFDM::executeSettingsScript(lua_State *L, const std::string &file)
{
  lua_pushnumber(L, c_NumExtruders);
  lua_setglobal(L, "max_number_extruders");
  lua_pushnumber(L, c_NumBrushes);
  lua_setglobal(L, "max_number_brushes");
  try {
    std::string error;
    t_ScriptGlobals globals;
    if (!runScriptNotingGlobals(L, file, error, globals)) {
      std::cerr << yellow << error << std::endl << gray;
      return false;
    }
    dropGlobalsMetatable(L);
    readSettingsFromLuaState(L, &globals);
    // A printer's values are read leniently: what the hard limits repair
    // is reported (with the file and the key) and the script stands.
    sanitizeValues(m_QuietScriptReading ? std::string() : file);
  } catch (const LibOrn::Errors::Fatal &e) {
    std::cerr << yellow << "[MetricsFDM::executeSettingsFromScript, " << file << "]" << std::endl
              << e.message() << std::endl
              << gray;
    return false;
  }
  return true;
}

bool MetricsFDM::executePrintProfile(lua_State *L)
{
  orn_assert(m_SelectedProfile >= 0 && m_SelectedProfile < int(m_Profiles.size()));
  return executeSettingsScript(L, m_Profiles[size_t(m_SelectedProfile)].path);
}

bool MetricsFDM::executePrintMaterial(lua_State *L)
{
  orn_assert(m_SelectedMaterial >= 0 && m_SelectedMaterial < int(m_Materials.size()));
  return executeSettingsScript(L, m_Materials[size_t(m_SelectedMaterial)].path);
}

bool MetricsFDM::executeProfileScripts(lua_State *L)
{
  if (!executePrinterFeatures(L)) {
    return false;
  }
  if (m_SelectedProfile >= 0 && m_SelectedProfile < int(m_Profiles.size()) && !executePrintProfile(L)) {
    return false;
  }
  if (m_SelectedMaterial >= 0 && m_SelectedMaterial < int(m_Materials.size())) {
    return executePrintMaterial(L);
  }
  return true;
}

bool MetricsFDM::loadProfileSettings()
{
  orn_assert(m_SelectedProfile >= 0 && m_SelectedProfile < int(m_Profiles.size()));
  clearSettings();
  lua_State *L = beginExecuteSettingsScripts();
  const bool done = executeProfileScripts(L);
  endExecuteSettingsScripts(&L);
  return done;
}
