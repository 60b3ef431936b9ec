// The G-code writer's side of the printer profile: the Lua state in which
// printer.lua runs, the functions given to it, the globals it reads, and
// the calling convention of its callbacks.

#include "libfdm/GCode.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/BuildStamp.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <lua.hpp>

#include <cfloat>
#include <charconv>
#include <iostream>

using LibOrn::Errors::Fatal;
using namespace LibOrn::CppHelpers::Console;

// One set for the whole process, not per writer object, so only one profile can be live at a time:
// init_lua asserts that the state is null, and terminate_lua makes it null again.
lua_State *GCode::s_LuaState    = nullptr;
std::FILE *GCode::s_Output      = nullptr;
std::string GCode::s_ScriptPath;
std::string GCode::s_OutputTemp;

// What the profile's C functions reach of the writer's module state.
struct GCodeLuaAccess
{
  static std::FILE *output() { return GCode::s_Output; }
  static const std::string &scriptPath() { return GCode::s_ScriptPath; }
};

namespace {

// A Fatal raised inside a function the profile called (file) cannot cross
// the interpreter as a C++ exception: it travels as a Lua error and is
// raised again by the writer once the callback returns, so it ends the
// writing even when the profile caught the Lua error.
std::string g_GCodePendingFatal;
bool g_GCodeHasPendingFatal = false;

// Flag and text are reset before the throw, so a failure is raised once and does not come back at
// the next callback. The text goes in as an argument of "%s", so a percent sign in a path is not
// read as a format.
void raisePendingGCodeFatal()
{
  if (g_GCodeHasPendingFatal) {
    g_GCodeHasPendingFatal = false;
    const std::string msg  = g_GCodePendingFatal;
    g_GCodePendingFatal.clear();
    throw Fatal("%s", msg.c_str());
  }
}

int lua_gcode_output(lua_State *L)
{
  size_t n      = 0;
  const char *s = luaL_checklstring(L, 1, &n);
  std::FILE *f  = GCodeLuaAccess::output();
  if (f == nullptr) {
    return luaL_error(L, "output: no output file is open (printer.lua may only write from its callbacks)");
  }
  std::fwrite(s, 1, n, f);
  std::fputc('\n', f);
  return 0;
}

// A name is a file of the printer folder: relative, without ".." parts.
bool isPrinterFolderName(const std::string &name)
{
  // A zero byte is refused because the path is later passed on as a C string, which would end
  // there and name another file than the one tested.
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find('\0') != std::string::npos) {
    return false;
  }
  size_t start = 0;
  // Compares whole parts between slashes of either kind: "a/../b" gives "a", then "..", and is
  // refused, while "a..b" is a single part and passes. At the last part end becomes size(), so
  // start becomes size() + 1 and the loop stops.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) {
      end = name.size();
    }
    if (name.compare(start, end - start, "..") == 0) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Reads `name` of the printer folder into `content`; false with the pending
// error set otherwise.
bool readPrinterFolderFile(const std::string &name, std::string &content)
{
  if (!isPrinterFolderName(name)) {
    g_GCodePendingFatal    = "[GCode::file] Refused '" + name + "': only files inside the printer folder can be read";
    g_GCodeHasPendingFatal = true;
    return false;
  }
  const std::string path = GCodeLuaAccess::scriptPath() + name;
  if (!LibOrn::System::File::exists(path.c_str())) {
    g_GCodePendingFatal    = "[GCode::file] Cannot find file '" + path + "'";
    g_GCodeHasPendingFatal = true;
    return false;
  }
  content = LibOrn::StlHelpers::loadFileIntoString(path.c_str(), std::nothrow);
  return true;
}

// Lua errors unwind with longjmp, past C++ destructors: the Lua functions
// below keep no C++ object alive across a call that may raise one (the file
// content lives in a buffer of the module).
std::string g_GCodeFileContent;

int lua_gcode_file(lua_State *L)
{
  size_t n      = 0;
  const char *s = luaL_checklstring(L, 1, &n);
  // The temporary string is destroyed at the end of this condition, before luaL_error can jump
  // away. The pending text stays set after the jump, since the writer still has to raise it.
  if (!readPrinterFolderFile(std::string(s, n), g_GCodeFileContent)) {
    return luaL_error(L, "%s", g_GCodePendingFatal.c_str());
  }
  lua_pushlstring(L, g_GCodeFileContent.data(), g_GCodeFileContent.size());
  g_GCodeFileContent.clear();
  return 1;
}

