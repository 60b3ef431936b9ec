#include "libcore/LuaSource.h"

#include "LibOrn/System/File.h"

#include <lua.hpp>

#include <filesystem>
#include <new>

namespace {

// Offset of the code after a first line starting with "#", at its line end
// (kept, so that line numbers stay right); 0 without one.
size_t firstCodeByte(const std::string &chunk)
{
  if (chunk.empty() || chunk[0] != '#') {
    return 0;
  }
  const size_t eol = chunk.find('\n');
  return eol == std::string::npos ? chunk.size() : eol;
}

// Raises the refusal as a Lua error.  lua_error does not return (a longjmp
// in Lua 5.1), so no C++ object may be alive when it is called.
int raisePrecompiledRefusal(lua_State *L, const char *tag, const char *what)
{
  {
    const std::string text = precompiledChunkMessage(tag, what);
    lua_pushlstring(L, text.data(), text.size());
  }
  return lua_error(L);
}

// loadstring(s [, chunkname])
int sourceLoadString(lua_State *L)
{
  size_t len = 0;
  const char *s = luaL_checklstring(L, 1, &len);
  const char *name = luaL_optstring(L, 2, s);
  if (len > 0 && s[0] == LUA_SIGNATURE[0]) {
    return raisePrecompiledRefusal(L, "loadstring", "the string");
  }
  if (luaL_loadbuffer(L, s, len, name) != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

struct t_LoadReader
{
  bool first = true;
  bool precompiled = false;
};

// The pieces of load(f): each call of f must give a string or nil (end).
const char *loadReader(lua_State *L, void *ud, size_t *size)
{
  t_LoadReader *state = static_cast<t_LoadReader *>(ud);
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) {
    luaL_error(L, "reader function must return a string");
  }
  lua_replace(L, 3); // keeps the piece alive while the parser reads it
  const char *piece = lua_tolstring(L, 3, size);
  if (state->first && *size > 0) {
    state->first = false;
    if (piece[0] == LUA_SIGNATURE[0]) {
      state->precompiled = true;
      luaL_error(L, "precompiled chunk");
    }
  }
  return piece;
}

// load(f [, chunkname])
int sourceLoad(lua_State *L)
{
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char *name = luaL_optstring(L, 2, "=(load)");
  lua_settop(L, 3);
  t_LoadReader state;
  const int status = lua_load(L, loadReader, &state, name);
  if (state.precompiled) {
    return raisePrecompiledRefusal(L, "load", "the chunk");
  }
  if (status != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

// loadfile([file]): without a file name the standard version reads standard
// input, which a model script has no business with.
int sourceLoadFile(lua_State *L)
{
  const char *file = luaL_checkstring(L, 1);
  bool refused = false;
  {
    const std::string refusal = luaFileRefusal(L, "loadfile", file);
    if (!refusal.empty()) {
      lua_pushlstring(L, refusal.data(), refusal.size());
      refused = true;
    }
  }
  // No C++ object is alive here: lua_error does not return.
  if (refused) {
    return lua_error(L);
  }
  const int status = loadLuaSourceFile(L, file, "loadfile");
  if (isRefusedChunkStatus(status)) {
    return lua_error(L);
  }
  if (status != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

} // namespace

bool isPrecompiledLuaChunk(const std::string &chunk)
{
  size_t first = firstCodeByte(chunk);
  // As the standard loader, the byte after the skipped line's end decides.
  if (first > 0 && first < chunk.size()) {
    ++first;
  }
  return first < chunk.size() && chunk[first] == LUA_SIGNATURE[0];
}

std::string precompiledChunkMessage(const std::string &tag, const std::string &what)
{
  return "[" + tag + "] " + what + " is a precompiled Lua chunk; only Lua source text is accepted";
}

size_t s_MaxLuaFileBytes = c_DefaultMaxLuaFileBytes;

size_t maxLuaFileBytes()
{
  return s_MaxLuaFileBytes;
}

void setMaxLuaFileBytes(size_t bytes)
{
  s_MaxLuaFileBytes = bytes;
}

std::string oversizedChunkMessage(const std::string &tag, const std::string &file, size_t bound)
{
  return "[" + tag + "] '" + file + "' is larger than " + std::to_string(bound) +
         " bytes, the most a Lua file may have";
}

int readLuaFile(const std::string &tag, const std::string &file, std::string &chunk, std::string &error)
{
  using namespace LibOrn::System::File;
  // Checked on the open file: a FIFO or device put in the file's place
  // after any test of the name is refused without waiting on it.
  const size_t bound = s_MaxLuaFileBytes;
  std::string why;
  e_ReadFault fault = e_ReadDone;
  if (readInputFile(file.c_str(), chunk, &why, bound, &fault)) {
    return 0;
  }
  if (fault == e_ReadTooLarge) {
    error = oversizedChunkMessage(tag, file, bound);
    return c_OversizedChunkStatus;
  }
  const e_Kind kind = kindOf(file.c_str());
  error = fault == e_OpenRefused && (kind == e_Folder || kind == e_Special)
              ? "[" + tag + "] cannot read '" + file + "': " + why
              : "cannot open " + file; // as the standard loader says; a read error too
  return LUA_ERRFILE;
}

int loadLuaSourceFile(lua_State *L, const std::string &file, const std::string &tag)
{
  std::string chunk, error;
  try {
    const int read = readLuaFile(tag, file, chunk, error);
    if (read != 0) {
      lua_pushlstring(L, error.data(), error.size());
      return read;
    }
  } catch (const std::bad_alloc &) {
    chunk.clear();
    chunk.shrink_to_fit();
    error = "[" + tag + "] out of memory reading '" + file + "'";
    lua_pushlstring(L, error.data(), error.size());
    return LUA_ERRMEM;
  }
  return loadLuaSourceText(L, chunk, file, tag);
}

int loadLuaSourceText(lua_State *L, const std::string &chunk, const std::string &file, const std::string &tag)
{
  try {
    if (isPrecompiledLuaChunk(chunk)) {
      const std::string text = precompiledChunkMessage(tag, "'" + file + "'");
      lua_pushlstring(L, text.data(), text.size());
      return c_PrecompiledChunkStatus;
    }
    const size_t first = firstCodeByte(chunk);
    const std::string name = "@" + file;
    return luaL_loadbuffer(L, chunk.data() + first, chunk.size() - first, name.c_str());
  } catch (const std::bad_alloc &) {
    const std::string text = "[" + tag + "] out of memory loading '" + file + "'";
    lua_pushlstring(L, text.data(), text.size());
    return LUA_ERRMEM;
  }
}

namespace {

// The registry key of the confining folder: the address of this object.
const char s_ConfinedFolderKey = 0;

// The confining folder of L; empty when none is set.
std::string confinedFolder(lua_State *L)
{
  lua_pushlightuserdata(L, const_cast<char *>(&s_ConfinedFolderKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  size_t len = 0;
  const char *folder = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
  std::string result = folder == nullptr ? std::string() : std::string(folder, len);
  lua_pop(L, 1);
  return result;
}

// `file` (taken from the working folder when relative) resolves, links
// followed, to a path inside the real folder `base`.
bool resolvesInside(const std::string &file, const std::filesystem::path &base)
{
  std::error_code ec;
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
  if (ec) {
    return false;
  }
  const std::filesystem::path rel = real.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}

} // namespace

void confineLuaFiles(lua_State *L, const std::string &folder)
{
  lua_pushlightuserdata(L, const_cast<char *>(&s_ConfinedFolderKey));
  if (folder.empty()) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, folder.data(), folder.size());
  }
  lua_rawset(L, LUA_REGISTRYINDEX);
}

std::string luaFileRefusal(lua_State *L, const std::string &tag, const std::string &file)
{
  const std::string head = "[" + tag + "] cannot read '" + file + "': ";
  const std::string folder = confinedFolder(L);
  if (!folder.empty()) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::canonical(folder, ec);
    if (ec || !resolvesInside(file, base)) {
      return head + "it lies outside the script's folder '" + (ec ? folder : base.string()) +
             "' (the io/os libraries lift this bound)";
    }
  }
  using namespace LibOrn::System::File;
  const e_Kind kind = kindOf(file.c_str());
  if (kind == e_Folder || kind == e_Special) {
    return head + notAFileReason(file.c_str());
  }
  return std::string();
}

void installSourceOnlyLoaders(lua_State *L)
{
  lua_register(L, "loadstring", sourceLoadString);
  lua_register(L, "load", sourceLoad);
  lua_register(L, "loadfile", sourceLoadFile);
}
