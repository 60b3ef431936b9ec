#pragma once
// Infill density fields of a CSG tree for one brush, from the scene's
// distance field (64^3 voxels over the tree's processing box): one byte per
// voxel, a percentage scaled to 0..255 (x fastest), and the world box the
// grid covers.
//
//  - distance form: high percent at the surface, falling linearly to low at
//    `range` mm inside (with `outside`, from low at range inside to high at
//    range outside); xyOnly seeks the nearest surface in the voxel's z layer;
//  - cover form: high percent under upward-facing surfaces down to
//    `thickness` mm, then falling back to low over `transition` mm.
//
// A range of 0 (distance form) or a thickness plus transition of 0 (cover
// form) has no finite scale: Fatal "[<function>] ... must be positive".
// Errors of the distance field pass through ("Invalid pointer !" for an
// empty tree).  Main thread, OpenGL context current.

#include "libcsgtree/CSGTreeTypes.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 1>> t_DensityGrid;

// Returns the grid side (64).
int compute_distance_density_field(t_CSGTreeHandle tree, int brush, float range, float low, float high,
                                   bool xyOnly, bool outside, t_DensityGrid &grid,
                                   LibOrn::Geometry::AAB<3, float> &box);
void compute_cover_density_field(t_CSGTreeHandle tree, int brush, float thickness, float transition,
                                 float low, float high, t_DensityGrid &grid,
                                 LibOrn::Geometry::AAB<3, float> &box);

// Byte of a percentage: trunc(p x 255 / 100) clamped to 0..255.
unsigned char densityByte(float percent);
// Grid side of both forms.
const int c_DensityFieldResolution = 64;
