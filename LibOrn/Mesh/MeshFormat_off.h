#pragma once
// OFF meshes, signature "off": the plain triangle form only.
//
// Reads the header word "OFF" (exactly), the counts NV NT NE (NE ignored),
// NV positions and NT faces "3 a b c"; tokens are separated by any blanks
// and line ends.  A loaded mesh is a TriangleMesh_generic<
// MeshFormat_off::t_VertexData> (position, normal; with its MVF); each
// vertex carries the unit normal of the last triangle that uses it (zero
// when unused or degenerate).
//
// Writes "OFF", "NV NT 0", one "x y z" line per vertex (printf %g) and one
// "3 a b c" line per triangle; normals, attributes and surfaces are not
// written.
//
// Bad input throws Fatal naming the file: a missing or colour header
// (COFF, NOFF, ...), no vertex or no face, counts larger than the file
// could hold, a premature end, a face that is not a triangle, a vertex index
// outside 0..NV-1, a token of 1024 characters or more, a position with an
// infinite coordinate (a number beyond the float range).

#include "LibOrn/Mesh/TriangleMeshFormat.h"

namespace LibOrn {
namespace Mesh {

class MeshFormat_off : public TriangleMeshFormat_plugin
{
public:
  struct t_VertexData
  {
    Math::Tuple<float, 3> pos;
    Math::Tuple<float, 3> nrm;
  };
  typedef TriangleMesh_generic<t_VertexData> t_Mesh;

  MeshFormat_off() { registerSelf(); }

  const char *signature() const override { return "off"; }
  TriangleMesh *load(const char *path) const override;
  // Asks `stop` every 4096 vertices and faces.
  TriangleMesh *loadBounded(const char *path, const t_LoadStop &stop) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;
};

} // namespace Mesh
} // namespace LibOrn
