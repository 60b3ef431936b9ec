/*
 * Registers the PLY and VRML writers and turns a TriangleMesh into the contents of one file. Both
 * save methods build the whole file in a string, vertices before triangles, and hand it to
 * writeWholeFile in one call at the end. A stop raised by checkBoundBetweenChunks inside a loop
 * therefore leaves the destination untouched. Both load methods only throw.
 */
#include "LibOrn/Mesh/MeshFormat_ply.h"

#include "LibOrn/Mesh/MeshFile.h"
#include "LibOrn/Mesh/VertexAttributes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

// A call to this empty function makes a linker keep this object file from a static library, and
// with it the static units below.
void linkMeshFormat_ply() {}

namespace {

// Constructing the two units during static initialisation runs registerSelf().
MeshFormat_ply s_Ply_unit;
MeshFormat_wrl s_Wrl_unit;

template <class T> void putLE(std::string &out, T v)
{
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PLY is written little-endian from memory");
  out.append(reinterpret_cast<const char *>(&v), sizeof(T));
}

// printf into a string, in the "C" locale's number format.
template <class... A> void appendf(std::string &out, const char *fmt, A... args)
{
  // The longest text passed here is the PLY header: 227 characters plus the digits of two counts,
  // at most 247. Anything beyond 255 would be cut; snprintf returns the uncut length, hence the
  // clamp below.
  char line[256];
  const int n = snprintf(line, sizeof(line), fmt, args...);
  out.append(line, size_t(n > 0 ? std::min(n, int(sizeof(line)) - 1) : 0));
}

} // namespace

TriangleMesh *MeshFormat_ply::load(const char *path) const
{
  try {
    throw Fatal("[MeshFormat_ply::load] - not yet implemented (file '%s')", path);
  } catch (Fatal &e) {
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

void MeshFormat_ply::save(const char *path, const TriangleMesh *mesh) const
{
  const std::vector<Tuple<unsigned char, 3>> colours = vertexColourBytes(*mesh);
  std::string out;
  appendf(out,
          "ply\nformat binary_little_endian 1.0\nelement vertex %u\nproperty float x\nproperty float y\n"
          "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\nelement face %u\n"
          "property list uchar int vertex_indices\nend_header\n",
          mesh->numVertices(), mesh->numTriangles());
  // A vertex takes 12 + 3 bytes and a triangle 1 + 12, so 8 vertices and 12 triangles add 120 +
  // 156 = 276 bytes. The size_t casts keep the products out of 32-bit arithmetic.
  out.reserve(out.size() + 15 * size_t(mesh->numVertices()) + 13 * size_t(mesh->numTriangles()));
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    checkBoundBetweenChunks(i);
    const TriangleMesh::t_Pos &p = mesh->posAt(i);
    putLE(out, p.x);
    putLE(out, p.y);
    putLE(out, p.z);
    out.append(reinterpret_cast<const char *>(colours[i].data()), 3);
  }
  for (unsigned j = 0; j < mesh->numTriangles(); ++j) {
    checkBoundBetweenChunks(j);
    const TriangleMesh::t_Triangle &t = mesh->triangleAt(j);
    out.push_back(char(3));
    for (int c = 0; c < 3; ++c) {
      putLE(out, int32_t(t.data()[c]));
    }
  }
  writeWholeFile(path, out, "[MeshFormat_ply::save] - cannot open file '%s' for writing");
}

TriangleMesh *MeshFormat_wrl::load(const char *path) const
{
  throw Fatal("[MeshFormat_wrl::load] - not implemented: %s", path);
}

void MeshFormat_wrl::save(const char *path, const TriangleMesh *mesh) const
{
  const char *cannotOpen = "[MeshFormat_wrl::save] - cannot open file '%s' for writing";
  if (mesh->mvf().isNull()) {
    writeWholeFile(path, std::string(), cannotOpen);
    throw Fatal("[MeshFormat_wrl::save] - mesh has no MVF definition: %s", path);
  }
  std::string out = "#VRML V2.0 utf8\n  \n#Written by LibOrn\n  \nShape {\n  geometry IndexedFaceSet {\n"
                    "    solid TRUE\n    coord Coordinate {\n    point [\n";
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    checkBoundBetweenChunks(i);
    const TriangleMesh::t_Pos &p = mesh->posAt(i);
    // %f keeps six decimals, so a coordinate of 0.0000001 is written as 0.000000.
    appendf(out, "%f %f %f,\n", double(p.x), double(p.y), double(p.z));
  }
  out += "      ]  # end point\n    } # end coord\n    coordIndex [\n";
  for (unsigned j = 0; j < mesh->numTriangles(); ++j) {
    checkBoundBetweenChunks(j);
    const TriangleMesh::t_Triangle &t = mesh->triangleAt(j);
    appendf(out, "%d %d %d -1,\n", int(t.x), int(t.y), int(t.z));
  }
  out += "    ] # end coordIndex\n";
  const MVF &f = *mesh->mvf();
  // Color0 stored in another form fails this test, and the file is written without colours.
  if (f.hasAttr(MVF::Float, MVF::Color0, 3)) {
    out += "\n              colorPerVertex TRUE\n              color Color {\n              color [\n";
    for (unsigned i = 0; i < mesh->numVertices(); ++i) {
      const float *c = static_cast<const float *>(f.attr(mesh->vertexDataAt(i), MVF::Float, MVF::Color0, 3));
      appendf(out, "%f %f %f,\n", double(c[0]), double(c[1]), double(c[2]));
    }
    out += "              ] # end inner color group\n              } # end color node\n";
  }
  out += "  } # end geometry\n} # end shape\n";
  writeWholeFile(path, out, cannotOpen);
}

} // namespace Mesh
} // namespace LibOrn
