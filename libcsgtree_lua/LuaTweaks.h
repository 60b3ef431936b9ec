#pragma once
// The ui_* functions through which a model script declares its tweaks and
// reads their values (first run: the declared value; later runs: the value
// the user set).  ui_field hands the painted field to the script as a Tex3d
// (needs the OpenGL context).

#include "libcsgtree_lua/LuaVector.h"

#include <luabind/object.hpp>

#include <string>

struct lua_State;

float lua_ui_scalar(lua_State *L, const std::string &name, float value, float min, float max);
float lua_ui_scalarBox(lua_State *L, const std::string &name, float value, float step);
int lua_ui_number(lua_State *L, const std::string &name, int value, int min, int max);
int lua_ui_numberBox(lua_State *L, const std::string &name, int value);
bool lua_ui_bool(lua_State *L, const std::string &name, bool value);
std::string lua_ui_text(lua_State *L, const std::string &name, const std::string &value);
int lua_ui_radio(lua_State *L, const std::string &name, const luabind::object &options);
int lua_ui_combo(lua_State *L, const std::string &name, const luabind::object &items);
lua_Matrix lua_ui_pick(lua_State *L, const std::string &name);
std::string lua_ui_select_file(lua_State *L, const std::string &name);
struct lua_Texture3d;
// The field's cells (64^3 zeros at first) as a new r8f Tex3d, uploaded.
const int c_UIFieldSize = 64;
lua_Texture3d *lua_ui_field(lua_State *L, const std::string &name, lua_Vector *mn, lua_Vector *mx,
                            bool defaultShading);
float lua_ui_field_value_at(lua_State *L, const std::string &name, lua_Vector *point);
// Names the tweak file; a path outside the script's folder is refused
// unless io/os are open to the script.
void lua_ui_tweaks_file(lua_State *L, const std::string &path);

// The tweak module of every fresh state.
void bindLuaModuleUI(lua_State *L);
