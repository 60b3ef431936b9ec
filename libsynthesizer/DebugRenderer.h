#pragma once
// Coloured points and line segments collected on the host for inspecting the
// optimiser's voxels and vector field.  GPU storage is made only when the
// renderer draws, and sized to its arrays: a renderer that is filled but
// never drawn (the optimiser's, in every run) costs no more than its host
// arrays.

#include "libsynthesizer/SynthBuffer.h"

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <cstdint>
#include <vector>

namespace AutoBindShader {
template <class T> class Shader;
class simple_sh_precompiled;
} // namespace AutoBindShader

namespace qel {
namespace Visualization {

class DebugRenderer
{
public:
  struct GPUVertex
  {
    LibOrn::Math::Tuple<float, 4> position; // x, y, z, 1
    LibOrn::Math::Tuple<float, 4> color;    // r, g, b, 1
  };
  typedef LibOrn::Math::Tuple<float, 3> t_Vec3;

  DebugRenderer();
  ~DebugRenderer();
  DebugRenderer(const DebugRenderer &) = delete;
  DebugRenderer &operator=(const DebugRenderer &) = delete;

  void Clear();
  void AddPoint(const t_Vec3 &position, const t_Vec3 &color);
  void AddLine(const t_Vec3 &from, const t_Vec3 &to, const t_Vec3 &color);
  // Marks the arrays for upload.  The upload itself waits for the next
  // Render, which resizes each buffer to its array (an empty array leaves
  // its buffer as it is).
  void Update();
  // Draws the uploaded points, then lines, with projection x view; the
  // program is built on the first call.
  void Render();
  void ResizeWindow(const LibOrn::Math::Tuple<int, 2> &size);
  void SetProjection(const LibOrn::Math::Matrix4x4<float> &m) { projection_ = m; }
  void SetView(const LibOrn::Math::Matrix4x4<float> &m) { view_ = m; }

  const std::vector<GPUVertex> &Lines() const { return lines_; }
  const std::vector<GPUVertex> &Points() const { return points_; }
  // Bytes of GPU storage held by the two buffers.
  uint64_t GPUBytes() const { return linesBuffer_.GetSize() + pointsBuffer_.GetSize(); }
  const LibOrn::Math::Matrix4x4<float> &Projection() const { return projection_; }

private:
  void draw(OpenGL::Buffer &buffer, size_t count, unsigned mode);

  std::vector<GPUVertex> lines_;
  std::vector<GPUVertex> points_;
  OpenGL::Buffer linesBuffer_;
  OpenGL::Buffer pointsBuffer_;
  LibOrn::Math::Matrix4x4<float> projection_;
  LibOrn::Math::Matrix4x4<float> view_;
  AutoBindShader::Shader<AutoBindShader::simple_sh_precompiled> *shaders_;
  unsigned vao_;
  bool uploadPending_;
};

} // namespace Visualization
} // namespace qel
