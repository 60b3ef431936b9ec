#pragma once
// Lua 5.1's string functions that can run for minutes inside one C call,
// made to respect the bounds of the state.  Lua runs no hook inside a C
// function, so a backtracking pattern ("string.find(s, '.-.-.-.-x')") or a
// repetition of an empty string a billion times would hold the program past
// any time or instruction bound.  These versions behave as the standard ones
// and, every LuaBudget::c_HookStep steps of their own work, let the state's
// count hook check the bounds (LuaBudget::checkpoint), so the run stops with
// its usual error.  Pattern recursion is also limited to
// c_MaxPatternDepth levels ("pattern too complex"), as later Lua versions do,
// instead of overflowing the C stack.

#include <cstddef>

struct lua_State;

// Nesting levels of the pattern matcher (captures, optional and repeated
// items each take one).
const int c_MaxPatternDepth = 200;

// Replaces find, match, gmatch (and its old name gfind), gsub and rep of L's
// string table (and so the string methods).  Call after the string library is open.
void installBoundedStringFunctions(lua_State *L);
