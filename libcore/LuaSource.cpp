#include "libcore/LuaSource.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/StlHelpers.h"

#include <lua.hpp>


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
  const int status = loadLuaSourceFile(L, file, "loadfile");
  if (status == c_PrecompiledChunkStatus) {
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

bool readLuaFile(const std::string &file, std::string &chunk, std::string &error)
{
  try {
    chunk = LibOrn::StlHelpers::loadFileIntoString(file.c_str());
  } catch (const LibOrn::Errors::Fatal &) {
    error = "cannot open " + file;
    return false;
  }
  return true;
}

int loadLuaSourceFile(lua_State *L, const std::string &file, const std::string &tag)
{
  std::string chunk, error;
  if (!readLuaFile(file, chunk, error)) {
    lua_pushlstring(L, error.data(), error.size());
    return LUA_ERRFILE;
  }
  if (isPrecompiledLuaChunk(chunk)) {
    const std::string text = precompiledChunkMessage(tag, "'" + file + "'");
    lua_pushlstring(L, text.data(), text.size());
    return c_PrecompiledChunkStatus;
  }
  const size_t first = firstCodeByte(chunk);
  const std::string name = "@" + file;
  return luaL_loadbuffer(L, chunk.data() + first, chunk.size() - first, name.c_str());
}

void installSourceOnlyLoaders(lua_State *L)
{
  lua_register(L, "loadstring", sourceLoadString);
  lua_register(L, "load", sourceLoad);
  lua_register(L, "loadfile", sourceLoadFile);
}
