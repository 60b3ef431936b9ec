#pragma once
// Registration of the modelling interface into a Lua state (the steps of
// the basics module).

struct lua_State;

void registerVectorClasses(lua_State *L);
void registerShapeClass(lua_State *L);
// The global Void: an empty Shape of the running script (no creation line).
void registerVoid(lua_State *L);
void registerBasicsFunctions(lua_State *L);
