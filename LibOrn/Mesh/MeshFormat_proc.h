#pragma once
// Doom 3 compiled level files, signature "proc": the textured triangle
// surfaces of every area model ("_area..." models) as one mesh, one surface
// record per surface read (decal surfaces keep a record without triangles),
// plus the portals between areas.  The map file beside it (same name,
// extension "map") gives the origin of each model it names; the model's
// vertices are moved by it.  A loaded mesh is a
// TriangleMesh_generic<MeshFormat_proc::t_VertexData>.  Saving is refused.
//
// Bad input throws Fatal naming the file: a surface number out of order, a
// count the file cannot hold, an index count not a multiple of 3, an index
// outside the surface's vertices, a file that ends inside a surface, no
// triangle, a token of 1024 characters or more.
//
// The object keeps, over its whole life, the surface numbers of every area
// model it read (m_Areas) and the portals of the last file that had some
// (m_Portals); loads therefore belong to one thread.

#include "LibOrn/Mesh/PosNrmUvVertex.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include <map>
#include <string>
#include <vector>

namespace LibOrn {
namespace Mesh {

class MeshFormat_proc : public TriangleMeshFormat_plugin
{
public:
  typedef t_PosNrmUvVertex t_VertexData;
  typedef TriangleMesh_generic<t_VertexData> t_Mesh;
  typedef std::map<std::string, Math::Tuple<float, 3>> t_Origins;

  MeshFormat_proc() { registerSelf(); }

  const char *signature() const override { return "proc"; }
  TriangleMesh *load(const char *path) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;
  bool canSave() const override { return false; }

  // Reads the model origins of the map file that belongs to `procPath` (the
  // path without its last five characters, plus ".map"); nothing when there
  // is none.  The first entity naming a model keeps it.
  static void loadModelOriginsFromMap(const char *procPath, t_Origins &origins);

  mutable std::vector<std::vector<uint32_t>> m_Areas;
  mutable std::vector<std::vector<Math::Tuple<float, 3>>> m_Portals;
};

} // namespace Mesh
} // namespace LibOrn
