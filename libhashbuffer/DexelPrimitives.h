#pragma once
// The rasterizable primitives of the fragment-list processor: the dexel
// CSG engine's primitive family, drawn into a DexelCSGProcessor's lists.
//
//  - PrimitiveMesh: mesh, tessellated, cone and sphere leaves; the leaf's
//    triangles uploaded once, drawn with the processor's mesh insertion
//    program (every covered sample becomes one record);
//  - PrimitiveRayMarched: implicit solids and voxel volumes, one ray per
//    pixel marched cell by cell through the leaf's grid;
//  - PrimitiveSphereTraced: distance-field implicits, sphere-traced.
// The ray-cast kinds compile their own program once per leaf (a GLSL error
// of the user's code is kept on the primitive and the leaf, never thrown)
// and copy the processor's insertion state into it at each draw.
//
// Plus the per-primitive geometry of the processor's draws: the clip planes
// of a region of interest and the depth-slab test.

#include "libcsg/DexelArithmetic.h"

#include "libcsg_context/CSGScenePrimitive.h"
#include "libcsg_context/Frustum.h"
#include "libcsg_context/RayCastPrimitives.h"

class DexelCSGProcessor;

namespace DexelRessources {

template <class T_Processor> using PrimitiveBase = RasterizablePrimitivesT<T_Processor>;
typedef CSGScenePrimitive<DexelCSGProcessor> PrimitiveMesh;
typedef RayMarchedPrimitive<DexelCSGProcessor> PrimitiveRayMarched;
typedef SphereTracedPrimitive<DexelCSGProcessor> PrimitiveSphereTraced;

// The four world-space planes (a, b, c, d: a x + b y + c z + d >= 0 keeps a
// point) of the screen rectangle of roi under the frustum, reversed for a
// frustum with the flip flag.  Planes that keep everything when the
// rectangle cannot be formed (an empty roi, a corner at or behind the eye).
void regionClipPlanes(const Frustum &frustum, const Frustum::t_Box &roi, Dexel::t_Plane planes[4]);

// Whether box (leaf space; flat or empty boxes never do) placed by M
// (projection x view x model) reaches the slab [zClipNear - 0.001,
// zClipFar + 0.001] of clip-space z (row 2 of M, before division by w).
bool boxMeetsSlab(const Frustum::t_Matrix &M, const Frustum::t_Box &box, float zClipNear, float zClipFar);

} // namespace DexelRessources
