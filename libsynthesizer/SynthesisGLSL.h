#pragma once
// GLSL text shared by the synthesizer's programs, inserted into their
// generated classes (//@insert) before they are built.

namespace lblsfsyn {
namespace glsl {

// Occupancy volume block and the grid helpers XYZToIndex, XYZToVector,
// IDToPosition (cell centre in the cube -0.5..0.5).
extern const char *const c_Volume;
// The surface voxel record and its list block (std140).
extern const char *const c_Voxel;
// PI, LengthSquared, GetOrthogonalVector, Rotate3D, Rotate2D.
extern const char *const c_Math;
// Voxel2, VoxelState, the optimiser's buffer blocks, the records as texels
// of buffer textures over them (Voxel2Texel, StateTexel, NeighbourTexel) and
// the marker bits.
extern const char *const c_Records;
// Plane, Layer, their blocks and their texels in a buffer texture
// (PlaneTexel, LayerTexel), ProjectOntoPlane, ProjectToPlaneLayer, and the
// Projection of one choice (GetProjection, Project) for many points.
extern const char *const c_PlaneLayer;
// tea, lcg, rnd, rndNormalDeviation.
extern const char *const c_Random;

} // namespace glsl
} // namespace lblsfsyn
