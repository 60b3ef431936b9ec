#include "libcsgtree_lua/LuaFinalizers.h"

#include "libcore/LuaBudget.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <luabind/detail/class_registry.hpp>

#include <cstring>
#include <map>

// Everything here runs as Lua C functions and may leave through lua_error (a
// longjmp in Lua 5.1): no C++ object with a destructor lives in these frames.

namespace {

// Private keys of a proxy's real metatable: the script's "__gc" and
// "__metatable" live there under these, out of Lua's sight.
char s_GcKey;
char s_MetatableKey;

// What the bounds stopped, per state (keyed by its budget).
std::map<const LuaBudget *, t_StoppedFinalizers> s_Stopped;

// Notes the finalizer that a bound stopped in T (its stack is kept after the
// failed resume): the Lua function it stopped in, where it was defined.
void noteStopped(const LuaBudget *budget, lua_State *T)
{
  t_StoppedFinalizers &stopped = s_Stopped[budget];
  if (stopped.count++ > 0) {
    return;
  }
  lua_Debug ar;
  for (int level = 0; lua_getstack(T, level, &ar) != 0; ++level) {
    if (lua_getinfo(T, "Sl", &ar) != 0 && std::strcmp(ar.what, "C") != 0) {
      stopped.source = ar.source[0] == '@' ? ar.source + 1 : ar.short_src;
      stopped.line = ar.linedefined;
      return;
    }
  }
}

// Calls the function below the top `nargs` values of L in a new coroutine,
// which inherits L's hooks and, unlike the collecting thread, runs them.
// Raises the call's error in L; a yield abandons the call.  Past a bound
// of the state nothing is called: the finalizer could not run a single
// instruction, and a state closing with thousands of them would pay a
// coroutine and an error for each.
void callInOwnThread(lua_State *L, int nargs)
{
  const LuaBudget *budget = LuaBudget::of(L);
  if (budget != nullptr && budget->stopReason() != LuaBudget::e_Running) {
    ++s_Stopped[budget].count;
    lua_pop(L, nargs + 1);
    return;
  }
  lua_State *T = lua_newthread(L);
  lua_insert(L, -(nargs + 2));
  lua_xmove(L, T, nargs + 1);
  const int status = lua_resume(T, nargs);
  if (status != 0 && status != LUA_YIELD) {
    // A bound stopped the finalizer: L must not swallow it either.
    const bool stopped = LuaBudget::stopsEveryInstruction(T);
    if (budget != nullptr && (stopped || status == LUA_ERRMEM)) {
      noteStopped(budget, T);
    }
    if (stopped) {
      LuaBudget::stopEveryInstruction(L);
    }
    lua_xmove(T, L, 1);
    lua_error(L);
  }
  lua_pop(L, 1); // the coroutine
}

// The stand-in key of a metatable key the script writes or reads.
void pushRealKey(lua_State *L, int key)
{
  if (lua_type(L, key) == LUA_TSTRING) {
    const char *name = lua_tostring(L, key);
    if (std::strcmp(name, "__gc") == 0) {
      lua_pushlightuserdata(L, &s_GcKey);
      return;
    }
    if (std::strcmp(name, "__metatable") == 0) {
      lua_pushlightuserdata(L, &s_MetatableKey);
      return;
    }
  }
  lua_pushvalue(L, key);
}

// __index of the stand-in (upvalue 1: the real metatable): (table, key).
int readProxyMetatable(lua_State *L)
{
  pushRealKey(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}

// __newindex of the stand-in: (table, key, value).
int writeProxyMetatable(lua_State *L)
{
  pushRealKey(L, 2);
  lua_pushvalue(L, 3);
  lua_rawset(L, lua_upvalueindex(1));
  return 0;
}

// The real __gc of every proxy: the script's finalizer, in its own thread.
int finalizeProxy(lua_State *L)
{
  if (!lua_getmetatable(L, 1)) {
    return 0;
  }
  lua_pushlightuserdata(L, &s_GcKey);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    return 0;
  }
  lua_pushvalue(L, 1);
  callInOwnThread(L, 1);
  return 0;
}

// Pushes a new real metatable whose "__metatable" is an empty stand-in that
// reads and writes through to it.
void pushProxyMetatable(lua_State *L)
{
  lua_newtable(L); // the real metatable
  const int real = lua_gettop(L);
  lua_pushcfunction(L, finalizeProxy);
  lua_setfield(L, real, "__gc");
  lua_newtable(L); // the stand-in
  lua_newtable(L); // its metatable
  lua_pushvalue(L, real);
  lua_pushcclosure(L, readProxyMetatable, 1);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, real);
  lua_pushcclosure(L, writeProxyMetatable, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable"); // the stand-in's own metatable is fixed
  lua_setmetatable(L, -2);
  lua_setfield(L, real, "__metatable");
}

// newproxy([boolean or proxy]) as Lua 5.1's (upvalue 1: weak set of the
// real metatables made here).
int boundedNewproxy(lua_State *L)
{
  lua_settop(L, 1);
  lua_newuserdata(L, 0);
  if (lua_toboolean(L, 1) == 0) {
    return 1; // no metatable
  }
  if (lua_isboolean(L, 1)) {
    pushProxyMetatable(L);
    lua_pushvalue(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, lua_upvalueindex(1));
  } else {
    int valid = 0;
    if (lua_getmetatable(L, 1)) {
      lua_rawget(L, lua_upvalueindex(1));
      valid = lua_toboolean(L, -1);
      lua_pop(L, 1);
    }
    luaL_argcheck(L, valid, 1, "boolean or proxy expected");
    lua_getmetatable(L, 1);
  }
  lua_setmetatable(L, 2);
  return 1;
}

// Body of the coroutine of an instance's finalizer: (instance).
int callInstanceFinalizer(lua_State *L)
{
  lua_pushliteral(L, "__finalize");
  lua_gettable(L, 1);
  if (lua_isnil(L, -1)) {
    return 0;
  }
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);
  return 0;
}

