#pragma once
// The base library's own binary mesh files, signature "mesh".
//
// Little-endian, 32-bit fields, no magic number:
//   S (record size), NV, NV records of S bytes, NT, NT x 3 vertex indices,
//   NS (optional), NS surfaces {L, L name bytes + a zero byte, K, K triangle
//   ids, 3 colour floats}, then the vertex format block of MVF::save
//   (optional: without it, 32-byte records mean position, normal, texture
//   coordinate).
// Any mesh is written byte for byte with its format; a mesh without a format
// is written as its positions with a position-only format (32-byte records
// excepted: they are written whole, without a block, for the default
// format), so that whatever is saved loads again.  Reading gives a raw-bytes
// mesh (TriangleMesh_raw) carrying the stored format, which typed loading
// converts (loadTriangleMesh<T, List>).
//
// Bad input throws Fatal naming the file: a record size that differs from the
// size of the vertex format or an attribute reaching past the record, no
// vertex or no triangle, counts the file cannot hold, a file that ends inside
// a block, an index outside the mesh, a surface name longer than 1023 bytes
// or without its zero byte, a position (three floats) with an infinite or
// NaN coordinate.

#include "LibOrn/Mesh/TriangleMeshFormat.h"

namespace LibOrn {
namespace Mesh {

class MeshFormat_mesh : public TriangleMeshFormat_plugin
{
public:
  MeshFormat_mesh() { registerSelf(); }

  const char *signature() const override { return "mesh"; }
  TriangleMesh *load(const char *path) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;

  // Position (3 floats), normal (3 floats), texture coordinate (2 floats).
  static MVF *newDefaultVertexFormat();
};

} // namespace Mesh
} // namespace LibOrn
