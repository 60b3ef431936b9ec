#pragma once
// Which object a Lua state belongs to, by the object's type: the bindings and
// callbacks a state calls find through it the script, printer settings or
// equations of the run they serve.  One process-wide index, keyed by the
// state and the owner's type, so that owners of different kinds never meet
// (a state may have one owner of each type).  It is locked: the services
// may be built on a thread of their own while the main thread runs scripts.
//
// A coroutine is a state of its own: it has the owners recorded for it,
// not those of the state it was made from (callers that follow coroutines
// look up the main state themselves).  Nothing here closes a state or
// deletes an owner; each owner records its states and forgets them before
// either goes away.

#include <cstddef>
#include <vector>

struct lua_State;

// The untyped index behind LuaStateOwner; `type` is the tag of the owner's
// type (LuaStateOwner<T>::tag()).
class LuaStateOwners
{
public:
  // Records `owner` for (L, type), replacing an earlier one; a null state
  // or owner records nothing.
  static void set(lua_State *L, const void *type, void *owner);
  // The owner recorded for (L, type); null when none (or L is null).
  static void *find(lua_State *L, const void *type);
  // Forgets the owner of (L, type); with a non-null `owner`, only when it is
  // that one.  True when an entry was forgotten.
  static bool clear(lua_State *L, const void *type, const void *owner);
  // The states whose owner of `type` is `owner`, in no particular order.
  static std::vector<lua_State *> statesOf(const void *type, const void *owner);
  // How many states have an owner of `type`.
  static size_t count(const void *type);
};

// The typed face of the index: LuaStateOwner<Script>::find(L) is the script
// running L.  T may be an incomplete type.
template <class T> class LuaStateOwner
{
public:
  static void set(lua_State *L, T *owner) { LuaStateOwners::set(L, tag(), owner); }
  static T *find(lua_State *L) { return static_cast<T *>(LuaStateOwners::find(L, tag())); }
  static bool clear(lua_State *L, const T *owner = nullptr) { return LuaStateOwners::clear(L, tag(), owner); }
  static std::vector<lua_State *> statesOf(const T *owner) { return LuaStateOwners::statesOf(tag(), owner); }
  static size_t count() { return LuaStateOwners::count(tag()); }

  // One address per owner type in the whole program (an inline function's
  // static is one object in every translation unit).
  static const void *tag()
  {
    static const char s_Tag = 0;
    return &s_Tag;
  }
};