// Returns normally, so a profile that calls error("...") gets a red console line and runs on with
// its next statement instead of unwinding as from a Lua error.
int lua_gcode_error(lua_State *L)
{
  const char *s = luaL_checkstring(L, 1);
  std::cerr << red << "[lua] " << s << std::endl << gray;
  return 0;
}

// The C library's "%0.<Digits>f", through std::to_chars: the same digits
// (both give the exactly rounded decimal of the double), several times
// faster, and the profile formats every number of every move.
template <int Digits> int lua_gcode_format(lua_State *L)
{
  char text[512];
  const double v = double(luaL_checknumber(L, 1));
  // The buffer holds the longest case: -DBL_MAX with 9 decimals takes 1 + 309 + 1 + 9 = 320
  // characters. to_chars writes no closing zero, so the length must come from r.ptr; 1.5 with 3
  // digits gives "1.500" and length 5.
  const std::to_chars_result r = std::to_chars(text, text + sizeof(text), v, std::chars_format::fixed, Digits);
  if (r.ec != std::errc()) {
    std::snprintf(text, sizeof(text), "%0.*f", Digits, v);
    lua_pushstring(L, text);
  } else {
    lua_pushlstring(L, text, size_t(r.ptr - text));
  }
  return 1;
}

void openGCodeLibrary(lua_State *L, lua_CFunction opener, const char *name)
{
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

void setGlobalString(lua_State *L, const char *name, const std::string &v)
{
  lua_pushlstring(L, v.data(), v.size());
  lua_setglobal(L, name);
}

void error_fun_call(int status, const char *name)
{
  if (status != 0) {
    std::cerr << red << "[GCode] error in function '" << name << "' on file 'printer.lua'" << gray << std::endl;
  }
}

} // namespace

// ---- Callbacks ----------------------------------------------------------------------

void GCode::pushProfileFunction(const char *name)
{
  // On success the function stays on the stack for its arguments to be pushed on top; on failure
  // the value found is popped before the throw, so the stack is unchanged.
  lua_State *L = s_LuaState;
  if (L == nullptr) {
    throw Fatal("[GCcode] printer profile lua function '%s' does not exist!", name);
  }
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    throw Fatal("[GCcode] printer profile lua function '%s' does not exist!", name);
  }
}

// Expects the function and its nargs arguments on top of the stack; lua_pcall consumes them and
// leaves one error message on failure, hence the single pop. An ordinary Lua error is only logged
// and writing goes on, whereas a pending Fatal is thrown even if status is 0.
void GCode::finishProfileCall(const char *name, int nargs)
{
  lua_State *L     = s_LuaState;
  const int status = lua_pcall(L, nargs, 0, 0);
  if (status != 0) {
    lua_pop(L, 1);
    error_fun_call(status, name);
  }
  raisePendingGCodeFatal();
}

void GCode::callProfile(const char *name, std::initializer_list<double> args)
{
  pushProfileFunction(name);
  for (double a : args) {
    lua_pushnumber(s_LuaState, a);
  }
  finishProfileCall(name, int(args.size()));
}

