#pragma once
// Implicit leaves and their uniforms, and the CPU-side work on voxel
// volumes: image stacks, iso level, smoothing, and erosion of meshes.  The
// GPU forms (voxelization, meshing, distance and density fields, point
// distribution) are registered by the layers that hold the dexel engine.

#include "libcsgtree/CSGTree_volume.h"

struct lua_State;

// Box filter of `width` voxels along x, then y, then z, in place.  Works on
// the material amount 255 - v; voxels outside the grid count as empty (255).
// With an odd width the window is centred, with an even one it reaches one
// voxel further towards higher indices.  width < 1 leaves the grid as it is.
void smooth_voxel_grid(CSGTree_volume::t_Grid &grid, int width);

// The voxels of the grid below h (material under a threshold byte h).
size_t countVoxelsBelow(const CSGTree_volume::t_Grid &grid, unsigned char h);

// implicit, implicit_from_file, enable_progressive_rendering, set_uniform_*.
void registerImplicitFunctions(lua_State *L);
// volume_stack, set_distance_field_iso, smooth_voxels, erode.
void registerVolumeFunctions(lua_State *L);
