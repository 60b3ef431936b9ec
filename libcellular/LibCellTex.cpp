/*
 * Relaxes a set of sites over surface samples with OpenGL shader passes that read and write
 * integer and float buffers as images. Reset allocates the buffers, Buildtree draws the samples to
 * fill the tree and count the sites, Iter repeats one relaxation step, and GetCentroids reads the
 * sites back; they must be called in that order with the context current. Samples come from a
 * rasterised mesh or from fragment buffers. When they fit in a texture buffer they are captured
 * once and cut into chunks, and each step then reads the chunks instead of drawing the shape
 * again. Record 0 of the site buffers belongs to no site, so passes over sites cover
 * m_NumCentroids + 1 records.
 */
#include "libcellular/LibCellTex.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"

#include "AutoBindShader/sh_accumulate_celltex.h"
#include "AutoBindShader/sh_buildtree_celltex.h"
#include "AutoBindShader/sh_capture_celltex.h"
#include "AutoBindShader/sh_chunks_celltex.h"
#include "AutoBindShader/sh_clear_celltex.h"
#include "AutoBindShader/sh_raster_celltex.h"
#include "AutoBindShader/sh_update_celltex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using AutoBindShader::Shader;
using LibOrn::GLHelpers::GLTexBuffer;
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

namespace {

// The programs are the generated classes of glsl/ (sh_buildtree_celltex,
// sh_raster_celltex, sh_update_celltex, sh_clear_celltex, and over the
// captured samples sh_capture_celltex, sh_chunks_celltex,
// sh_accumulate_celltex).

void bindImage(int unit, const GLTexBuffer &buffer, GLenum access, GLenum format)
{
  glBindImageTexture(GLuint(unit), buffer.texture(), 0, GL_FALSE, 0, access, format);
}

void unbindImage(int unit)
{
  glBindImageTexture(GLuint(unit), 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32I);
}

// int32 per chunk in m_ChunkCells: the box of its samples and 27 sites (as
// ChunkCellsNumEntries in sh_chunks_celltex.glsl and sh_accumulate_celltex.glsl).
const int c_ChunkCellsEntries = 33;

// Side of a square target with at least one pixel per record, since the passes over buffers handle
// records by drawing a full quad. 100 records give 10 + 1 = 11, or 121 pixels; the extra one also
// covers the rounding to float.
int sideFor(double records)
{
  return int(std::ceil(std::sqrt(float(records)))) + 1;
}

// Overwrites from the start of the buffer. glBufferSubData cannot grow the storage, so init must
// already have made room for all the values.
void upload(GLTexBuffer &buffer, const std::vector<int> &values)
{
  glBindBuffer(GL_TEXTURE_BUFFER, buffer.glId());
  glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(values.size() * sizeof(int)), values.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

} // namespace

int LibCellTex::s_DefaultResolution = 1024;

// GL objects owned by one LibCellTex: the programs, the quad and a render target that beginSurface
// replaces when a pass needs a larger one. m_Side is the side of that target, 0 before the first.
struct LibCellTex::t_Context
{
  Shader<AutoBindShader::sh_buildtree_celltex_precompiled> m_ShBuildtree;
  Shader<AutoBindShader::sh_raster_celltex_precompiled> m_ShRaster;
  Shader<AutoBindShader::sh_update_celltex_precompiled> m_ShUpdate;
  Shader<AutoBindShader::sh_clear_celltex_precompiled> m_ShClear;
  Shader<AutoBindShader::sh_capture_celltex_precompiled> m_ShCapture;
  Shader<AutoBindShader::sh_chunks_celltex_precompiled> m_ShChunks;
  Shader<AutoBindShader::sh_accumulate_celltex_precompiled> m_ShAccumulate;
  GLuint m_QuadArray = 0, m_QuadBuffer = 0;
  GLuint m_Framebuffer = 0, m_Colour = 0;
  int m_Side = 0;

