#pragma once
// Surface voxels of a triangle mesh: the mesh, normalised into the unit cube,
// is drawn along the three axes into an N x N drawing area of its own (a
// framebuffer without attachments), and every fragment claims the cell of an
// N^3 grid under it.  The claimed cells come back sorted by position and
// shuffled with a fixed seed, so one surface always gives the same list.

#include "libsynthesizer/SynthBuffer.h"
#include "libsynthesizer/SynthesisTypes.h"

#include "LibOrn/Mesh/TriangleMesh.h"

#include <vector>

namespace AutoBindShader {
template <class T> class Shader;
class SurfaceVoxelExtractor_sh_precompiled;
} // namespace AutoBindShader

class SurfaceVoxelExtractor
{
public:
  static const int MAX_POINTCOUNT = 1000000;

  struct t_VertexData
  {
    LibOrn::Math::Tuple<float, 3> position;
    LibOrn::Math::Tuple<float, 3> normal;
  };

  // Needs a current OpenGL 4.3 context.
  SurfaceVoxelExtractor();
  ~SurfaceVoxelExtractor();
  SurfaceVoxelExtractor(const SurfaceVoxelExtractor &) = delete;
  SurfaceVoxelExtractor &operator=(const SurfaceVoxelExtractor &) = delete;

  // The surface voxels of `mesh` (positions and vertex normals; left
  // unchanged) in an n x n x n grid over its box.  Raises Fatal for a mesh
  // without triangles or vertex format, n below 1, a mesh that covers no
  // cell and one that covers more than MAX_POINTCOUNT cells.
  std::vector<lblsfsyn::Voxel> Extract(const LibOrn::Mesh::TriangleMesh &mesh, int n);

  // Records the voxel list holds (MAX_POINTCOUNT by default; a smaller
  // list lets tests reach the limit on small meshes).
  void SetCapacity(int records);
  int Capacity() const { return capacity_; }

private:
  AutoBindShader::Shader<AutoBindShader::SurfaceVoxelExtractor_sh_precompiled> *shaders_;
  qel::OpenGL::Buffer voxelCounter_;
  qel::OpenGL::Buffer voxelList_;
  qel::OpenGL::Buffer volume_;
  int capacity_;
};
