#pragma once
// The mesh every mesher of this library builds: vertices holding a position
// only (three floats, the MVF attached), no surfaces.

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Mesh/TriangleMesh.h"

typedef LibOrn::Mesh::TriangleMesh_generic<LibOrn::Mesh::t_VertexData> t_PositionMesh;

// A new mesh of numVertices positions and numTriangles triangles, both
// above 0 (assertion otherwise); the caller owns it.
t_PositionMesh *newPositionMesh(unsigned numVertices, unsigned numTriangles);

// Moves every vertex of mesh by placement (a node's transform), in place.
void applyPlacement(LibOrn::Mesh::TriangleMesh &mesh, const LibOrn::Math::Matrix4x4<float> &placement);