// (instance): its finalizer in a coroutine of its own.
int runInstanceFinalizer(lua_State *L)
{
  lua_pushcfunction(L, callInstanceFinalizer);
  lua_pushvalue(L, 1);
  callInOwnThread(L, 1);
  return 0;
}

// True when the instance may have a "__finalize" member: luabind looks it
// up in the instance's own table, then in that table's metatable (its
// class), both raw.  Only a member found there (a property of the class
// among them, whose getter is the script's) needs a call: a state closing
// with millions of Vectors made a coroutine for each.
bool mayHaveFinalizer(lua_State *L)
{
  const int top = lua_gettop(L);
  lua_getfenv(L, 1);
  lua_pushliteral(L, "__finalize");
  lua_rawget(L, -2);
  if (lua_isnil(L, -1) && lua_getmetatable(L, -2)) {
    lua_pushliteral(L, "__finalize");
    lua_rawget(L, -2);
  }
  const bool found = !lua_isnil(L, -1);
  lua_settop(L, top);
  return found;
}

// The __gc of luabind instances.  Upvalues: luabind's collector, an empty
// table.
int destroyInstance(lua_State *L)
{
  lua_settop(L, 1);
  int status = 0;
  if (mayHaveFinalizer(L)) {
    lua_pushcfunction(L, runInstanceFinalizer);
    lua_pushvalue(L, 1);
    status = lua_pcall(L, 1, 0, 0);
  }
  // luabind's collector looks the member up again and would call it
  // without bounds: the instance's own table goes first.
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_setfenv(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);
  if (status != 0) {
    return lua_error(L); // the finalizer's error, left on top
  }
  return 0;
}

} // namespace

t_StoppedFinalizers takeStoppedFinalizers(lua_State *L)
{
  return takeStoppedFinalizers(LuaBudget::of(L));
}

t_StoppedFinalizers takeStoppedFinalizers(const LuaBudget *budget)
{
  t_StoppedFinalizers stopped;
  auto it = s_Stopped.find(budget);
  if (it != s_Stopped.end()) {
    stopped = it->second;
    s_Stopped.erase(it);
  }
  return stopped;
}

void installBoundedFinalizers(lua_State *L)
{
  lua_newtable(L); // weak set of proxy metatables
  lua_newtable(L);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, boundedNewproxy, 1);
  lua_setglobal(L, "newproxy");

  luabind::detail::class_registry *registry = luabind::detail::class_registry::get_registry(L);
  if (registry == nullptr) {
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, registry->cpp_instance());
  lua_pushliteral(L, "__gc");
  lua_rawget(L, -2);
  lua_newtable(L);
  lua_pushcclosure(L, destroyInstance, 2);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
}
