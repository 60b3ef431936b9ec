#pragma once
// Write-only mesh formats: binary PLY ("ply") and VRML 2.0 ("wrl").
//
// PLY: the header "ply", "format binary_little_endian 1.0", "element vertex
// <V>", float x y z, uchar red green blue, "element face <T>", "property
// list uchar int vertex_indices", "end_header", then 15 bytes a vertex and
// 13 bytes a triangle (count 3, three int32 indices), header + 15 V + 13 T
// bytes in all.  Colours come from the vertex format (white without one).
//
// VRML: one IndexedFaceSet, a "%f %f %f," line per position and a
// "%d %d %d -1," line per triangle, with per-vertex colours when the format
// has Color0 as three floats.  A mesh without a vertex format raises
// "[MeshFormat_wrl::save] - mesh has no MVF definition: <path>" and leaves
// an empty file.
//
// Both write under a temporary name renamed into place; loading either
// raises Fatal.

#include "LibOrn/Mesh/TriangleMeshFormat.h"

namespace LibOrn {
namespace Mesh {

class MeshFormat_ply : public TriangleMeshFormat_plugin
{
public:
  MeshFormat_ply() { registerSelf(); }
  const char *signature() const override { return "ply"; }
  TriangleMesh *load(const char *path) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;
};

class MeshFormat_wrl : public TriangleMeshFormat_plugin
{
public:
  MeshFormat_wrl() { registerSelf(); }
  const char *signature() const override { return "wrl"; }
  TriangleMesh *load(const char *path) const override;
  void save(const char *path, const TriangleMesh *mesh) const override;
};

} // namespace Mesh
} // namespace LibOrn
