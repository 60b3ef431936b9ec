/*
 * Gives scripts bounded text output, file inclusion and number formatting, and checks the names of
 * input files. Printed text is converted to wide text for the script's log and also written to
 * standard error. An included file runs in the caller's Lua state, and its error text is reworked
 * to name the file and line. The functions Lua calls directly collect a failure as text, let their
 * C++ objects go and only then raise the Lua error.
 */
#include "libcsgtree_lua/LuaConsole.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptConsole.h"

#include "libcore/LuaSource.h"

#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Errors/Fatal.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <luabind/luabind.hpp>

#include <iostream>
#include <new>

const char *const c_PluginInterfaceVersion = "0.11";

// Unlike lua_print, does not refuse text that cannot be converted: each byte from 0x80 up becomes
// one '?'. The size given to the log counts bytes, not wide characters.
void appendOutput(Script &script, const std::string &text)
{
  std::wstring wide;
  wide.reserve(text.size());
  try {
    wide = script.m_Converter.fromBytes(text);
  } catch (const std::exception &) {
    for (unsigned char c : text) {
      wide.push_back(c < 0x80 ? wchar_t(c) : L'?');
    }
  }
  script.logLine(std::move(wide), text.size());
}

void checkInputFile(const char *function, const std::string &path, const std::string &notFound)
{
  // The system would take the name as cut there and read another file.
  if (path.find('\0') != std::string::npos) {
    throw LibOrn::Errors::Fatal(
        "[%s] cannot read '%s': the name holds a NUL character, which no file name can", function,
        LibOrn::CppHelpers::shownText(path).c_str());
  }
  using namespace LibOrn::System::File;
  // The kind is asked before existence, so a folder is reported with its own reason and not as
  // missing.
  const e_Kind kind = kindOf(path.c_str());
  if (kind == e_Folder || kind == e_Special) {
    throw LibOrn::Errors::Fatal("[%s] cannot read '%s': %s", function, path.c_str(),
                                notAFileReason(path.c_str()).c_str());
  }
  if (!exists(path.c_str())) {
    // Passed through "%s" so that a percent sign in a file name is not read as a format.
    throw LibOrn::Errors::Fatal("%s", notFound.c_str());
  }
}

std::string rewriteLuaPosition(const std::string &text)
{
  // The first ':' followed by one or more digits and another ':'.
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
    size_t end = colon + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      ++end;
    }
    if (end > colon + 1 && end < text.size() && text[end] == ':') {
      return text.substr(0, colon) + ", line " + text.substr(colon + 1, end - colon - 1) + ":\n" +
             text.substr(end + 1);
    }
  }
  return text;
}

std::string printTruncationNote(size_t size, size_t shown)
{
  return " ... [print] " + std::to_string(size) + " bytes, only the first " + std::to_string(shown) +
         " shown";
}

void lua_print(lua_State *L, const std::string &text)
{
  lua_print(L, text.data(), text.size());
}

void lua_print(lua_State *L, const char *text, size_t size)
{
  Script &script = ActiveScripts::running(L);
  size_t shown = size;
  if (shown > c_MaxPrintBytes) {
    // Cut before the character that straddles the bound.
    shown = c_MaxPrintBytes;
    // UTF-8 continuation bytes have the form 10xxxxxx. If a three-byte character starts one byte
    // before the bound, text[shown] is its second byte and the cut moves back by one. Reading
    // text[shown] is valid because shown is below size here.
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) {
      --shown;
    }
  }
  // Conversion comes before any output, so text that fails it reaches neither the log nor standard
  // error.
  std::wstring wide;
  try {
    wide = script.m_Converter.fromBytes(LibOrn::CppHelpers::shownText(std::string(text, shown)));
  } catch (const std::bad_alloc &) {
    throw;
  } catch (const std::exception &) {
    throw LibOrn::Errors::Fatal(
        "[print] string '%s' could not be properly processed for printing (non-ASCII string?)!",
        std::string(text, shown).c_str());
  }
  std::string note;
  if (shown < size) {
    note = printTruncationNote(size, shown);
    wide += script.m_Converter.fromBytes(note);
  }
  script.logLine(std::move(wide), shown + note.size());
  std::cerr << Console::white << "[lua] " << LibOrn::CppHelpers::shownText(std::string(text, shown)) << note
            << std::endl
            << Console::gray;
}

