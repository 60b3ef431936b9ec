#pragma once
// Checks of meshes shared by the mesher tests and benchmarks: closedness and
// orientation from the triangles themselves (vertices welded by exact
// position), the enclosed volume, manifoldness, pairs of facets that cross,
// and the verdict of the independent mesh tool admesh on an STL file.

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <string>

namespace MeshChecks {

struct t_Stats
{
  size_t triangles = 0;
  size_t degenerate = 0;    // triangles with two equal corners
  size_t openEdges = 0;     // directed edges without the opposite edge
  size_t overusedEdges = 0; // directed edges met more than once
  double volume = 0.0;      // signed, positive when the triangles face out
  double area = 0.0;
  bool closedAndOriented() const { return openEdges == 0 && overusedEdges == 0; }
};

// Statistics of the mesh with its vertices placed by `placement`.
t_Stats stats(const LibOrn::Mesh::TriangleMesh &mesh,
              const LibOrn::Math::Matrix4x4<float> &placement = LibOrn::Math::Matrix4x4<float>());

struct t_Topology
{
  size_t nonManifoldEdges = 0;    // undirected edges not in exactly two facets
  size_t nonManifoldVertices = 0; // vertices whose facets form more than one fan
  bool manifold() const { return nonManifoldEdges == 0 && nonManifoldVertices == 0; }
};

// Edge and vertex manifoldness of the mesh (vertices welded by position;
// degenerate facets left out).
t_Topology topology(const LibOrn::Mesh::TriangleMesh &mesh);

// The pairs of facets that meet anywhere but at the corners and edges they
// share: facets without a common corner that touch or cross, and facets
// with one common corner whose opposite edge meets the other facet.
// Vertices are welded by position and degenerate facets left out; a
// uniform grid keeps the work near linear.  Coplanar overlaps of facets
// that share an edge are not looked for.
size_t crossingFacetPairs(const LibOrn::Mesh::TriangleMesh &mesh);

struct t_Admesh
{
  bool ran = false;
  std::string output;
  long facets = -1;
  long disconnectedFacets = -1; // of the original mesh
  long facetsReversed = -1;
  long backwardsEdges = -1;
  long normalsFixed = -1;
  double volume = 0.0;
  // Every edge in two facets and every facet turned like its neighbours,
  // outwards.
  bool closedAndOutward() const
  {
    return ran && disconnectedFacets == 0 && facetsReversed == 0 && backwardsEdges == 0;
  }
};

// Runs admesh (argument vector, no shell) on the file and reads its report.
t_Admesh admesh(const std::string &stlPath);

// The bytes of a file ("" when it cannot be read).
std::string fileBytes(const std::string &path);

} // namespace MeshChecks
