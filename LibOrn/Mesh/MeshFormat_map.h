#pragma once
// Doom 3 map files, signature "map": entities of key/value pairs, convex
// brushes ("brushDef3", one plane a side) and quadratic Bezier patches
// ("patchDef2", "patchDef3"), read into one triangle mesh.
//
// Every visible face of every closed brush becomes a triangle fan with its
// own vertices and texture coordinates from the side's texture matrix; one
// surface per drawn material, names in byte order.  Faces of "nodraw",
// "player_clip" and "visportal" materials are not drawn (the last counted as
// portals).  An entity's "origin" moves the brushes closed after it.
// Patches are tessellated adaptively (from 4 x 4 samples, tolerance 0.5)
// and belong to no surface.  A loaded mesh is a
// TriangleMesh_generic<MeshFormat_map::t_VertexData>.  Saving is refused.
//
// A brush is made from its sides in O(n log n) for n sides, each corner
// once, so that its faces meet in shared corners; sides that repeat a plane
// count once.
//
// Bad input throws Fatal naming the file: a character other than "(" or "}"
// where a side or the end of a brush is expected ("error in file"), a plane
// value that is a word ("nan") or beyond the float range, a face of more
// than 48 points, a patch size the file cannot hold, a file that ends
// inside a brush or a patch (cut short), no triangle, a token of 1024
// characters or more.

#include "LibOrn/Mesh/PosNrmUvVertex.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

namespace LibOrn {
namespace Mesh {

class MeshFormat_map : public TriangleMeshFormat_plugin
{
public:
  typedef t_PosNrmUvVertex t_VertexData;
  typedef TriangleMesh_generic<t_VertexData> t_Mesh;

  MeshFormat_map() { registerSelf(); }

  const char *signature() const override { return "map"; }
  TriangleMesh *load(const char *path) const override;
  // Asks `stop` every 1024 sides, patch points or characters between
  // primitives, and before each brush and patch is made.
  TriangleMesh *loadBounded(const char *path, const t_LoadStop &stop) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;
  bool canSave() const override { return false; }
};

} // namespace Mesh
} // namespace LibOrn
