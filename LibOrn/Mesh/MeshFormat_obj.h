#pragma once
// Wavefront OBJ meshes, signature "obj", with the texture names of their
// MTL material libraries.
//
// Reads positions, texture coordinates, normals, faces of 3 to 16 corners
// (p, p/t, p/t/n, p//n; negative indices count back from the last item read)
// as triangle fans, "mtllib", "usemtl", and skips "g", "o", "s" and comments.
// Corners sharing all three indices become one vertex; without any normal
// index, smooth normals are computed.  One surface per material used (names
// in byte order), holding that material's "map_Kd" texture name.  A loaded
// mesh is a TriangleMesh_generic<MeshFormat_OBJ::t_VertexData>.
//
// A material library is looked for beside the OBJ first, then as written;
// one that cannot be found is a warning on standard error, not an error.
//
// Bad input throws Fatal naming the file: an unknown statement or anything
// left on a line ("cannot understand string"), more than 16 corners, an
// index outside the lists read (0 included), no triangle, a non-finite
// position, a token of 1024 characters or more.
//
// Writes "v", "vt", "vn" lines per vertex and "f a/a/a b/b/b c/c/c" per
// triangle (numbers with 6 significant digits), taking normals and texture
// coordinates from the vertex format (computed normals and (0, 0) when the
// records hold none).  Surfaces and texture names are not written.

#include "LibOrn/Mesh/PosNrmUvVertex.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include <map>
#include <string>

namespace LibOrn {
namespace Mesh {

class MeshFormat_OBJ : public TriangleMeshFormat_plugin
{
public:
  typedef t_PosNrmUvVertex t_VertexData;
  typedef TriangleMesh_generic<t_VertexData> t_Mesh;

  MeshFormat_OBJ() { registerSelf(); }

  const char *signature() const override { return "obj"; }
  TriangleMesh *load(const char *path) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;

  // Adds material name -> texture file name pairs of one MTL file; a
  // material already in the map keeps its texture.  A missing file throws
  // Fatal "LibOrn::CppHelpers::FileStream - cannot open '<path>'".
  static void parseMaterialLibrary(const char *path, std::map<std::string, std::string> &materials);
};

} // namespace Mesh
} // namespace LibOrn