  // The build and raster programs read their samples from the buffers or
  // from the rasterised mesh.
  explicit t_Context(bool useFragments)
  {
    // The three programs run through drawSamples need to know the sample source; the other four
    // read image buffers alone.
    m_ShRaster.m_UseFragments = useFragments;
    m_ShBuildtree.m_UseFragments = useFragments;
    m_ShCapture.m_UseFragments = useFragments;
    m_ShRaster.init(GL_TRIANGLES, GL_TRIANGLE_STRIP, 3);
    m_ShBuildtree.init(GL_TRIANGLES, GL_TRIANGLE_STRIP, 3);
    m_ShCapture.init(GL_TRIANGLES, GL_TRIANGLE_STRIP, 3);
    m_ShUpdate.init();
    m_ShClear.init();
    m_ShChunks.init();
    m_ShAccumulate.init();
    // Two triangles over the whole clip square; drawn with identity matrices they give one
    // fragment per viewport pixel.
    const float quad[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    glGenVertexArrays(1, &m_QuadArray);
    glGenBuffers(1, &m_QuadBuffer);
    glBindVertexArray(m_QuadArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_QuadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  ~t_Context()
  {
    m_ShBuildtree.terminate();
    m_ShRaster.terminate();
    m_ShUpdate.terminate();
    m_ShClear.terminate();
    m_ShCapture.terminate();
    m_ShChunks.terminate();
    m_ShAccumulate.terminate();
    glDeleteBuffers(1, &m_QuadBuffer);
    glDeleteVertexArrays(1, &m_QuadArray);
    // Framebuffer and colour texture are created together in beginSurface, so one test covers
    // both.
    if (m_Framebuffer != 0) {
      glDeleteFramebuffers(1, &m_Framebuffer);
      glDeleteTextures(1, &m_Colour);
    }
  }
};

// Splits the density into a root grid size and a scale of the shape inside the unit cube. Density
// 0.5 gives power 3 and scale 0.35 + 0.65 * 0.5 = 0.675; density 2.5 gives a = 1, power 4 and
// scale 1. From density 1 upwards f is at least 1, so just the power still changes, up to 5.
void LibCellTex::levelsOf(float density, int &rootLevelPow, float &scale)
{
  const int a = std::max(0, std::min(int(std::trunc(density)) - 1, 2));
  rootLevelPow = 3 + a;
  const float f = density - float(a);
  scale = 0.35f + 0.65f * std::max(0.0f, std::min(f, 1.0f));
}

LibCellTex::LibCellTex(t_MeshPtr mesh, const t_Box &box, float density, const t_Matrix &trsf)
    : m_Mesh(mesh), m_Trsf(trsf)
{
  init(box, density);
}

LibCellTex::LibCellTex(const t_Box &box, float density, const t_Fragments &fragments)
    : m_InputFragments(fragments)
{
  init(box, density);
}

// Shared end of both constructors. m_Mesh must be set before it runs, because a null mesh is what
// selects the fragment buffers as sample source.
void LibCellTex::init(const t_Box &box, float density)
{
  vorl::requireContext();
  m_Box = box;
  const LibOrn::Math::v3f e = box.maxs - box.mins;
  const float M = std::max(e.x, std::max(e.y, e.z));
  // Written with negations so that NaN extents are refused too. A flat box passes as long as its
  // longest side is positive, since that side is the divisor below.
  if (!(e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f) || !(M > 0.0f) || !std::isfinite(M)) {
    throw LibOrn::Errors::Fatal("[LibCellTex] the sample box is empty or has no extent");
  }
  levelsOf(density, m_RootLevelPow, m_Scale);
  const LibOrn::Math::v3f c = (box.mins + box.maxs) * 0.5f;
  // Centres the box on the origin with its longest side at 0.95 * m_Scale, which leaves a margin
  // inside the unit square that drawSamples tiles. A 20 mm side at scale 1 gives S = 0.0475 and
  // spans -0.475 to 0.475.
  const float S = 0.95f * m_Scale / M;
  m_BoxTrsf = t_Matrix::scale(S) * t_Matrix::translation(c * -1.0f);
  LIBORN_GL_CHECK_ERROR;
  m_Context.reset(new t_Context(m_Mesh.isNull()));
  LIBORN_GL_CHECK_ERROR;
}

// The GL objects are deleted here, so the context must still be current when the object dies.
LibCellTex::~LibCellTex()
{
  m_Context.reset();
  m_CentroidsTree.terminate();
  m_Centroids.terminate();
  m_NextCentroid.terminate();
  m_NodeAllocator.terminate();
  m_AccumCenter.terminate();
  releaseSamples();
}

// Zeroing m_NumChunks also switches Iter back to Raster, so the counts and the buffers must be
// dropped together.
void LibCellTex::releaseSamples()
{
  m_SiteSlots.terminate();
  m_Samples.terminate();
  m_Chunks.terminate();
  m_ChunkCells.terminate();
  m_NumSamples = 0;
  m_NumChunks = 0;
}

// Prepares an n x n pass. The target is kept between passes and replaced when too small; a smaller
// pass uses a corner of it through the viewport.
void LibCellTex::beginSurface(int n)
{
  t_Context &c = *m_Context;
  if (c.m_Side < n) {
    if (c.m_Framebuffer != 0) {
      glDeleteFramebuffers(1, &c.m_Framebuffer);
      glDeleteTextures(1, &c.m_Colour);
    }
    glGenTextures(1, &c.m_Colour);
    glBindTexture(GL_TEXTURE_2D, c.m_Colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &c.m_Framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, c.m_Framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.m_Colour, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      throw LibOrn::Errors::Fatal("[LibCellTex] cannot create a render target of %d x %d pixels", n, n);
    }
    c.m_Side = n;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, c.m_Framebuffer);
  const GLenum draw = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &draw);
  glViewport(0, 0, n, n);
  // Hidden and back-facing surfaces are samples as well, so nothing may discard their fragments
  // before the shader sees them.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

// Restores the default framebuffer but not the viewport or the disabled depth, cull and blend
// states; code that draws afterwards has to set its own.
void LibCellTex::endSurface()
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void LibCellTex::drawQuad()
{
  glBindVertexArray(m_Context->m_QuadArray);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

// Describes the two tree levels to a program: entry 0 is the root, entry 1 the leaf, and sizes are
// powers of two, so a root power of 3 means 8 cells per side. The remaining entries stay 0.
template <class T_Program> void LibCellTex::setLevels(T_Program &shader)
{
  int pw[16] = {0}, size[16] = {0};
  pw[0] = m_RootLevelPow;
  pw[1] = m_LeafLevelPow;
  size[0] = 1 << pw[0];
  size[1] = 1 << pw[1];
  shader.u_TreeNodeSizePow.setArray(pw, 16);
  shader.u_TreeNodeSize.setArray(size, 16);
  shader.u_MaxLevel.set(2);
}

// Sends the samples through the program the caller has begun. The mesh path draws into the surface
// the caller opened; the fragment path opens its own, sized to each buffer, and takes image unit
// 3, which is why callers unbind that unit too.
template <class T_Program> void LibCellTex::drawSamples(T_Program &shader)
{
  if (!m_Mesh.isNull()) {
    // Quarter turns about x and about y: the views along x and along y.
    const float c = 5.9604645e-8f, s = 0.99999994f;
    // A new matrix is the identity, so just the entries of the rotation are written.
    t_Matrix X, Y;
    X.at(1, 1) = c;
    X.at(1, 2) = -s;
    X.at(2, 1) = s;
    X.at(2, 2) = c;
    Y.at(0, 0) = c;
    Y.at(0, 2) = s;
    Y.at(2, 0) = -s;
    Y.at(2, 2) = c;
    const t_Matrix views[3] = {t_Matrix(), X, Y};
    shader.u_AcceptAll.set(0);
    // The node's transform applies first, then the fit of the box into the unit cube.
    shader.u_Box.set(m_BoxTrsf * m_Trsf);
    // N x N tiles, each drawn from three directions, multiply the sampling resolution by N per
    // axis at the cost of 3 * N * N renders.
    const int N = std::max(1, m_NumTiles);
    for (int I = 0; I < N; ++I) {
      for (int J = 0; J < N; ++J) {
        // The tile's part of the centred unit square, depth -0.5 to 0.5.
        const float left = float(J) / float(N) - 0.5f, right = left + 1.0f / float(N);
        const float bottom = float(I) / float(N) - 0.5f, top = bottom + 1.0f / float(N);
        // Stretches the tile over the clip square: with N = 2 and J = 1, left is 0 and right 0.5,
        // so the x scale is 4, the offset is -1, and 0..0.5 becomes -1..1.
        t_Matrix P;
        P.at(0, 0) = 2.0f / (right - left);
        P.at(0, 3) = -(right + left) / (right - left);
        P.at(1, 1) = 2.0f / (top - bottom);
        P.at(1, 3) = -(top + bottom) / (top - bottom);
        P.at(2, 2) = -2.0f;
        P.at(2, 3) = -0.0f;
        shader.u_ViewProj.set(P);
        for (const t_Matrix &view : views) {
          shader.u_Model.set(view);
          m_Mesh->render();
        }
      }
    }
    return;
  }
  shader.u_AcceptAll.set(1);
  for (const auto &input : m_InputFragments) {
    if (input.first.isNull() || input.second <= 0) {
      continue;
    }
    // One pixel per fragment record. The matrices below are identities because the quad is already
    // in clip space; the positions read from the buffer are placed by u_InputFragmentsTrsf.
    const int n = sideFor(double(input.second));
    beginSurface(n);
    shader.u_InputFragmentsTrsf.set(m_BoxTrsf);
    shader.u_InputFragmentsRes.set(n);
    shader.u_NumInputFragments.set(input.second);
    shader.u_InputFragments.set(3);
    shader.u_ViewProj.set(t_Matrix());
    shader.u_Model.set(t_Matrix());
    shader.u_Box.set(t_Matrix());
    bindImage(3, *input.first, GL_READ_ONLY, GL_R32F);
    drawQuad();
    // Makes the image writes of this buffer's draw visible to the next one, which works on the
    // same tree and accumulators.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  }
}

// Starts over with new buffers and no sites. Buildtree must follow before Iter or GetCentroids has
// anything to work on.
void LibCellTex::Reset()
{
  m_CentroidsTree.terminate();
  m_Centroids.terminate();
  m_NodeAllocator.terminate();
  m_NextCentroid.terminate();
  m_AccumCenter.terminate();
  releaseSamples();
  // The value is used as a number of bytes, whatever its name says: Buildtree divides it by 4 to
  // get the number of tree entries.
  m_CentroidsTree.init(m_NodePoolSizeMB, GL_R32I);
  // Each site has 44 bytes of accumulators, eleven integers, and below 28 bytes of result, the
  // seven 4-byte values copied out as t_centroid. Changing a record size means changing the
  // shaders and the other uses of 44 or 28.
  m_AccumCenter.init(unsigned(m_CentroidsPoolSize) * 44u, GL_R32I);
  m_Centroids.init(unsigned(m_CentroidsPoolSize) * 28u, GL_R32I);
  m_NodeAllocator.init(4u, GL_R32I);
  m_NextCentroid.init(4u, GL_R32I);
  m_NumCentroids = 0;
  Clear(m_NextCentroid, -1);
  Clear(m_NodeAllocator, -1);
  // Clears the root grid alone, 4 bytes for each of its 8^power entries: power 3 gives 512
  // entries, 2048 bytes.
  Clear(m_CentroidsTree, 4 << (3 * m_RootLevelPow));
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

int LibCellTex::readInt(GLTexBuffer &buffer, int index)
{
  int v = 0;
  readInts(buffer, index, 1, &v);
  return v;
}

// Copies count integers starting at integer index, not byte offset. The call waits for the GPU to
// finish writing the range, so it suits set-up passes better than each relaxation step.
void LibCellTex::readInts(GLTexBuffer &buffer, int index, int count, int *values)
{
  // Without the barrier the mapping could miss values that shaders wrote through images.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  glBindBuffer(GL_TEXTURE_BUFFER, buffer.glId());
  const void *ptr =
      glMapBufferRange(GL_TEXTURE_BUFFER, GLintptr(index) * 4, GLsizeiptr(count) * 4, GL_MAP_READ_BIT);
  if (ptr == nullptr) {
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    throw LibOrn::Errors::Fatal("[LibCellTex] cannot read a GPU buffer");
  }
  std::memcpy(values, ptr, size_t(count) * 4u);
  glUnmapBuffer(GL_TEXTURE_BUFFER);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

// Builds the tree from one draw of the samples, checks that it fitted the pools, captures the
// samples and computes the first sites. It counts on the counters and root grid cleared by Reset.
void LibCellTex::Buildtree()
{
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  beginSurface(m_Resolution);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  auto &sh = m_Context->m_ShBuildtree;
  sh.begin();
  setLevels(sh);
  sh.u_RandomSeed.set(m_RandomSeed);
  sh.u_CentroidsTree.set(0);
  sh.u_AccumCenter.set(2);
  sh.u_NodeAllocator.set(4);
  sh.u_NextCentroid.set(5);
  bindImage(0, m_CentroidsTree, GL_READ_WRITE, GL_R32I);
  bindImage(2, m_AccumCenter, GL_READ_WRITE, GL_R32I);
  bindImage(4, m_NodeAllocator, GL_READ_WRITE, GL_R32I);
  bindImage(5, m_NextCentroid, GL_READ_WRITE, GL_R32I);
  drawSamples(sh);
  sh.end();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  for (int unit : {0, 2, 3, 4, 5}) {
    unbindImage(unit);
  }
  endSurface();
  LIBORN_GL_CHECK_ERROR;
  const int nodes = readInt(m_NodeAllocator, 0);
  std::cerr << LibOrn::CppHelpers::Console::yellow << "allocated node memory = " << 4ll * nodes << " bytes"
            << LibOrn::CppHelpers::Console::gray << std::endl;
  // The allocator counts entries beyond the root grid, so both are added before comparing with the
  // pool; 64-bit sums keep a huge count from wrapping.
  const long long rootEntries = 1ll << (3 * m_RootLevelPow);
  if (nodes < 0 || rootEntries + nodes > (long long)(m_NodePoolSizeMB / 4u)) {
    throw LibOrn::Errors::Fatal("[LibCellTex] %lld tree entries exceed the pool of %u (use a lower density)",
                                rootEntries + nodes, m_NodePoolSizeMB / 4u);
  }
  LIBORN_GL_CHECK_ERROR;
  m_NumCentroids = readInt(m_NextCentroid, 0);
  std::cerr << LibOrn::CppHelpers::Console::yellow << "m_NumCentroids = " << m_NumCentroids
            << LibOrn::CppHelpers::Console::gray << std::endl;
  // Record 0 is reserved, so a pool of P records holds P - 1 sites and a count equal to P is
  // already too many.
  if (m_NumCentroids < 0 || m_NumCentroids >= m_CentroidsPoolSize) {
    const int found = m_NumCentroids;
    // Cleared before the throw, so that the object does not keep a count larger than its buffers.
    m_NumCentroids = 0;
    throw LibOrn::Errors::Fatal("[LibCellTex] %d cells exceed the pool of %d sites (use a lower density)",
                                found, m_CentroidsPoolSize - 1);
  }
  LIBORN_GL_CHECK_ERROR;
  // Needs the finished tree and the site count. Update comes last and turns what the build pass
  // accumulated into the first site records.
  captureSamples();
  LIBORN_GL_CHECK_ERROR;
  Update();
}

// Run twice over the same samples: without store it counts the samples per site into m_SiteSlots,
// with store it writes them to m_Samples. In between, captureSamples replaces the counts by the
// start of each site's range.
void LibCellTex::drawCapture(bool store)
{
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  beginSurface(m_Resolution);
  auto &sh = m_Context->m_ShCapture;
  sh.begin();
  setLevels(sh);
  sh.u_Store.set(store ? 1 : 0);
  sh.u_CentroidsTree.set(0);
  sh.u_SiteSlots.set(2);
  sh.u_Samples.set(4);
  bindImage(0, m_CentroidsTree, GL_READ_ONLY, GL_R32I);
  bindImage(2, m_SiteSlots, GL_READ_WRITE, GL_R32I);
  // The counting pass runs before m_Samples is allocated, so there is nothing to bind yet.
  if (store) {
    bindImage(4, m_Samples, GL_WRITE_ONLY, GL_R32F);
  }
  drawSamples(sh);
  sh.end();
  for (int unit : {0, 2, 3, 4}) {
    unbindImage(unit);
  }
  endSurface();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Count, lay out, store: counts {2, 5} with a chunk size of 4 give starts {0, 2} and chunks, as
// (start, length), (0, 1), (1, 1), (2, 4), (6, 1). When the samples do not fit it leaves
// m_NumChunks at 0, which is no error: Iter then draws them at each step.
void LibCellTex::captureSamples()
{
  releaseSamples();
  // Site 0 gathers the samples that belong to no site.
  const int sites = m_NumCentroids + 1;
  m_SiteSlots.init(unsigned(sites) * 4u, GL_R32I);
  Clear(m_SiteSlots, -1);
  drawCapture(false);
  std::vector<int> counts(size_t(sites), 0);
  readInts(m_SiteSlots, 0, sites, counts.data());
  long long total = 0;
  for (int c : counts) {
    // A negative count is taken as too large to hold: it pushes the total over the limit and so
    // forces the fallback.
    total += c < 0 ? m_MaxCapturedSamples + 1ll : c;
  }
  // Each site's samples get a range of slots, cut into chunks; the samples
  // of site 0 lie in different cells, one chunk each.
  std::vector<int> slots(size_t(sites), 0);
  std::vector<int> chunks;
  if (total > 0 && total <= m_MaxCapturedSamples) {
    int next = 0;
    for (int s = 0; s < sites; ++s) {
      slots[size_t(s)] = next;
      const int size = s == 0 ? 1 : std::max(1, m_ChunkSize);
      for (int i = 0; i < counts[size_t(s)]; i += size) {
        chunks.push_back(next + i);
        chunks.push_back(std::min(size, counts[size_t(s)] - i));
      }
      next += counts[size_t(s)];
    }
  }
  GLint texels = 0;
  // The limit counts texels, here one 4-byte value each: a sample takes three and a chunk
  // c_ChunkCellsEntries, so 1000 chunks need 33000.
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
  const long long numChunks = (long long)(chunks.size() / 2);
  if (numChunks == 0 || 3 * total > texels || c_ChunkCellsEntries * numChunks > texels) {
    // Too many to hold: every step draws the samples again.
    releaseSamples();
    return;
  }
  // Must come before the storing pass, which would otherwise take the counts for positions.
  upload(m_SiteSlots, slots);
  m_Samples.init(unsigned(total) * 12u, GL_R32F);
  drawCapture(true);
  m_NumSamples = int(total);
  // Has to be set before drawChunks below, which sizes its pass and its uniform from it.
  m_NumChunks = int(chunks.size() / 2);
  m_Chunks.init(unsigned(chunks.size()) * 4u, GL_R32I);
  upload(m_Chunks, chunks);
  // Filled once here and just read by accumulate, since neither the captured samples nor the tree
  // change during the relaxation steps.
  m_ChunkCells.init(unsigned(m_NumChunks) * unsigned(c_ChunkCellsEntries) * 4u, GL_R32I);
  auto &sh = m_Context->m_ShChunks;
  sh.begin();
  sh.u_CentroidsTree.set(0);
  bindImage(0, m_CentroidsTree, GL_READ_ONLY, GL_R32I);
  drawChunks(sh, GL_WRITE_ONLY);
  sh.end();
  unbindImage(0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Draws one pixel per chunk. The caller begins and ends the program and binds its own buffers on
// other units, as 5, 6 and 7 are taken here. The cells are written when the chunks are made and
// read when accumulating.
template <class T_Program> void LibCellTex::drawChunks(T_Program &shader, GLenum chunkCellsAccess)
{
  const int n = sideFor(double(m_NumChunks));
  beginSurface(n);
  shader.u_ViewProj.set(t_Matrix());
  setLevels(shader);
  shader.u_Width.set(n);
  shader.u_NumChunks.set(m_NumChunks);
  shader.u_Chunks.set(5);
  shader.u_Samples.set(6);
  shader.u_ChunkCells.set(7);
  bindImage(5, m_Chunks, GL_READ_ONLY, GL_R32I);
  bindImage(6, m_Samples, GL_READ_ONLY, GL_R32F);
  bindImage(7, m_ChunkCells, chunkCellsAccess, GL_R32I);
  drawQuad();
  for (int unit : {5, 6, 7}) {
    unbindImage(unit);
  }
  endSurface();
}

// Adds up the captured samples for their sites, chunk by chunk; the counterpart of Raster when the
// capture succeeded.
void LibCellTex::accumulate()
{
  // The accumulators were just cleared through an image, and those writes must land before new
  // sums are added.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  auto &sh = m_Context->m_ShAccumulate;
  sh.begin();
  sh.u_Centroids.set(1);
  sh.u_AccumCenter.set(2);
  bindImage(1, m_Centroids, GL_READ_ONLY, GL_R32F);
  bindImage(2, m_AccumCenter, GL_READ_WRITE, GL_R32I);
  drawChunks(sh, GL_READ_ONLY);
  sh.end();
  for (int unit : {1, 2}) {
    unbindImage(unit);
  }
}

// Accumulates by drawing the whole shape again against the current sites. It needs no sample
// memory, but each step costs a full drawSamples.
void LibCellTex::Raster()
{
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  beginSurface(m_Resolution);
  auto &sh = m_Context->m_ShRaster;
  sh.begin();
  setLevels(sh);
  sh.u_CentroidsTree.set(0);
  sh.u_Centroids.set(1);
  sh.u_AccumCenter.set(2);
  bindImage(0, m_CentroidsTree, GL_READ_ONLY, GL_R32I);
  bindImage(1, m_Centroids, GL_READ_ONLY, GL_R32F);
  bindImage(2, m_AccumCenter, GL_READ_WRITE, GL_R32I);
  drawSamples(sh);
  sh.end();
  for (int unit : {0, 1, 2, 3}) {
    unbindImage(unit);
  }
  endSurface();
}

// Turns the accumulators into site records, one pixel per record with record 0 included.
// Accumulation must be complete, hence the barrier before, and the one after lets the next pass
// read the new sites.
void LibCellTex::Update()
{
  LIBORN_GL_CHECK_ERROR;
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  const int k = m_NumCentroids + 1;
  const int n = sideFor(double(k));
  beginSurface(n);
  auto &sh = m_Context->m_ShUpdate;
  sh.begin();
  sh.u_ViewProj.set(t_Matrix());
  sh.u_ScreenWidth.set(n);
  sh.u_Centroids.set(1);
  sh.u_AccumCenter.set(2);
  sh.u_NumCentroids.set(k);
  const LibOrn::Math::v3f e = m_Box.maxs - m_Box.mins;
  sh.u_InvertScale.set(std::max(e.x, std::max(e.y, e.z)) / m_Scale);
  // Allocated as 32-bit integers but written as floats; image formats of equal texel size may be
  // exchanged this way.
  bindImage(1, m_Centroids, GL_WRITE_ONLY, GL_R32F);
  bindImage(2, m_AccumCenter, GL_READ_ONLY, GL_R32I);
  LIBORN_GL_CHECK_ERROR;
  drawQuad();
  LIBORN_GL_CHECK_ERROR;
  sh.end();
  unbindImage(1);
  unbindImage(2);
  endSurface();
  LIBORN_GL_CHECK_ERROR;
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Clears the first bytes of a buffer, or all of it when bytes is negative, with one pixel per
// integer: 2048 bytes are 512 integers, drawn on a side of 23 + 1 = 24. It issues no barrier, so
// the code that uses the buffer next has to.
void LibCellTex::Clear(GLTexBuffer &buffer, int bytes)
{
  const unsigned b = bytes < 0 ? buffer.size() : unsigned(bytes);
  const int n = sideFor(double(b) * 0.25);
  beginSurface(n);
  auto &sh = m_Context->m_ShClear;
  sh.begin();
  sh.u_ViewProj.set(t_Matrix());
  sh.u_Width.set(n);
  sh.u_Table.set(0);
  sh.u_TableSize.set(int(b >> 2));
  bindImage(0, buffer, GL_WRITE_ONLY, GL_R32I);
  drawQuad();
  sh.end();
  unbindImage(0);
  endSurface();
}

void LibCellTex::Iter()
{
  // Sums of the previous step must not leak into this one. Just the records in use are cleared: 99
  // sites need 100 * 44 = 4400 bytes.
  Clear(m_AccumCenter, (m_NumCentroids + 1) * 44);
  if (m_NumChunks > 0) {
    accumulate();
  } else {
    Raster();
  }
  Update();
}

// Reads the sites back and gives the matrix that takes their positions to millimetres. With no
// sites the array comes back empty, but the matrix and scale are still set.
void LibCellTex::GetCentroids(LibOrn::Memory::Array::Array<t_centroid> &sites, t_Matrix &trsf, float &scale)
{
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
  // Never more than the site records hold (record 0 belongs to no site).
  const int count = std::max(0, std::min(m_NumCentroids, int(m_Centroids.size() / 28u) - 1));
  sites.erase();
  if (count > 0) {
    sites.allocate(uint32_t(count));
    glBindBuffer(GL_TEXTURE_BUFFER, m_Centroids.glId());
    // The offset of 28 bytes skips record 0, so sites[i] is record i + 1 on the GPU.
    const void *ptr = glMapBufferRange(GL_TEXTURE_BUFFER, 28, GLsizeiptr(count) * 28, GL_MAP_READ_BIT);
    if (ptr == nullptr) {
      glBindBuffer(GL_TEXTURE_BUFFER, 0);
      throw LibOrn::Errors::Fatal("[LibCellTex] cannot read the sites");
    }
    std::memcpy(sites.raw(), ptr, size_t(count) * 28u);
    glUnmapBuffer(GL_TEXTURE_BUFFER);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  // Site positions lie in a unit cube centred on 0.5, so the inverse undoes that shift and the fit
  // of the box. For a 20 mm side at scale 1, 0.5 is the box centre and 0.975 lies 0.475 / 0.0475 =
  // 10 mm from it.
  trsf = (t_Matrix::translation(LibOrn::Math::v3f(0.5f, 0.5f, 0.5f)) * m_BoxTrsf).inverse();
  scale = 1.0f;
}
