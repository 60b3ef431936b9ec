#pragma once
// STL meshes, signature "stl": reads binary and ASCII STL, writes binary.
//
// A binary file is exactly 84 + 50 N bytes: an 80-byte header (written as
// "LibOrn_STL_1.0" and zeros, ignored on reading), the 32-bit facet count N,
// then per facet the normal, three corners (floats, little-endian) and a
// 16-bit attribute word (written 0, ignored).  load() reads a file of exactly
// that size as binary and anything else as ASCII ("solid name", facets of
// "facet normal", "outer loop", three "vertex" lines, "endloop",
// "endfacet", up to "endsolid"; keywords case-sensitive).
//
// A loaded mesh is a TriangleMesh_generic<MeshFormat_stl::t_VertexData>
// (position, normal; 24 bytes, with its MVF): three own vertices per facet in
// file order, facet k using vertices 3k..3k+2.  load() replaces the file's
// normals by the right-hand-rule unit normal of each facet (zero for a
// degenerate facet).
//
// Bad input throws Fatal naming the file: no facets, a facet count whose
// size 84 + 50 N does not fit 32 bits, a token of 1024 characters or more, a
// keyword missing where the grammar wants one, a corner with an infinite or
// NaN coordinate (an ASCII number beyond the float range reads as infinity).

#include "LibOrn/Mesh/TriangleMeshFormat.h"

namespace LibOrn {
namespace Mesh {

class MeshFormat_stl : public TriangleMeshFormat_plugin
{
public:
  struct t_VertexData
  {
    Math::Tuple<float, 3> pos;
    Math::Tuple<float, 3> nrm;
  };
  typedef TriangleMesh_generic<t_VertexData> t_Mesh;

  MeshFormat_stl() { registerSelf(); }

  const char *signature() const override { return "stl"; }
  TriangleMesh *load(const char *path) const override;
  // Writes binary STL.  The facet normal is the mean of the corner normals
  // when the mesh's format holds a three-float normal, otherwise the facet's
  // own right-hand-rule unit normal; nothing is read beyond a record.
  void save(const char *path, const TriangleMesh *mesh) const override;

  // The two readers, without the normal recomputation of load().  Each
  // checks its own input (loadBinary: the exact file size).
  t_Mesh *loadBinary(const char *path) const;
  t_Mesh *loadASCII(const char *path) const;

  // Position (3 floats) then normal (3 floats).
  static MVF *newVertexFormat();
  // Sets the normal of every corner to its facet's unit normal (zero when
  // the cross product is not longer than 1e-9).
  static void recomputeNormals(t_Mesh &mesh);
};

} // namespace Mesh
} // namespace LibOrn
