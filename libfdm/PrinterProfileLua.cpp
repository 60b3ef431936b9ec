// The libraries, functions and names of printer.lua's Lua state.

#include "libfdm/PrinterProfileLua.h"

#include "libcore/LuaBudget.h"
#include "libcore/LuaPatterns.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/System/BuildStamp.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;

// What the profile's C functions reach of their host.
struct PrinterProfileAccess
{
  // The host of a function registered by openPrinterProfileEnvironment.
  static PrinterProfileHost &host(lua_State *L)
  {
    return *static_cast<PrinterProfileHost *>(lua_touserdata(L, lua_upvalueindex(1)));
  }
  static std::FILE *output(const PrinterProfileHost &h) { return h.m_Output; }
  static const std::string &scriptPath(const PrinterProfileHost &h) { return h.m_ScriptPath; }
  static std::string &fileContent(PrinterProfileHost &h) { return h.m_FileContent; }
  static size_t &outputWork(PrinterProfileHost &h) { return h.m_OutputWork; }
  static const std::string &pendingFatal(const PrinterProfileHost &h) { return h.m_PendingFatal; }
  static void setPendingFatal(PrinterProfileHost &h, const std::string &message)
  {
    h.m_PendingFatal = message;
    h.m_HasPendingFatal = true;
  }
};

size_t PrinterProfileHost::formatNumber(double v, int digits, char *out) const
{
  const int written = std::snprintf(out, c_MaxNumber, "%0.*f", digits, v);
  return written < 0 ? 0 : std::min(size_t(written), c_MaxNumber - 1);
}

namespace {

int lua_profile_output(lua_State *L)
{
  size_t n = 0;
  const char *s = luaL_checklstring(L, 1, &n);
  PrinterProfileHost &h = PrinterProfileAccess::host(L);
  std::FILE *f = PrinterProfileAccess::output(h);
  if (f == nullptr) {
    return luaL_error(L, "output: no output file is open (printer.lua may only write from its callbacks)");
  }
  // A NUL in a G-code line ends it early for the printer and for most
  // readers of the file.
  const char *nul = static_cast<const char *>(std::memchr(s, '\0', n));
  if (nul != nullptr) {
    return luaL_error(L, "output: the text holds a NUL byte (byte %f of %f)", lua_Number(nul - s + 1),
                      lua_Number(n));
  }
  std::fwrite(s, 1, n, f);
  std::fputc('\n', f);
  // Writing is the profile's work too, and no hook runs inside it: a few
  // instructions that write megabytes each would pass every bound.  The
  // bounds are looked at every so much of it, as after so many
  // instructions (and the call stopped there).
  LuaBudget::countWork(L, PrinterProfileAccess::outputWork(h), 1 + n / 64);
  return 0;
}

// The profile's warnings: the text goes to the console and the profile
// goes on.  It takes the place of Lua's own error in printer.lua, which
// stored profiles use so; every other failure still ends the job.
int lua_profile_error(lua_State *L)
{
  size_t n = 0;
  const char *s = luaL_checklstring(L, 1, &n);
  std::cerr << red << "[lua] ";
  std::cerr.write(s, std::streamsize(n));
  std::cerr << std::endl << gray;
  return 0;
}

// A name is a file of the printer folder: relative, without ".." parts.
bool isPrinterFolderName(const std::string &name)
{
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find('\0') != std::string::npos) {
    return false;
  }
  size_t start = 0;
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

// Reads `name` of the host's printer folder into its file buffer; false
// with the host's pending error set otherwise.
bool readPrinterFolderFile(PrinterProfileHost &h, const std::string &name)
{
  if (!isPrinterFolderName(name)) {
    PrinterProfileAccess::setPendingFatal(h, "[GCode::file] Refused '" + name +
                                                 "': only files inside the printer folder can be read");
    return false;
  }
  const std::string path = PrinterProfileAccess::scriptPath(h) + name;
  if (!LibOrn::System::File::exists(path.c_str())) {
    PrinterProfileAccess::setPendingFatal(h, "[GCode::file] Cannot find file '" + path + "'");
    return false;
  }
  PrinterProfileAccess::fileContent(h) = LibOrn::StlHelpers::loadFileIntoString(path.c_str(), std::nothrow);
  return true;
}

// Keeps no C++ object alive across luaL_error (it unwinds with longjmp):
// the texts live in the host.
int lua_profile_file(lua_State *L)
{
  size_t n = 0;
  const char *s = luaL_checklstring(L, 1, &n);
  PrinterProfileHost &h = PrinterProfileAccess::host(L);
  if (!readPrinterFolderFile(h, std::string(s, n))) {
    return luaL_error(L, "%s", PrinterProfileAccess::pendingFatal(h).c_str());
  }
  std::string &content = PrinterProfileAccess::fileContent(h);
  lua_pushlstring(L, content.data(), content.size());
  content.clear();
  return 1;
}

// The profile's number formats: every number of every move it writes goes
// through one of them.
template <int Digits> int lua_profile_format(lua_State *L)
{
  char text[PrinterProfileHost::c_MaxNumber];
  const double v = double(luaL_checknumber(L, 1));
  lua_pushlstring(L, text, PrinterProfileAccess::host(L).formatNumber(v, Digits, text));
  return 1;
}

void openProfileLibrary(lua_State *L, lua_CFunction opener, const char *name)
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

} // namespace

void openPrinterProfileEnvironment(lua_State *L, PrinterProfileHost &host, bool allowOsIo,
                                   const t_PrinterProfileNames &names)
{
  // No `package`: with it a profile could load native modules even where
  // `os` and `io` are withheld.
  openProfileLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  openProfileLibrary(L, luaopen_table, LUA_TABLIBNAME);
  if (allowOsIo) {
    openProfileLibrary(L, luaopen_os, LUA_OSLIBNAME);
    openProfileLibrary(L, luaopen_io, LUA_IOLIBNAME);
  }
  openProfileLibrary(L, luaopen_string, LUA_STRLIBNAME);
  // The patterns and repetitions of model scripts: one backtracking find
  // would hold a callback past every bound, as no hook runs inside it.
  installBoundedStringFunctions(L);

  const struct
  {
    const char *name;
    lua_CFunction function;
  } functions[] = {{"output", lua_profile_output}, {"file", lua_profile_file},
                   {"error", lua_profile_error},   {"f", lua_profile_format<3>},
                   {"ff", lua_profile_format<6>},  {"fff", lua_profile_format<9>}};
  for (const auto &fn : functions) {
    lua_pushlightuserdata(L, &host);
    lua_pushcclosure(L, fn.function, 1);
    lua_setglobal(L, fn.name);
  }

  setGlobalString(L, "slicer_name", "Brivo");
  setGlobalString(L, "slicer_version", names.slicerVersion);
  setGlobalString(L, "slicer_build_date", LibOrn::System::buildDate());
  setGlobalString(L, "printer_name", names.printerName);
  setGlobalString(L, "filename", names.fileName);
}
