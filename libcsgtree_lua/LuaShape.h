#pragma once
// The script's handle on a CSG node (Lua class Shape) and the modelling
// functions that make, combine, place and emit shapes.

#include "libcsgtree_lua/LuaVector.h"
#include "libcsgtree_lua/ScriptTreeTypes.h"

#include <luabind/object.hpp>

#include <cstdint>

#include <string>

struct lua_State;
class Script;

struct lua_Shape
{
  t_CSGTreeHandle m_Node; // shared with parents, other shapes and the emitted store
  Script *m_Script;       // the script running when the shape was made; not owned

  static int s_NumInstances; // live lua_Shape objects

  // Lua's Shape(): a new bare node, no script.
  lua_Shape();
  lua_Shape(Script *script, const t_CSGTreeHandle &node);
  lua_Shape(const lua_Shape &other);
  lua_Shape &operator=(const lua_Shape &other);
  ~lua_Shape();

  lua_Matrix getTransform() const;
  // Overwrites the node's transform in place: every holder of the node sees it.
  void setTransform(const lua_Matrix &m);
  std::string toString() const;
  std::string hash();
};

// Records the current line of the running script on the node and wraps it.
lua_Shape makeShape(lua_State *L, const t_CSGTreeHandle &node);

// A transformed clone of the shape (M applied after the shape's own
// placement); creation lines are carried over the cloned hierarchy.
lua_Shape operator*(const lua_Matrix &m, const lua_Shape &shape);

lua_Shape lua_sphere(lua_State *L, float r);
lua_Shape lua_cone(lua_State *L, float r1, float r2, float h);
lua_Shape lua_cubev(lua_State *L, const lua_Vector &size);
lua_Shape lua_union(lua_State *L, const luabind::object &shapes);
lua_Shape lua_intersection(lua_State *L, const luabind::object &shapes);
lua_Shape lua_difference(lua_State *L, const luabind::object &shapes);
// Files the shape under the brush in the running script.  The brush is a
// whole number from 0 to 255 (a script's number arrives unconverted, so that
// 0/0, 1.5 or 2^32 are refused instead of landing in some brush).
void lua_emit(lua_State *L, lua_Shape *shape, double brush);
// The brush index of a script's number.  Fatal "[<function>] brush id must
// be a whole number from 0 to 255, got <number>" for NaN, infinities and
// fractions, "[<function>] brush id is currently limited to the range
// 0-255" for other numbers outside.
int checkedBrushIndex(const char *function, double brush);
void lua_set_tesselation_factor(float f);

lua_Shape lua_polyhedron(lua_State *L, const luabind::object &points, const luabind::object &triangles);
lua_Shape lua_linear_extrude(lua_State *L, const lua_Vector &dir, const luabind::object &contour,
                             bool keepOrder);
lua_Shape lua_rotate_extrude(lua_State *L, const luabind::object &profile, int segments);
lua_Shape lua_sections_extrude(lua_State *L, const luabind::object &sections);

lua_Shape lua_duplicate(lua_State *L, lua_Shape *shape);
lua_Shape lua_named_magnet(lua_State *L, const std::string &name);
lua_Matrix lua_snap(lua_Shape *shape, const std::string &name, lua_Shape *target,
                    const std::string &targetName);

// Most entries the tables given to one call may hold together, apart from
// the points and triangles of one mesh (c_MaxMeshElements of the engine):
// tables may share sub-tables and values, so their sizes are not bounded by
// the script's memory, while what is built from them is.
const uint64_t c_MaxTableEntries = uint64_t(1) << 20;
// Raises Fatal "[function] more than <bound> entries in the tables of one
// call" once entries exceeds bound; callers count while they read.  Every
// c_EntriesPerBoundCheck entries it checks the run's time bound too
// (LibOrn::System::WorkBound), which raises the run's stop.
void checkTableEntries(const char *function, uint64_t entries, uint64_t bound);
const uint64_t c_EntriesPerBoundCheck = 4096;
