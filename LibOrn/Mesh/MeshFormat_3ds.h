#pragma once
// 3D Studio meshes, signature "3ds", read through lib3ds 1.3.
//
// Every mesh object of the file goes into one mesh, object after object,
// each object's face indices moved by the vertices of the objects before
// it.  Positions are taken as stored (object and node transforms are not
// applied); normals are lib3ds's smoothing-group normals; texture
// coordinates (u, 1 - v) or (0, 0); one surface per material of the file,
// in file order, with the material's diffuse colour and no texture name.
// A loaded mesh is a TriangleMesh_generic<MeshFormat_3DS::t_VertexData>.
// Saving is refused.
//
// lib3ds trusts the counts and indices of the file; the reader checks the
// chunk structure first (chunks nested in their parents, lists that fit
// their chunks, face-material indices below the face count) and hands
// lib3ds the file from memory without its keyframer data, which the mesh
// does not use.  Bad input throws Fatal naming the file: a damaged chunk
// structure, a face index beyond its object's vertices, no vertex or no
// triangle.

#include "LibOrn/Mesh/PosNrmUvVertex.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

namespace LibOrn {
namespace Mesh {

class MeshFormat_3DS : public TriangleMeshFormat_plugin
{
public:
  typedef t_PosNrmUvVertex t_VertexData;
  typedef TriangleMesh_generic<t_VertexData> t_Mesh;

  MeshFormat_3DS() { registerSelf(); }

  const char *signature() const override { return "3ds"; }
  TriangleMesh *load(const char *path) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;
  bool canSave() const override { return false; }
};

} // namespace Mesh
} // namespace LibOrn