int lua_print_string(lua_State *L)
{
  bool failed = false;
  {
    std::string error;
    // The type is tested before lua_tolstring, which would convert a number, so print(5) raises
    // this message.
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) {
      error = "No matching overload found, candidates:\nvoid print(string)";
    } else {
      size_t size = 0;
      const char *text = lua_tolstring(L, 1, &size);
      try {
        lua_print(L, text, size);
      } catch (const LibOrn::Errors::Fatal &e) {
        error = e.message();
      } catch (const std::bad_alloc &) {
        error = "[print] out of memory";
      } catch (const std::exception &e) {
        error = std::string("[print] ") + e.what();
      }
    }
    failed = !error.empty();
    if (failed) {
      lua_pushlstring(L, error.data(), error.size());
    }
  }
  // No C++ object is alive here: lua_error does not return.
  if (failed) {
    return lua_error(L);
  }
  return 0;
}

namespace {

// Runs the file; answers the number of results, or -1 with the error text.
int runIncludedFile(lua_State *L, const std::string &path, std::string &error)
{
  // Asked without opening: a FIFO would hold the open (and, as a dependency,
  // every later change check) until a writer comes.  Outside the script's
  // folder the answer is the same whether the file exists or not.
  error = luaFileRefusal(L, "dofile", path);
  if (!error.empty()) {
    return -1;
  }
  if (!fileExists(path)) {
    error = LibOrn::Errors::Fatal("[dofile] file '%s' not found", path.c_str()).message();
    return -1;
  }
  Script &script = ActiveScripts::running(L);
  // Recorded before loading, so a file that fails to compile is still a dependency.
  script.addDependency(path);
  const int base = lua_gettop(L);
  int status = loadLuaSourceFile(L, path, "dofile");
  // These failures keep their own text. Other load errors, such as a syntax error, go on to the
  // rewriting below together with run errors.
  if (isRefusedChunkStatus(status) || status == LUA_ERRMEM) {
    error = lua_tostring(L, -1);
    lua_settop(L, base);
    return -1;
  }
  // The chunk may return any number of values. With the path at index 1, base is 1; two results
  // raise the top to 3, and 3 - 1 gives 2.
  if (status == 0) {
    status = lua_pcall(L, 0, LUA_MULTRET, 0);
  }
  if (status == 0) {
    return lua_gettop(L) - base;
  }
  std::string text;
  // An error value can also be a table or nil; text then stays empty and gets the placeholder. The
  // string is copied before lua_settop drops it, since Lua may collect it afterwards.
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    text.assign(s, len);
  }
  lua_settop(L, base);
  if (text.empty()) {
    text = "(no error message)";
  }
  // A message starting with '[', as those raised here do, gets the path and the script's recorded
  // line put in front. Other text is searched for a position written by Lua.
  if (text[0] == '[') {
    error =
        "[dofile] error in file '" + path + "', line " + std::to_string(script.m_CurrentLine) + ":\n" + text;
  } else {
    error = rewriteLuaPosition(text);
  }
  if (error.size() > LibOrn::Errors::Fatal::c_BufferSize - 1) {
    error.resize(LibOrn::Errors::Fatal::c_BufferSize - 1);
  }
  return -1;
}

} // namespace

int lua_dofile(lua_State *L)
{
  int results = -1;
  {
    std::string error;
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) {
      error = "[dofile] expects exactly one string (the file path)";
    } else {
      std::string path = lua_tostring(L, 1);
      try {
        results = runIncludedFile(L, path, error);
      } catch (const LibOrn::Errors::Fatal &e) {
        error = e.message();
      } catch (const std::bad_alloc &) {
        error = "[dofile] out of memory running '" + path + "'";
      } catch (const std::exception &e) {
        error = e.what();
      }
    }
    if (results < 0) {
      lua_pushlstring(L, error.data(), error.size());
    }
  }
  // No C++ object is alive here: lua_error does not return.
  if (results < 0) {
    return lua_error(L);
  }
  // The count makes Lua return just the chunk's values from the top of the stack, not the path
  // below them.
  return results;
}

std::string lua_float2str(float value, int digits)
{
  if (digits < 0) {
    digits = 0;
  }
  // "%%" yields a plain percent sign: digits 2 gives the format "%0.2f", which turns 3.14159 into
  // "3.14".
  std::string format = LibOrn::CppHelpers::sprint("%%0.%df", digits);
  return LibOrn::CppHelpers::sprint(format.c_str(), double(value));
}

std::string lua_plugin_version()
{
  return c_PluginInterfaceVersion;
}
