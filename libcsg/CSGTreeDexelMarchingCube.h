#pragma once
// CSGTreeDexelMarchingCube: the mesh of a scene by marching cubes over the
// three-axis dexel sampling.  Every active cube whose corners are not all
// inside or all outside receives the triangles of the classic case table,
// their vertices on the crossings recorded on the cube's edges.  The result
// is a triangle soup (three vertices per triangle, equal where triangles
// meet, since each edge's point comes from one record) in a mesh leaf placed
// at the sampled cube's corner; its triangles face out of the solid.
//
// Steps of run(): 1 framing, 2 sampling, 3 active cubes (see
// CSGTreeDexelSampledMesher.h), 4 triangles, 5 the mesh.

#include "libcsg/CSGTreeDexelSampledMesher.h"

#include "LibOrn/Math/Tuple.h"

#include <array>
#include <vector>

template <> struct t_CrossingMaker<LibOrn::Math::Tuple<float, 3>>
{
  // The pixel's centre line at the crossing depth, single precision.
  static LibOrn::Math::Tuple<float, 3> make(int axis, int i, int j, uint32_t depth, int resolution, uint32_t)
  {
    return DexelSampling::viewToGrid<float>(axis, float(i) + 0.5f, float(j) + 0.5f,
                                            float(depth) * float(resolution) /
                                                float(DexelSampling::c_DepthSpan));
  }
};

class CSGTreeDexelMarchingCube : public CSGTreeDexelSampledMesher<LibOrn::Math::Tuple<float, 3>>
{
public:
  typedef LibOrn::Math::Tuple<float, 3> t_Vertex;
  typedef std::array<t_Vertex, 3> t_Triangle;

  // Row i: the triangles (edge triples, then -1) of the cube whose corners
  // with bit c of i set are inside; their right-hand normals face the
  // inside corners.
  static const signed char mc_cases[256][16];

  // Triangles found so far, cell units, facing out of the solid.
  std::vector<t_Triangle> m_Triangles;

  CSGTreeDexelMarchingCube();
  ~CSGTreeDexelMarchingCube() override;
  bool run(t_CSGTreeHandle tree, float voxelSizeMM, t_CSGTreeHandle &output) override;
  float progress() override;
  // Empties the crossings, the active cubes and the triangles.
  void reset() override;

  // Step 4: the triangles of every active cube.
  void stepTriangles();
  // Step 5: the mesh leaf (or an empty node without triangles).
  void stepMesh(float voxelSizeMM, t_CSGTreeHandle &output);
};
