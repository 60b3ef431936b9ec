#pragma once
// Script functions of the application that query the scene, and its mesh
// loader (see BrivoScriptHost.h for the modules that register them).

#include "libcsgtree_lua/LuaVector.h"

#include <luabind/object.hpp>

#include <string>

struct lua_State;
struct lua_Shape;

// The Lua class AAB: a box in scene millimetres.  Empty when, on some axis,
// the minimum is not below the maximum (so a flat box is empty).
struct lua_AAB
{
  float m_Min[3] = {0, 0, 0};
  float m_Max[3] = {0, 0, 0};

  lua_Vector min_corner() const; // w = 0
  lua_Vector max_corner() const;
  lua_Vector center() const;
  lua_Vector extent() const;
  bool empty() const;
  // Moves every minimum down and every maximum up by d (mm), in place.
  void enlarge(float d);
};

// Exact box of a mesh or tessellated shape (its vertices under the node's
// own transform, no GPU); for any other shape the tight box of a 0.1 mm
// rasterisation, all zeros when nothing was found.  Fatal for nil.
lua_AAB lua_get_bbox(lua_Shape *shape);
// {volume mm^3, x, y, z} of a 0.1 mm rasterisation; zeros when empty.
luabind::object lua_volume_and_com(lua_State *L, lua_Shape *shape);
// brush a whole number 0..255 (Fatal otherwise); components clamped to 0..1.
void lua_set_brush_color(lua_State *L, double brush, float r, float g, float b);
// Asks the view for a screenshot of the scene at its next frame.
void lua_screenshot(lua_State *L);
// A shape from a mesh file (read once while unchanged, through the script's
// file cache).  Fatal, naming the file, when it is missing, is not a regular
// file (checked before it is opened), has an extension no mesh reader knows
// (the message lists the known ones) or cannot be read as a mesh.
luabind::object lua_load_generic(lua_State *L, const std::string &path);
