#pragma once
// The modelling functions that run on the dexel engine and the GPU:
// voxelization (to_voxel_solid, to_voxel_distance_field), meshing (to_mesh,
// to_mesh_dual), density fields (distance_density_field,
// cover_density_field) and point distribution (distribute).  The
// application registers bindLuaModuleCellular with its script host.  Main
// thread, OpenGL context current.

#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/LuaTex3d.h"

#include <luabind/object.hpp>

struct lua_State;

lua_Shape lua_voxelize(lua_State *L, lua_Shape *shape, float voxelSize);
lua_Shape lua_voxelize_tex3d(lua_State *L, lua_Texture3d *texture, float voxelSize);
// Fatal "[to_voxel_solid] texture needs two or more texels along each axis"
// for a texture of size 1 on an axis (no voxel size follows from the box).
lua_Shape lua_voxelize_tex3d_box(lua_State *L, lua_Texture3d *texture, lua_Vector *boxMin,
                                 lua_Vector *boxMax);
// Samples the implicit's code at the lower corner of every voxel by a
// compute shader: solid gives 0 inside / 255 outside, distance gives
// uint(clamp(32 d, -255, 255) + 255) / 2.
template <bool T_Solid> lua_Shape lua_voxelize_implicit(lua_State *L, lua_Shape *shape, float voxelSize);
lua_Shape lua_distance_field_border(lua_State *L, lua_Shape *shape, float voxelSize, int border);

// to_mesh and to_mesh_dual: the shape meshed through dexels of voxelSize mm,
// a positive finite number.  Fatal "[to_mesh] nil shape" for a nil shape,
// "[to_mesh] (second arg) the voxel size ..." for any other voxel size.
template <class T_Mesher> lua_Shape lua_mesher(lua_State *L, lua_Shape *shape, float voxelSize);

// Fatal "[<name>] nil shape" for a nil shape.
lua_Field *lua_distance_density_field(lua_State *L, lua_Shape *shape, float depth, float inner,
                                      float surface);
lua_Field *lua_cover_density_field(lua_State *L, lua_Shape *shape, float coverDepth, float ramp, float base,
                                   float cover);

// {{position, normal, radius}, ...} sorted by position; normals of unit
// length (the generator's scale is taken out).
luabind::object lua_distribute(lua_State *L, lua_Shape *shape, float level);

void bindLuaModuleCellular(lua_State *L);
