#pragma once
// Finalizers written by a script run under the bounds of the run.  Lua 5.1
// turns every hook off while it calls a finalizer (a __gc metamethod, and
// through luabind's collector the "__finalize" member of an object), so the
// count hook that checks the instruction and time bounds never fires there:
// a finalizer could loop for ever, at a collection or at lua_close.  Here
// every finalizer the script can write is called in a coroutine of its own,
// which has the state's hooks and allowed to run them.
//
// Two ways lead from a script to a finalizer:
// - newproxy(true): its metatable is kept from the script, which sees and
//   edits a stand-in table; a "__gc" written there is kept aside and called
//   by the real metatable's __gc.
// - any luabind object (a Shape, a Vector) given a "__finalize" member:
//   luabind's collector of instances is wrapped so that the member is looked
//   up and called in the coroutine, and the C++ object is destroyed
//   whatever the finalizer did.
// A finalizer's error (its own, or the stop of a bound) is raised after the
// object is finalized, as Lua does for a __gc that fails.  Once a bound of
// the state has passed, finalizers are not called at all (the object is
// still finalized); both are noted for takeStoppedFinalizers.

#include <cstddef>
#include <string>

struct lua_State;
class LuaBudget;

// The finalizers of a state that its bounds stopped or kept from running.
struct t_StoppedFinalizers
{
  size_t count = 0;   // stopped while running, or not called past a bound
  std::string source; // of the first one stopped while running ("" if none)
  int line = -1;      // where its function was defined, -1 when unknown
};

// Replaces the base library's newproxy and wraps luabind's collector of
// instances in L.  Call after luabind::open and the base library.
void installBoundedFinalizers(lua_State *L);

// What the bounds stopped among the finalizers of the state of L (of
// `budget`, the state's budget, also once the state is closed) since the
// last call, which forgets it.
t_StoppedFinalizers takeStoppedFinalizers(lua_State *L);
t_StoppedFinalizers takeStoppedFinalizers(const LuaBudget *budget);