double GCode::callProfileForNumber(const char *name, std::initializer_list<double> args)
{
  lua_State *L = s_LuaState;
  pushProfileFunction(name);
  for (double a : args) {
    lua_pushnumber(L, a);
  }
  // One result is requested, so a callback that returns nothing yields nil and is refused below. A
  // Lua error throws here, unlike in callProfile, because there is no number to go on with.
  const int status = lua_pcall(L, int(args.size()), 1, 0);
  if (status != 0) {
    lua_pop(L, 1);
    error_fun_call(status, name);
    raisePendingGCodeFatal();
    throw Fatal("[GCcode] printer profile lua function '%s' did not return a %s!", name, "number");
  }
  raisePendingGCodeFatal();
  // Tests the type itself because lua_tonumber would also convert a string: a callback returning
  // "12" is refused, one returning 12 is accepted.
  if (lua_type(L, -1) != LUA_TNUMBER) {
    lua_pop(L, 1);
    throw Fatal("[GCcode] printer profile lua function '%s' did not return a %s!", name, "number");
  }
  const double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

bool GCode::profileHasFunction(const char *name)
{
  if (s_LuaState == nullptr) {
    return false;
  }
  lua_getglobal(s_LuaState, name);
  const bool is = lua_isfunction(s_LuaState, -1);
  lua_pop(s_LuaState, 1);
  return is;
}

void GCode::setGlobalNumber(const char *name, double v)
{
  lua_pushnumber(s_LuaState, v);
  lua_setglobal(s_LuaState, name);
}

void GCode::setGlobalBool(const char *name, bool v)
{
  lua_pushboolean(s_LuaState, v ? 1 : 0);
  lua_setglobal(s_LuaState, name);
}

// Keys start at 0, not at Lua's usual 1: with count 3 the script reads t[0], t[1] and t[2], and #t
// gives 2.
void GCode::setGlobalTable(const char *name, const double *values, int count)
{
  lua_State *L = s_LuaState;
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, i);
  }
  lua_setglobal(L, name);
}

// ---- The state -----------------------------------------------------------------------

void GCode::terminate_lua()
{
  // May be called repeatedly or without a state. The pending error is dropped as well, or a
  // failure of this run would be thrown by the first callback of the next.
  if (s_LuaState != nullptr) {
    MetricsFDM::endExecuteSettingsScripts(&s_LuaState);
  }
  s_LuaState = nullptr;
  g_GCodeHasPendingFatal = false;
  g_GCodePendingFatal.clear();
}

// Order matters: libraries and functions come first, then the globals, then printer.lua, whose
// top-level code may already use them all. A missing or failing script is only reported on the
// console and the state stays; a callback it did not define then fails in pushProfileFunction.
void GCode::init_lua(const std::string &fileName)
{
  orn_assert(s_LuaState == nullptr);
  const std::string printer = m_Metrics->m_CurrentPrinter >= 0 ? m_Metrics->currentPrinterName() : "[none]";
  s_LuaState = m_Metrics->createGCodeLuaState();
  if (s_LuaState == nullptr) {
    throw Fatal("[GCode] the settings scripts of printer '%s' could not be run", printer.c_str());
  }
  lua_State *L = s_LuaState;
  // No `package`: with it a profile could load native modules even where
  // `os` and `io` are withheld.
  openGCodeLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  openGCodeLibrary(L, luaopen_table, LUA_TABLIBNAME);
  if (m_AllowOsIo) {
    openGCodeLibrary(L, luaopen_os, LUA_OSLIBNAME);
    openGCodeLibrary(L, luaopen_io, LUA_IOLIBNAME);
  }
  openGCodeLibrary(L, luaopen_string, LUA_STRLIBNAME);

  lua_register(L, "output", lua_gcode_output);
  lua_register(L, "file", lua_gcode_file);
  lua_register(L, "error", lua_gcode_error);
  lua_register(L, "f", lua_gcode_format<3>);
  lua_register(L, "ff", lua_gcode_format<6>);
  lua_register(L, "fff", lua_gcode_format<9>);

  setGlobalString(L, "slicer_name", "Brivo");
  setGlobalString(L, "slicer_version", m_Metrics->m_Version);
  setGlobalString(L, "slicer_build_date", LibOrn::System::buildDate());
  setGlobalString(L, "printer_name", printer);
  setGlobalString(L, "filename",
                  LibOrn::StlHelpers::removeExtensionFromFileName(
                    LibOrn::StlHelpers::extractFileName(fileName)));

  set_lua_globals(L);

  try {
    const std::string folder = m_Metrics->m_CurrentPrinter >= 0 ? m_Metrics->currentPrinterFolder() : "";
    const std::string script = folder + "/printer.lua";
    if (folder.empty() || !LibOrn::System::File::exists(script.c_str())) {
      std::cerr << red << "Cannot find 'printer.lua' file for profile " << printer << gray << std::endl;
      return;
    }
    // Set before the script runs, because file() builds its paths from it and may be called from
    // top-level code.
    s_ScriptPath = folder + "/";
    setGlobalString(L, "Path", s_ScriptPath);
    std::string error;
    const bool ran = MetricsFDM::runScriptInState(L, script, error);
    if (m_AllowOsIo) {
      // The script could have changed the numeric locale through os, so it is put back to C, whose
      // decimal separator is a point. Clearing the stack afterwards also drops any error message
      // left by this call.
      if (luaL_loadstring(L, "os.setlocale('C','numeric')") == 0) {
        lua_pcall(L, 0, 0, 0);
      }
      lua_settop(L, 0);
    }
    // Comes before the test of ran, so that a failed file() is reported with its own text. During
    // loading the Fatal ends in the catch below and is printed, not passed on as it is from a
    // callback.
    raisePendingGCodeFatal();
    if (!ran) {
      std::cerr << yellow << "[[LUA]exit] " << error << gray << std::endl;
    }
  } catch (const Fatal &e) {
    std::cerr << yellow << e.message() << gray << std::endl;
  }
}

