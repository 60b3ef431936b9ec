#pragma once
// CSGTreeDexelDualContouring: the mesh of a scene by dual contouring over
// the three-axis dexel sampling.  Each active cube gets one vertex, placed
// where the planes of the crossings on its edges (position and normal)
// best meet: a least-squares fit drawn towards their mass point, solved by
// a column-pivoting Householder QR.  Each grid edge whose two cells vote
// differently gets a quadrilateral joining the vertices of the four cubes
// around it, as two triangles facing out of the solid.  Vertices are shared,
// so sharp edges and corners survive where the crossings describe them.
//
// Steps of run(): 1 framing, 2 sampling, 3 active cubes (see
// CSGTreeDexelSampledMesher.h), 4 vertices and faces, 5 the mesh, 6 the
// output node.

#include "libcsg/CSGTreeDexelSampledMesher.h"

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <vector>

class CSGTreeDexelDualContouring;

namespace DualContouring {
// A crossing: position in cell units and the surface normal there in grid
// coordinates (unit length, or zero when unknown).
struct t_intersect
{
  LibOrn::Math::Tuple<double, 3> pos;
  LibOrn::Math::Tuple<double, 3> nrm;
};
} // namespace DualContouring

template <> struct t_CrossingMaker<DualContouring::t_intersect>
{
  static DualContouring::t_intersect make(int axis, int i, int j, uint32_t depth, int resolution,
                                          uint32_t data)
  {
    DualContouring::t_intersect r;
    r.pos = DexelSampling::viewToGrid<double>(axis, double(i) + 0.5, double(j) + 0.5,
                                              double(depth) * double(resolution) /
                                                  double(DexelSampling::c_DepthSpan));
    r.nrm = DexelSampling::decodeNormal(data, axis);
    return r;
  }
};

class CSGTreeDexelDualContouring : public CSGTreeDexelSampledMesher<DualContouring::t_intersect>
{
public:
  typedef DualContouring::t_intersect t_intersect;
  typedef LibOrn::Math::Tuple<unsigned int, 3> t_Triangle;
  typedef LibOrn::Math::Tuple<float, 3> t_Vertex;

  // For each cube edge, the offsets of the four cubes sharing it, in the
  // order their vertices make the quadrilateral.
  static const t_Cell edge_neighbors[12][4];

  // Indices into m_Vertices.
  std::vector<t_Triangle> m_Triangles;
  // One per active cube, in set order, cell units.
  std::vector<t_Vertex> m_Vertices;
  // The mass point of each cube's crossings (cell units), kept during step 4
  // for the vertices that must step back to it.
  std::vector<t_Vertex> m_MassPoints;
  // Built in step 5, handed to the output in step 6; null without triangles.
  t_MeshPtr m_Mesh;
  // Cubes with two inside corners opposite across the cube (reported only).
  int m_NonManifold = 0;

  CSGTreeDexelDualContouring();
  ~CSGTreeDexelDualContouring() override;
  bool run(t_CSGTreeHandle tree, float voxelSizeMM, t_CSGTreeHandle &output) override;
  float progress() override;
  // Empties the crossings, the active cubes, the triangles and the vertices.
  void reset() override;

  // Step 4.
  void stepVertices();
  // The mass point of the crossings on the edges of cube o (gathered into
  // `found`), or of its disputed corners when it has none, or o + 0.5.
  LibOrn::Math::Tuple<double, 3> massPoint(const t_Cell &o, int disputed,
                                           std::vector<t_intersect> &found) const;
  // Steps vertices back until no facet meets another one away from what
  // they share; `cubes` are the cubes of the vertices.  Returns how many
  // fitted vertices moved.
  size_t untangle(const std::vector<t_Cell> &cubes);
  // Step 5.
  void stepMesh(float voxelSizeMM);
  // Step 6.
  void stepOutput(t_CSGTreeHandle &output);

  // The vertex of a cube whose crossings are `crossings`, drawn towards the
  // mass point m by three rows of weight 0.3: m + x with x the least-squares
  // solution of (n_k . x = n_k . (p_k - m), 0.3 x = 0).
  static LibOrn::Math::Tuple<double, 3> solveVertex(const std::vector<t_intersect> &crossings,
                                                    const LibOrn::Math::Tuple<double, 3> &m);
  // The same fit held in the box [lo, hi] (lo <= hi on each axis): the
  // point of the box where the fit's squared residual is least.  The free
  // fit when it lies in the box.
  static LibOrn::Math::Tuple<double, 3> solveVertexInBox(const std::vector<t_intersect> &crossings,
                                                         const LibOrn::Math::Tuple<double, 3> &m,
                                                         const LibOrn::Math::Tuple<double, 3> &lo,
                                                         const LibOrn::Math::Tuple<double, 3> &hi);
};

// The transform placing a primitive of unit length along its local z axis,
// centred on the origin, onto the segment from a to b (local z = +0.5 on a,
// -0.5 on b).  For a = b: columns (1, 0, 0), (0, 0, 1), (0, 0, 0) and the
// translation a.
LibOrn::Math::Matrix4x4<float> alignAlongSegment(const LibOrn::Math::Tuple<float, 3> &a,
                                                 const LibOrn::Math::Tuple<float, 3> &b);
