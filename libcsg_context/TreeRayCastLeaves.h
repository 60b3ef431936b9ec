#pragma once
// The ray-cast leaf readers of the CSG tree model's own kinds: implicits
// (sphere-traced), implicit solids and voxel volumes (ray-marched).

#include "libcsg_context/RayCastLeaf.h"

// Fills out from a CSGTree_implicit, CSGTree_implicit_solid or
// CSGTree_volume; false for any other node.  The leaf refers to the node
// (code, voxels, uniforms, error state): use it while the node lives.
bool readTreeRayCastLeaf(const t_CSGTreeHandle &node, t_RayCastLeaf &out);

// Registers readTreeRayCastLeaf once per process (later calls do nothing).
void registerTreeRayCastLeafReaders();