// The x and y corners and extents come from the printed paths of layers m_FirstLayer to
// m_LastLayer, while extent_z and number_of_layers describe the whole layer list. An enslaved
// writer gets the settings only, and its box members are left as they are.
void GCode::set_lua_globals(lua_State *L)
{
  m_Metrics->writeSettingsToLuaState(L);
  if (m_Enslaved) {
    return;
  }
  // The box starts inverted, so the first printed point sets both corners.
  m_BoxMin = t_Vec2(FLT_MAX, FLT_MAX);
  m_BoxMax = t_Vec2(-FLT_MAX, -FLT_MAX);
  for (int l = m_FirstLayer; l <= m_LastLayer; ++l) {
    for (const auto &p : layer(l).getPaths()) {
      if (p->isTravel()) {
        continue;
      }
      for (const auto &v : p->outline()) {
        const t_Vec2 mm = pix2mm(v);
        for (int i = 0; i < 2; ++i) {
          m_BoxMin[i] = std::min(m_BoxMin[i], mm[i]);
          m_BoxMax[i] = std::max(m_BoxMax[i], mm[i]);
        }
      }
    }
  }
  lua_pushnumber(L, double(m_Extruders.size()));
  lua_setglobal(L, "number_of_extruders");
  lua_pushnumber(L, m_BoxMin[0]);
  lua_setglobal(L, "min_corner_x");
  lua_pushnumber(L, m_BoxMin[1]);
  lua_setglobal(L, "min_corner_y");
  lua_pushnumber(L, double(m_BoxMax[0]) - double(m_BoxMin[0]));
  lua_setglobal(L, "extent_x");
  lua_pushnumber(L, double(m_BoxMax[1]) - double(m_BoxMin[1]));
  lua_setglobal(L, "extent_y");
  lua_pushnumber(L, m_Layers->empty() ? 0.0 : m_Layers->back()->zTopBuildSpace());
  lua_setglobal(L, "extent_z");
  lua_pushnumber(L, double(m_Layers->size()));
  lua_setglobal(L, "number_of_layers");
  // layer(0) needs a layer, so without one these three offsets are not set. With m_Center[0] 110,
  // a 200 mm bed and grid origin 5, the x offset is 110 - 100 + 5 = 15.
  if (!m_Layers->empty()) {
    lua_pushnumber(L, double(m_Center[0]) - m_Metrics->bed_size_x_mm / 2.0 + m_GridOrigin[0]);
    lua_setglobal(L, "gcode_to_model_x");
    lua_pushnumber(L, double(m_Center[1]) - m_Metrics->bed_size_y_mm / 2.0 + m_GridOrigin[1]);
    lua_setglobal(L, "gcode_to_model_y");
    lua_pushnumber(L, layer(0).zTopWorldSpace() - layer(0).thickness());
    lua_setglobal(L, "gcode_to_model_z");
  }
  lua_createtable(L, int(m_Extruders.size()), 0);
  for (size_t i = 0; i < m_Extruders.size(); ++i) {
    lua_pushnumber(L, m_Extruders[i]);
    lua_rawseti(L, -2, int(i));
  }
  lua_setglobal(L, "extruders");
}
