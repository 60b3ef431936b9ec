#pragma once
// Mesh operations of the modelling interface: orientation, vertex merging,
// linear offsets, convex hulls, mesh information and mesh files.

#include "libcsgtree_lua/LuaShape.h"

#include <string>

struct lua_State;

namespace luaMeshInfo {
enum e_MeshInfo : int
{
  e_Vertices = 0,
  e_Triangles = 1,
  e_Normals = 2,
  e_LocalEdgeSize = 3
};
} // namespace luaMeshInfo

lua_Shape lua_flip(lua_State *L, lua_Shape *shape);
lua_Shape lua_merge_vertices(lua_State *L, lua_Shape *shape);
// Directions (Vectors) and distances (numbers) pair by position; a missing
// distance is 0, a distance without a direction is refused.
lua_Shape lua_linear_offsets(lua_State *L, lua_Shape *shape, const luabind::object &directions,
                             const luabind::object &distances);
lua_Shape lua_convex_hull(lua_State *L, const luabind::object &value);
template <luaMeshInfo::e_MeshInfo T_Info>
luabind::object lua_mesh_information(lua_State *L, lua_Shape *shape);
// The files are written inside the script's folder unless the io/os
// libraries are open to the script, under a temporary name first.
void lua_dump_mesh(lua_State *L, lua_Shape *shape, const std::string &file);
void lua_dump_mesh_union(lua_State *L, const luabind::object &shapes, const std::string &file);
