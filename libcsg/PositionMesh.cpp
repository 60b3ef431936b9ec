/*
 * Allocates meshes whose vertices carry a position alone, and transforms such positions without
 * touching the triangles.
 */
#include "libcsg/PositionMesh.h"

#include "LibOrn/Mesh/VertexFormat_descriptors.h"
#include "LibOrn/Mesh/VertexFormat_dynamic.h"

t_PositionMesh *newPositionMesh(unsigned numVertices, unsigned numTriangles)
{
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::MVF> format(
      LibOrn::Mesh::MVF::make<LibOrn::Mesh::MVF_POSITION<float, 3>>());
  return new t_PositionMesh(numVertices, numTriangles, 0, format);
}

void applyPlacement(LibOrn::Mesh::TriangleMesh &mesh, const LibOrn::Math::Matrix4x4<float> &placement)
{
  // Each position is overwritten by its image, so a second call compounds with the first.
  for (unsigned i = 0; i < mesh.numVertices(); ++i) {
    mesh.posAt(i) = placement.mulPoint(mesh.posAt(i));
  }
}
