/*
 * Vertices gather in two host arrays, and Update merely raises a flag. Render does the rest in a
 * fixed order: it builds the program and vertex array if there are none, copies flagged arrays
 * into their buffers, then draws points and lines. Vertices added after an Update need another one
 * to appear.
 */
#include "libsynthesizer/DebugRenderer.h"

#include "AutoBindShader/simple_sh.h"
#include "LibOrn/GLHelpers/AutoBindShader.h"

namespace qel {
namespace Visualization {

namespace {

DebugRenderer::GPUVertex vertex(const DebugRenderer::t_Vec3 &p, const DebugRenderer::t_Vec3 &c)
{
  DebugRenderer::GPUVertex v;
  v.position = LibOrn::Math::Tuple<float, 4>(p.x, p.y, p.z, 1.0f);
  v.color = LibOrn::Math::Tuple<float, 4>(c.x, c.y, c.z, 1.0f);
  return v;
}

void upload(OpenGL::Buffer &buffer, const std::vector<DebugRenderer::GPUVertex> &data)
{
  // After Clear and Update the buffer therefore keeps its old vertices; they stay off the screen
  // because draw gets a count of 0.
  if (data.empty()) {
    return;
  }
  buffer.Resize<DebugRenderer::GPUVertex>(data.size());
  buffer.Write(data.data(), data.size(), 0);
}

} // namespace

DebugRenderer::DebugRenderer() : shaders_(nullptr), vao_(0), uploadPending_(false)
{
  linesBuffer_.SetBufferType(GL_ARRAY_BUFFER);
  pointsBuffer_.SetBufferType(GL_ARRAY_BUFFER);
}

DebugRenderer::~DebugRenderer()
{
  // Not null only once init has succeeded, since Render resets the pointer when init throws;
  // terminate therefore never runs on a half-built program.
  if (shaders_ != nullptr) {
    shaders_->terminate();
    delete shaders_;
  }
  if (vao_ != 0) {
    glDeleteVertexArrays(1, &vao_);
  }
}

void DebugRenderer::Clear()
{
  lines_.clear();
  points_.clear();
}

void DebugRenderer::AddPoint(const t_Vec3 &position, const t_Vec3 &color)
{
  points_.push_back(vertex(position, color));
}

void DebugRenderer::AddLine(const t_Vec3 &from, const t_Vec3 &to, const t_Vec3 &color)
{
  // GL_LINES takes the vertices in pairs, so both ends must be pushed together.
  lines_.push_back(vertex(from, color));
  lines_.push_back(vertex(to, color));
}

void DebugRenderer::Update()
{
  uploadPending_ = true;
}

void DebugRenderer::draw(OpenGL::Buffer &buffer, size_t count, unsigned mode)
{
  if (count == 0 || !buffer.IsValid()) {
    return;
  }
  // The host array may have grown since the last Update: draw no more than
  // the buffer holds.
  const size_t stored = size_t(buffer.GetSize() / sizeof(GPUVertex));
  glBindBuffer(GL_ARRAY_BUFFER, buffer.GetBufferId());
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GPUVertex), reinterpret_cast<const void *>(0));
  // The colour starts at byte 16, behind the four floats of the position.
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(GPUVertex), reinterpret_cast<const void *>(16));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(2);
  // With 10 vertices uploaded and 4 added since, count is 14 and stored 10, so 10 are drawn.
  glDrawArrays(mode, 0, GLsizei(count < stored ? count : stored));
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(2);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
}

void DebugRenderer::Render()
{
  if (shaders_ == nullptr) {
    shaders_ = new AutoBindShader::Shader<AutoBindShader::simple_sh_precompiled>();
    try {
      shaders_->init();
    } catch (...) {
      delete shaders_;
      // Back to null, so that the next Render tries the build again.
      shaders_ = nullptr;
      throw;
    }
    glGenVertexArrays(1, &vao_);
    LIBORN_GL_CHECK_ERROR;
  }
  if (uploadPending_) {
    upload(linesBuffer_, lines_);
    upload(pointsBuffer_, points_);
    uploadPending_ = false;
  }
  shaders_->begin();
  shaders_->u_ModelViewProjection.set(projection_ * view_);
  glBindVertexArray(vao_);
  try {
    draw(pointsBuffer_, points_.size(), GL_POINTS);
    draw(linesBuffer_, lines_.size(), GL_LINES);
  } catch (...) {
    // Unbinds the vertex array and ends the program before the exception leaves, as on the normal
    // path.
    glBindVertexArray(0);
    shaders_->end();
    throw;
  }
  glBindVertexArray(0);
  shaders_->end();
}

void DebugRenderer::ResizeWindow(const LibOrn::Math::Tuple<int, 2> &size)
{
  // A window of 200 x 100 has aspect 2, so x is scaled half as much as y and shapes keep their
  // proportions. The result replaces a matrix given to SetProjection.
  const float aspect = float(size.x) / float(size.y);
  projection_ = LibOrn::Math::Matrix4x4<float>(2.4142134f / aspect, 0, 0, 0, 0, 2.4142134f, 0, 0, 0, 0,
                                               -1.002002f, -0.2002002f, 0, 0, -1, 0);
}

} // namespace Visualization
} // namespace qel
