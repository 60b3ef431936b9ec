#pragma once
// What the writers of OBJ, PLY and VRML record for each vertex, taken from
// the mesh's vertex format rather than from the place of bytes in the
// record: the system's own meshes hold 12-byte position-only records, and
// reading a normal or colour "by place" would run past them.  Missing
// normals are computed from the triangles, missing texture coordinates are
// (0, 0) and missing colours white.

#include "LibOrn/Mesh/TriangleMesh.h"

#include <string>
#include <vector>

namespace LibOrn {
namespace Mesh {

// One unit normal per vertex: the format's Normal (float x 3) when it has
// one, otherwise the normalised sum of the unit normals of the triangles
// around the vertex (zero for a vertex no triangle uses).
std::vector<Math::Tuple<float, 3>> vertexNormals(const TriangleMesh &mesh);

// The format's TexCoord0 (float x 2) of each vertex, or (0, 0).
std::vector<Math::Tuple<float, 2>> vertexTexCoords(const TriangleMesh &mesh);

// The format's Color0 of each vertex as bytes: float x 3 scaled by 255 and
// clamped, byte x 3 as stored; white (255, 255, 255) otherwise.
std::vector<Math::Tuple<unsigned char, 3>> vertexColourBytes(const TriangleMesh &mesh);

// Writes `content` to `path` through a temporary file renamed into place;
// throws Fatal with `failure` (a printf text with one %s for the path) and
// the system's reason when that fails.
void writeWholeFile(const char *path, const std::string &content, const char *failure);

} // namespace Mesh
} // namespace LibOrn
