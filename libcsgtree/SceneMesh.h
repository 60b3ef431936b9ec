#pragma once
// The meshes of the scene: TriangleMesh_generic over position-only records,
// without surfaces or vertex format, closed, counter-clockwise seen from
// outside.

#include "LibOrn/Mesh/TriangleMesh.h"

typedef LibOrn::Mesh::TriangleMesh_generic<LibOrn::Mesh::t_VertexData> t_SceneMesh;

// A new scene mesh with uninitialised records and triangles; both counts must
// be at least 1 (callers check their input before).
inline LibOrn::Mesh::TriangleMesh *newSceneMesh(unsigned numVertices, unsigned numTriangles)
{
  return new t_SceneMesh(numVertices, numTriangles, 0, LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::MVF>());
}
