/*
 * Turns a mesh into a list of surface cells by using the rasteriser as a voxeliser. Extract scales
 * a copy of the mesh, resets the occupancy grid and the counter, draws the copy along three axes
 * and reads back as many records as the counter reports. The GPU buffers live as long as the
 * object and are reused between calls, so both resets must come before the drawing. The capacity
 * handed to the shader has to match the size of the voxel list.
 */
#include "libsynthesizer/SurfaceVoxelExtractor.h"

#include "libsynthesizer/SynthesisGLSL.h"

#include "AutoBindShader/SurfaceVoxelExtractor_sh.h"
#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GPUMesh/MeshRenderer.h"

#include <algorithm>
#include <random>
#include <tuple>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

// Lexicographic order over all eight floats, position first. The normal decides only between
// records with the same position, so two records tie only if every field compares equal.
bool lessVoxel(const lblsfsyn::Voxel &a, const lblsfsyn::Voxel &b)
{
  const auto &p = a.position, &q = b.position, &m = a.normal, &o = b.normal;
  return std::tie(p.x, p.y, p.z, p.w, m.x, m.y, m.z, m.w) < std::tie(q.x, q.y, q.z, q.w, o.x, o.y, o.z, o.w);
}

// Restores the drawing state the extraction changes (framebuffer, viewport,
// depth and scissor tests, culling) when it ends, normally or by an error.
class DrawingArea
{
public:
  explicit DrawingArea(int n)
  {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_PreviousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, m_Viewport);
    m_Depth = glIsEnabled(GL_DEPTH_TEST);
    m_Scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGenFramebuffers(1, &m_Framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    // Without attachments the framebuffer has no size of its own; these defaults give the
    // rasteriser its n x n area and apply to the framebuffer bound just above.
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, n);
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_HEIGHT, n);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Triangles facing away from the view are surface too, so neither side may be culled; fill
    // mode makes the interiors, not just the edges, produce fragments.
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
  ~DrawingArea()
  {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_PreviousFramebuffer));
    glDeleteFramebuffers(1, &m_Framebuffer);
    glViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]);
    if (m_Depth) {
      glEnable(GL_DEPTH_TEST);
    }
    if (m_Scissor) {
      glEnable(GL_SCISSOR_TEST);
    }
    glEnable(GL_CULL_FACE);
  }

private:
  GLuint m_Framebuffer = 0;
  GLint m_PreviousFramebuffer = 0;
  GLint m_Viewport[4] = {0, 0, 0, 0};
  GLboolean m_Depth = GL_FALSE;
  GLboolean m_Scissor = GL_FALSE;
};

} // namespace

SurfaceVoxelExtractor::SurfaceVoxelExtractor() : shaders_(nullptr), capacity_(MAX_POINTCOUNT)
{
  shaders_ = new AutoBindShader::Shader<AutoBindShader::SurfaceVoxelExtractor_sh_precompiled>();
  shaders_->volumePiece = lblsfsyn::glsl::c_Volume;
  shaders_->voxelPiece = lblsfsyn::glsl::c_Voxel;
  try {
    shaders_->init();
    voxelCounter_.SetBufferType(GL_ATOMIC_COUNTER_BUFFER);
    voxelList_.SetBufferType(GL_SHADER_STORAGE_BUFFER);
    volume_.SetBufferType(GL_SHADER_STORAGE_BUFFER);
    voxelCounter_.Resize<uint32_t>(1);
    voxelList_.Resize<lblsfsyn::Voxel>(MAX_POINTCOUNT);
  } catch (...) {
    // A destructor does not run for an object whose constructor throws, so the raw pointer is
    // freed here; the Buffer members clean up after themselves.
    delete shaders_;
    throw;
  }
}

void SurfaceVoxelExtractor::SetCapacity(int records)
{
  // Clamps to 1..MAX_POINTCOUNT: 0 becomes 1 and 5000000 becomes 1000000. The int cast makes a
  // temporary for std::min to refer to, so the static constant needs no definition outside the
  // class.
  capacity_ = std::max(1, std::min(records, int(MAX_POINTCOUNT)));
  voxelList_.Resize<lblsfsyn::Voxel>(uint64_t(capacity_));
}

SurfaceVoxelExtractor::~SurfaceVoxelExtractor()
{
  shaders_->terminate();
  delete shaders_;
}

