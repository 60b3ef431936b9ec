#pragma once
// Names that C code uses in one Lua state over and over, as globals or as
// keys of the tables it builds (a few per path written, three around every
// profile call), interned once.
//
// Every name C code passes as a C string is hashed and looked up in the
// state's string table before Lua even reaches the global; a name kept here
// is pushed as the string Lua already holds, and the global is found from
// it directly.  The reads and writes are the ones lua_getglobal and
// lua_setglobal make, metamethods of the globals table included.
//
// The state's registry holds the names for as long as the state lives; a
// LuaNames must not be used after its state is closed.

#include <lua.hpp>

#include <initializer_list>
#include <vector>

class LuaNames
{
public:
  // Interns `names` in L; the calls below name them by their position in
  // the list.
  LuaNames(lua_State *L, std::initializer_list<const char *> names) : m_L(L)
  {
    m_Refs.reserve(names.size());
    for (const char *name : names) {
      lua_pushstring(L, name);
      m_Refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
  }

  lua_State *state() const { return m_L; }

  // Global i = v.
  void setNumber(int i, double v) const
  {
    pushName(i);
    lua_pushnumber(m_L, v);
    lua_settable(m_L, LUA_GLOBALSINDEX);
  }
  void setBool(int i, bool v) const
  {
    pushName(i);
    lua_pushboolean(m_L, v ? 1 : 0);
    lua_settable(m_L, LUA_GLOBALSINDEX);
  }
  // Global i = the value on top of the stack, which is popped.
  void setFromTop(int i) const
  {
    pushName(i);
    lua_insert(m_L, -2);
    lua_settable(m_L, LUA_GLOBALSINDEX);
  }
  // Pushes the value of global i.
  void push(int i) const
  {
    pushName(i);
    lua_gettable(m_L, LUA_GLOBALSINDEX);
  }

  // Pushes name i itself (a key for a table being built).
  void pushName(int i) const { lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_Refs[size_t(i)]); }

private:
  lua_State *m_L;
  std::vector<int> m_Refs;
};
