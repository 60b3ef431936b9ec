#pragma once
// Collada meshes, signature "dae", parsed with TinyXML.
//
// The `triangles` elements of every geometry become one mesh, one surface
// each, named after the texture image of the first textured material bound
// to its geometry ("default" otherwise).  Vertices are shared within one
// `triangles` element (same vertex and texture coordinate index); texture
// coordinates are (u, 1 - v).  Node transforms, polylists, polygons, lines
// and strips are not read.  A loaded mesh is a
// TriangleMesh_generic<MeshFormat_dae::t_VertexData>.  Saving is refused.
//
// Bad input throws Fatal naming the file: malformed XML, a mesh without
// vertices or POSITION input, a source that is missing or holds fewer
// floats than its count, a `triangles` element without count or with fewer
// indices than its count asks, an index beyond its source, no triangle.

#include "LibOrn/Mesh/TriangleMeshFormat.h"

namespace LibOrn {
namespace Mesh {

class MeshFormat_dae : public TriangleMeshFormat_plugin
{
public:
  struct t_VertexData
  {
    Math::Tuple<float, 3> pos;
    Math::Tuple<float, 3> nrm;
    Math::Tuple<float, 2> uv;
    Math::Tuple<float, 3> col;
  };
  typedef TriangleMesh_generic<t_VertexData> t_Mesh;

  MeshFormat_dae() { registerSelf(); }

  const char *signature() const override { return "dae"; }
  TriangleMesh *load(const char *path) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;
  bool canSave() const override { return false; }
};

} // namespace Mesh
} // namespace LibOrn