std::vector<lblsfsyn::Voxel> SurfaceVoxelExtractor::Extract(const LibOrn::Mesh::TriangleMesh &mesh, int n)
{
  using namespace LibOrn::Mesh;
  if (n < 1) {
    throw LibOrn::Errors::Fatal("[SurfaceVoxelExtractor] resolution %d is below 1", n);
  }
  if (mesh.numTriangles() == 0 || mesh.numVertices() == 0) {
    throw LibOrn::Errors::Fatal("[SurfaceVoxelExtractor] the mesh has no triangles");
  }
  if (mesh.mvf().isNull()) {
    throw LibOrn::Errors::Fatal("[SurfaceVoxelExtractor] the mesh has no vertex format");
  }
  LibOrn::Memory::Pointer::AutoPtr<MVF> format(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>());
  LibOrn::Memory::Pointer::AutoPtr<TriangleMesh_generic<t_VertexData>> copy(
      mesh.dynamicCast<t_VertexData>(format.raw(), mesh.mvf().raw()));
  copy->scaleToUnitCube(0.999f, true);
  MeshRenderer<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>> gpuMesh(copy.raw());

  // Widened before multiplying, because an int product overflows from n = 1291 on (2151685171
  // cells).
  const uint64_t cells = uint64_t(n) * uint64_t(n) * uint64_t(n);
  volume_.Resize<int32_t>(cells);
  const int32_t empty = -1;
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, volume_.GetBufferId());
  // Resize keeps the old content when n has not changed, so the claims of the previous call must
  // be overwritten with -1 here.
  glClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32I, GL_RED_INTEGER, GL_INT, &empty);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  const uint32_t zero = 0;
  voxelCounter_.Write(&zero, 1, 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;

  {
    DrawingArea area(n);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, voxelList_.GetBufferId());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, volume_.GetBufferId());
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, voxelCounter_.GetBufferId());
    const t_Matrix translate = t_Matrix::translation(LibOrn::Math::Tuple<float, 3>(-0.5f, -0.5f, -0.5f));
    // The translation moves 0..1 to -0.5..0.5 and the factor 2 stretches that to the clip range
    // -1..1, so the unit cube exactly fills the viewport and one pixel covers one column of cells.
    const t_Matrix projection(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1);
    const t_Matrix views[3] = {t_Matrix(),                                                 // along z
                               t_Matrix(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1),  // along y
                               t_Matrix(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1)}; // along x
    shaders_->begin();
    shaders_->u_resolution.set(n);
    shaders_->u_capacity.set(capacity_);
    // A triangle seen edge-on yields few or no fragments. With three perpendicular views, at least
    // one shows it with 1/sqrt(3), about 0.58, of its true area or more.
    for (const t_Matrix &view : views) {
      glViewport(0, 0, n, n);
      shaders_->u_ModelView.set(view * translate);
      shaders_->u_Projection.set(projection);
      gpuMesh.render();
      // Shader writes to buffers are not ordered between draws by themselves; the barrier lets the
      // next view see the cells already claimed and the final read see the finished counter and
      // list.
      glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    shaders_->end();
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  }

  const uint32_t voxelCount = voxelCounter_.Read<uint32_t>(1)[0];
  LIBORN_GL_CHECK_ERROR;
  if (voxelCount == 0) {
    throw LibOrn::Errors::Fatal("[SurfaceVoxelExtractor] the mesh covers no surface voxel at resolution %d",
                                n);
  }
  // Checked before the read, since the list has storage for capacity_ records only.
  if (voxelCount > uint32_t(capacity_)) {
    throw LibOrn::Errors::Fatal(
        "[SurfaceVoxelExtractor] %u surface voxels at resolution %d, more than the limit "
        "of %d",
        voxelCount, n, capacity_);
  }
  std::vector<lblsfsyn::Voxel> voxels = voxelList_.Read<lblsfsyn::Voxel>(voxelCount);
  // The order in which fragments reach the counter can vary from run to run. Sorting removes that
  // variation, so the fixed-seed shuffle starts from the same sequence.
  std::sort(voxels.begin(), voxels.end(), lessVoxel);
  std::minstd_rand0 generator(1);
  std::shuffle(voxels.begin(), voxels.end(), generator);
  return voxels;
}
