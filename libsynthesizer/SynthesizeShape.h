#pragma once
// The work behind the script function `synthesize`: the shape's surface
// grown into a textured shell by example, as a voxel-volume node, and its
// colours as a 3D field.

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTreeTypes.h"

#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <cstdint>
#include <string>
#include <vector>

struct t_SynthesisResult
{
  t_CSGTreeHandle volume;       // CSGTree_volume placed on the cube around the mesh's box
  CSGTree::t_BBox box;          // world box of the volume
  int fieldSize[3] = {0, 0, 0}; // colour field texels per axis
  std::vector<uint8_t> colours; // r, g, b per texel, x fastest, then y, then z
};

// A new mesh of position + face-normal records, three own vertices per
// triangle, in the node's parent frame: from a mesh node, or the current
// tessellation of a tessellated primitive.  Fatal "[synthesize] input shape
// via CSG operations not yet supported!" for any other node, and
// "[synthesize] the shape's mesh has no triangles" for an empty one.
LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> synthesisMesh(CSGTree &node);

// Two runs of one synthesizer over the shape's mesh: `fineLevels` with the
// exemplar in black and white (the occupancy becomes the volume, thickened
// by `thickness` cells), then `colourLevels` in colour (the colour field).
// The script function passes 8 and 6.  Needs a current OpenGL 4.3 context.
t_SynthesisResult synthesizeShape(CSGTree &node, const std::string &exemplar, float thickness, int fineLevels,
                                  int colourLevels);
