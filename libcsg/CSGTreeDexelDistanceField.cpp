/*
 * Turns a CSG tree into a grid of bytes holding signed distances to its surface. run() samples the
 * shape along three axes, turns each surface crossing into a seed point and writes seed indices
 * into the nearby cells. A jump flood then spreads the indices, so that a cell ends up with a seed
 * that is near it, and the distance to that seed is encoded with a sign voted by the three
 * samplings. The flood programs and the quad are static, shared by the instances, and are built by
 * init() at the latest when the first GPU flood needs them.
 */
#include "libcsg/CSGTreeDexelDistanceField.h"

#include "libcore/BitBrickGrid.h"
#include "libcsg/DexelSampling.h"

#include "libcsg/DexelBuffer.h"
#include "libcsg/DexelPassGL.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>

using LibOrn::Memory::Pointer::AutoPtr;
typedef LibOrn::Math::Matrix4x4<float> t_DFMatrix;
typedef LibOrn::Math::Tuple<int, 3> t_DFCell;

CSGTreeDexelDistanceField::t_JfaContext *CSGTreeDexelDistanceField::s_Context = nullptr;
AutoPtr<LibOrn::GPUHelpers::SimpleQuad> CSGTreeDexelDistanceField::s_SimpleQuad;

void CSGTreeDexelDistanceField::init()
{
  // A second init() without terminate() in between is refused here, as it would leak the first
  // context.
  orn_assert(s_Context == NULL);
  // The context stays in the unique_ptr until the three programs are built: if one of them throws,
  // it is freed and s_Context remains null, so a later call can try again.
  std::unique_ptr<t_JfaContext> context(new t_JfaContext());
  for (t_JfaProgram *p : {&context->m_Jfa3D, &context->m_JfaZ, &context->m_JfaXY}) {
    p->PassVertex = Dexel::passVertex();
  }
  context->m_Jfa3D.init(0, 0, 0);
  // The axis flag goes in before init(), like PassVertex above, so that it is in place when the
  // program is built.
  context->m_JfaZ.m_OnlyZ = true;
  context->m_JfaZ.init(0, 0, 0);
  context->m_JfaXY.m_OnlyXY = true;
  context->m_JfaXY.init(0, 0, 0);
  s_Context = context.release();
  orn_assert(s_SimpleQuad.isNull());
  s_SimpleQuad = AutoPtr<LibOrn::GPUHelpers::SimpleQuad>(new LibOrn::GPUHelpers::SimpleQuad());
}

// Must follow an init(), whether called directly or by the first flood. Both statics are reset, so
// init() may run again afterwards.
void CSGTreeDexelDistanceField::terminate()
{
  orn_assert(s_Context != NULL);
  // The programs are terminated while the context that holds them still exists.
  s_Context->m_Jfa3D.terminate();
  s_Context->m_JfaZ.terminate();
  s_Context->m_JfaXY.terminate();
  delete s_Context;
  s_Context = nullptr;
  orn_assert(!s_SimpleQuad.isNull());
  s_SimpleQuad = AutoPtr<LibOrn::GPUHelpers::SimpleQuad>();
}

// Jump distances of the flood, halving from the largest power of two not above m down to 1. For m
// = 100 the first loop doubles s while it is at most 50 and stops at 64, giving 64, 32, 16, 8, 4,
// 2, 1; m = 1 gives just 1, and zero or less gives no strides.
std::vector<int> CSGTreeDexelDistanceField::strides(int m)
{
  std::vector<int> out;
  if (m <= 0) {
    return out;
  }
  int s = 1;
  while (s <= m / 2) {
    s *= 2;
  }
  for (; s >= 1; s /= 2) {
    out.push_back(s);
  }
  return out;
}

// Maps a distance to a byte around 128, smaller inside and larger outside. With scale 32, a
// distance of 1 mm gives v = 32, so 96 inside and 160 outside. From v = 127 on, the result
// saturates at 1 or 255. For distances of zero or more the byte 0 is not produced, which leaves it
// free to mark cells without a seed in run().
unsigned char CSGTreeDexelDistanceField::encode(double distMM, float scale, bool inside)
{
  const double v = distMM * double(scale);
  if (inside) {
    return v < 127.0 ? (unsigned char)(int(128.0 - v)) : 1;
  }
  return v < 127.0 ? (unsigned char)(int(128.0 + v)) : 255;
}

// Voxels that cover at least 1 mm, or one voxel if that is larger, plus one spare. vs = 0.3 gives
// ceil(3.33) + 1 = 5, and vs = 2 gives 1 + 1 = 2.
int CSGTreeDexelDistanceField::automaticBorder(float vs)
{
  return int(std::ceil(std::max(1.0f, vs) / vs)) + 1;
}

namespace {

// The buffer's storage mapped for the duration of a scope.
class MappedTexBuffer
{
public:
  // Leaves the buffer bound to GL_TEXTURE_BUFFER while the object lives, because the destructor
  // unmaps whatever is bound there. Code inside the scope must not bind another buffer to that
  // target.
  MappedTexBuffer(const LibOrn::GLHelpers::GLTexBuffer &buffer, GLbitfield access, const char *what)
  {
    glBindBuffer(GL_TEXTURE_BUFFER, buffer.glId());
    m_Data = glMapBufferRange(GL_TEXTURE_BUFFER, 0, GLsizeiptr(buffer.size()), access);
    if (m_Data == nullptr) {
      // A throwing constructor gets no destructor call, so the binding is undone here. The pending
      // GL errors are drained too, or a later error check would report them in the wrong place.
      glBindBuffer(GL_TEXTURE_BUFFER, 0);
      while (glGetError() != GL_NO_ERROR) {
      }
      throw LibOrn::Errors::Fatal("[distance field] cannot map the %s buffer of the flood (%u bytes)", what,
                                  buffer.size());
    }
  }
  ~MappedTexBuffer()
  {
    glUnmapBuffer(GL_TEXTURE_BUFFER);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  void *data() const { return m_Data; }

private:
  void *m_Data = nullptr;
  MappedTexBuffer(const MappedTexBuffer &) = delete;
  MappedTexBuffer &operator=(const MappedTexBuffer &) = delete;
};

// A texture buffer of `count` texels of `texelBytes` each; Fatal when the
// count exceeds what the GL can view or 32-bit byte sizes.
void initFloodBuffer(LibOrn::GLHelpers::GLTexBuffer &buffer, uint64_t count, unsigned texelBytes,
                     GLenum format, const char *what)
{
  GLint maxTexels = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels);
  // The product is formed in 64 bits, so it cannot wrap before the test. 1024 x 1024 x 1024 cells
  // of 4 bytes make 4294967296 bytes, one more than the limit, and are refused. A reported maximum
  // of 0 counts as unknown and is not tested.
  if (count * texelBytes > 0xFFFFFFFFull || (maxTexels > 0 && count > uint64_t(maxTexels))) {
    throw LibOrn::Errors::Fatal("[distance field] %llu %s exceed what the GPU can hold (%d texels)",
                                (unsigned long long)count, what, maxTexels);
  }
  buffer.init(unsigned(count * texelBytes), format);
}

// Frees the three image units of the flood when the scope ends, also when an exception leaves it.
struct t_UnbindImages
{
  ~t_UnbindImages()
  {
    Dexel::unbindImage(0);
    Dexel::unbindImage(1);
    Dexel::unbindImage(2);
  }
};

} // namespace

// Floods on the GPU: the grid is copied into a buffer, one pass per stride reads one buffer and
// writes the other, and the last one written is copied back. Cells hold an index into seeds, or -1
// for none.
void CSGTreeDexelDistanceField::jfa_gpu(t_FloodGrid &grid, const std::vector<t_Seed> &seeds)
{
  LibOrn::System::Time::Timer timer("[voxelize_distance_field::flood (gpu)]");
  const int gx = int(grid.xsize()), gy = int(grid.ysize()), gz = int(grid.zsize());
  const uint64_t nvox = uint64_t(gx) * uint64_t(gy) * uint64_t(gz);
  if (seeds.empty() || nvox == 0) {
    // Nothing to flood: every cell keeps -1 (an empty seed buffer cannot
    // be created).
    return;
  }
  if (s_Context == NULL) {
    // The first flood compiles the programs when nobody did.
    init();
  }
  orn_assert(s_Context != NULL && !s_SimpleQuad.isNull());
  Dexel::ViewportGuard viewport;

  // Two buffers, so that a pass reads only results of the previous stride and never cells it is
  // writing itself.
  LibOrn::GLHelpers::GLTexBuffer cells[2];
  initFloodBuffer(cells[0], nvox, 4, GL_R32I, "cells");
  initFloodBuffer(cells[1], nvox, 4, GL_R32I, "cells");
  {
    MappedTexBuffer map(cells[0], GL_MAP_WRITE_BIT, "cell");
    std::memcpy(map.data(), grid.raw(), size_t(nvox) * 4);
  }
  LIBORN_GL_CHECK_ERROR;
  LibOrn::GLHelpers::GLTexBuffer points;
  // Four floats per seed to match the RGBA32F texel; the fourth is padding.
  initFloodBuffer(points, seeds.size(), 16, GL_RGBA32F, "seeds");
  {
    MappedTexBuffer map(points, GL_MAP_WRITE_BIT, "seed");
    float *p = static_cast<float *>(map.data());
    for (const t_Seed &s : seeds) {
      *p++ = s.x;
      *p++ = s.y;
      *p++ = s.z;
      *p++ = 0.0f;
    }
  }
  LIBORN_GL_CHECK_ERROR;

  // The cells are visited as pixels of a square target, in several tiles if one is too small. 1000
  // cells give a side of 32 and a single tile of 1024; 64 x 64 x 64 = 262144 cells hit the cap of
  // 256 and need 4 tiles of 65536.
  const int rt = int(std::min<double>(256.0, std::floor(std::sqrt(double(nvox)) + 1.0)));
  const uint64_t tile = uint64_t(rt) * uint64_t(rt);
  // Division rounded up, so that a partly used last tile still gets its pass.
  const uint64_t npass = (nvox + tile - 1) / tile;
  std::cerr << npass << " tiles of " << tile << " voxels" << std::endl;
  orn_assert(npass * tile >= nvox);

  std::unique_ptr<LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 1>>> target(
      new LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 1>>(unsigned(rt), unsigned(rt)));

  // Compiled on first use: most runs never build a distance field.
  if (s_Context == nullptr) {
    init();
  }
  // Same precedence as in jfa_cpu(): z only wins over the xy plane.
  t_JfaProgram &program = m_OnlyZ ? s_Context->m_JfaZ : (m_OnlyXY ? s_Context->m_JfaXY : s_Context->m_Jfa3D);
  int cur = 0;
  {
    t_UnbindImages unbind;
    program.begin();
    program.u_SrfPts.set(2);
    Dexel::bindImage(2, points, GL_READ_ONLY, GL_RGBA32F);
    // Fits an int: initFloodBuffer() has refused cell counts whose 4-byte cells exceed 32-bit
    // sizes, so nvox is below 2^30. The tile offsets below stay under nvox and fit as well.
    program.u_NumVoxels.set(int(nvox));
    program.u_RTSize.set(rt);
    program.u_GridSize.set(t_DFCell(gx, gy, gz));
    // One fragment per pixel of the target: the unit quad onto the viewport.
    const Dexel::t_PassUniforms pass(program.program());
    pass.unitSquare();
    target->bind();
    glViewport(0, 0, rt, rt);
    // A fragment stands for a cell here, so none may be lost to the depth test or to culling.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    LIBORN_GL_CHECK_ERROR;
    for (int s : strides(std::max(gx, std::max(gy, gz)))) {
      program.u_JfaGridIn.set(0);
      Dexel::bindImage(0, cells[cur], GL_READ_ONLY, GL_R32I);
      program.u_JfaGridOut.set(1);
      // Flipped between the two binds: the buffer just bound for reading stays the input and the
      // other becomes the output. After the loop, cur names the buffer written last, which is the
      // one read back.
      cur = 1 - cur;
      Dexel::bindImage(1, cells[cur], GL_WRITE_ONLY, GL_R32I);
      program.u_Spacing.set(s);
      for (uint64_t t = 0; t < npass; ++t) {
        program.u_VoxelOffset.set(int(t * tile));
        s_SimpleQuad->render(false);
      }
      // GL does not order image writes against later image reads by itself. Without this barrier
      // the next stride could read cells that this one has not finished writing.
      glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
    target->unbind();
    program.end();
  }
  // The result is read through a mapping and not as an image, which the barrier inside the loop
  // does not cover.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
  {
    MappedTexBuffer map(cells[cur], GL_MAP_READ_BIT, "cell");
    std::memcpy(grid.raw(), map.data(), size_t(nvox) * 4);
  }
  LIBORN_GL_CHECK_ERROR;
}

// The same search on the CPU, but in place: cells later in the scan already see what this stride
// wrote to earlier ones, so results can differ from those of jfa_gpu(), which keeps input and
// output apart.
void CSGTreeDexelDistanceField::jfa_cpu(t_FloodGrid &grid, const std::vector<t_Seed> &seeds)
{
  LibOrn::System::Time::Timer timer("[voxelize_distance_field::flood]");
  const int n[3] = {int(grid.xsize()), int(grid.ysize()), int(grid.zsize())};
  // z only wins over the xy plane; neither searches all three axes.
  const bool xy = !m_OnlyZ;
  const bool searched[3] = {xy, xy, m_OnlyZ || !m_OnlyXY};
  for (int s : strides(std::max(n[0], std::max(n[1], n[2])))) {
    for (int z = 0; z < n[2]; ++z) {
      for (int y = 0; y < n[1]; ++y) {
        for (int x = 0; x < n[0]; ++x) {
          const int vox[3] = {x, y, z};
          int lo[3], hi[3];
          for (int a = 0; a < 3; ++a) {
            lo[a] = hi[a] = vox[a];
            if (searched[a]) {
              // The loops below step by s from lo, so lo must be the voxel itself or exactly s
              // before it. With n = 10 and s = 4, x = 2 visits 2 and 6, and x = 5 visits 1, 5 and
              // 9. Clamping lo to 0 instead would visit 0 and 4 for x = 2 and miss the voxel's own
              // cell.
              lo[a] = vox[a] - s >= 0 ? vox[a] - s : vox[a];
              hi[a] = std::min(vox[a] + s, n[a] - 1);
            }
          }
          const long double cx = x + 0.5L, cy = y + 0.5L, cz = z + 0.5L;
          long double best = 3.4028235e38L;
          // Stays -1 when none of the visited cells holds a valid seed, so the cell remains empty
          // until a later stride reaches one.
          int closest = -1;
          for (int qz = lo[2]; qz <= hi[2]; qz += s) {
            for (int qy = lo[1]; qy <= hi[1]; qy += s) {
              for (int qx = lo[0]; qx <= hi[0]; qx += s) {
                const int v = grid(qx, qy, qz);
                if (v < 0 || size_t(v) >= seeds.size()) {
                  continue;
                }
                const t_Seed &p = seeds[size_t(v)];
                const long double dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
                long double d2 = dx * dx + dy * dy + dz * dz;
                if (m_OnlyZ) {
                  d2 = dz * dz;
                } else if (m_OnlyXY) {
                  d2 = dx * dx + dy * dy;
                }
                // Strictly closer, so on a tie the seed visited first is kept.
                if (d2 < best) {
                  best = d2;
                  closest = v;
                }
              }
            }
          }
          grid(x, y, z) = closest;
        }
      }
    }
    std::cerr << ".";
  }
  std::cerr << std::endl;
}

namespace {

// The working data of one run, released on every way out.
struct t_DistanceFieldRun
{
  // Points in voxel units, not millimetres. The flood cells refer to them by index, so the order
  // must not change once a seed has been offered.
  std::vector<CSGTreeDexelDistanceField::t_Seed> seeds;
  CSGTreeDexelDistanceField::t_FloodGrid flood;
  // One inside/outside grid per sampling axis; run() combines them into `inside` by vote.
  BitBrickGrid indicators[3];
  BitBrickGrid inside;
  AutoPtr<DexelBuffer> buffer;
  t_CSGTreeHandle wrapper;
};

// Offers seed `index` at point s to the flood cell of voxel g (clamped
// into the grid): taken when the cell is empty or s is strictly closer to
// the voxel's centre than the seed it holds.
void offerSeed(t_DistanceFieldRun &run, int res, t_DFCell g, int index)
{
  // Needed because run() offers the cells on both sides of a crossing: one at depth 0 asks for
  // cell -1, and one at the far end asks for cell res.
  for (int a = 0; a < 3; ++a) {
    g[a] = std::min(std::max(g[a], 0), res - 1);
  }
  int &cell = run.flood(g.x, g.y, g.z);
  const CSGTreeDexelDistanceField::t_Seed &s = run.seeds[size_t(index)];
  auto d2 = [&g](const CSGTreeDexelDistanceField::t_Seed &p) {
    const float dx = p.x - (g.x + 0.5f), dy = p.y - (g.y + 0.5f), dz = p.z - (g.z + 0.5f);
    return dx * dx + dy * dy + dz * dz;
  };
  if (cell < 0 || d2(s) < d2(run.seeds[size_t(cell)])) {
    cell = index;
  }
}

} // namespace

// Takes either a voxel size or a resolution, with the other zero, and writes back the pair
// actually used. The voxel form adds a border and crops the output to the inside; the resolution
// form ignores the border and keeps the whole cube.
void CSGTreeDexelDistanceField::run(t_CSGTreeHandle tree, int brush, int border, t_Bytes &out,
                                    t_DFMatrix &matrix, float &voxSizeMM, int &resolution, float scale)
{
  orn_assert(voxSizeMM != 0.0f || resolution != 0);
  orn_assert(voxSizeMM == 0.0f || resolution == 0);
  LibOrn::System::Time::Timer timer("[voxelize_distance_field]");
  t_DistanceFieldRun work;
  work.wrapper = t_CSGTreeHandle(new CSGTree_brush(tree, brush));
  {
    LibOrn::System::Time::Timer dxb("[distfield]::dxb");
    DexelSampling::t_Box tight;
    work.buffer = DexelBuffer::prepareDexelizeTreeNode(work.wrapper, tight);
  }
  const DexelSampling::t_Box B = work.buffer->getProcessingBoxMM();
  const DexelSampling::t_Point c = (B.mins + B.maxs) * 0.5f;
  // The longest edge of the box, so that the sampled volume is a cube and the three views share
  // one resolution.
  float E = std::max(B.maxs.x - B.mins.x, std::max(B.maxs.y - B.mins.y, B.maxs.z - B.mins.z));

  // Sizes are checked before anything is written back or allocated.
  const bool voxelForm = voxSizeMM != 0.0f;
  float vs = voxSizeMM;
  int res = resolution;
  if (!voxelForm) {
    border = 0;
    vs = E / float(res);
  } else {
    if (border < 0) {
      border = automaticBorder(vs);
    }
    // Counted in double, since a tiny voxel size could give a number that no int holds. The
    // negated comparison below also catches NaN.
    const double n = std::ceil(double(E) / double(vs));
    const double cells = n + 2.0 * double(border);
    if (!(cells >= 1.0) || cells * cells * cells > double(c_MaxCells)) {
      throw std::bad_array_new_length();
    }
    // The cube grows to a whole number of voxels. E = 10, vs = 0.3 and border 5 give n = 34, hence
    // E = 13.2 and res = 44. Rounding to nearest matters, because the float quotient can land just
    // under 44.
    E = float(2.0 * border * vs + n * vs);
    res = int(std::lround(double(E) / double(vs)));
  }
  // Covers the resolution form too, whose res has not been tested so far.
  if (res <= 0 || uint64_t(res) * uint64_t(res) * uint64_t(res) > c_MaxCells) {
    throw std::bad_array_new_length();
  }
  resolution = res;
  voxSizeMM = vs;

  work.buffer->setPerspective(DexelSampling::cubeProjection(E));
  work.buffer->setScreenRes(res);
  for (BitBrickGrid &g : work.indicators) {
    g.init(res, res, res);
    g.fillUniform(false);
  }
  work.flood.allocate(uint32_t(res), uint32_t(res), uint32_t(res));
  // Depth units per voxel, with h as half of that for rounding to the nearest voxel boundary. If q
  // were 100, a depth of 249 would give boundary 2 and a depth of 250 boundary 3.
  const uint32_t q = DexelSampling::c_DepthSpan / uint32_t(res);
  const uint32_t h = q / 2;
  std::cerr << "solid grid resolution : (" << res << "," << res << "," << res << ")" << std::endl;
  std::cerr << "solid grid memory     : "
            << LibOrn::CppHelpers::printByteSize(uint32_t(work.flood.sizeOfData())) << std::endl;

  {
    LibOrn::System::Time::Timer gather("[distfield]::gather");
    work.flood.fill(-1);
    for (int p = 0; p < 3; ++p) {
      work.buffer->setModel(DexelSampling::axisModel(p, E, c));
      if (!work.buffer->populate(false)) {
        throw LibOrn::Errors::Fatal("Out of GPU memory");
      }
      work.buffer->resolveSelf(0.001f);
      work.buffer->beginCPUAccess();
      try {
        for (int j = 0; j < res; ++j) {
          for (int i = 0; i < res; ++i) {
            // Parity along the column: a crossing flips the state, and the span since the previous
            // one is filled if it lay inside. Crossings at 3, 7, 9 and 12 fill from 3 to 7 and
            // from 9 to 12. A last crossing without a partner fills nothing.
            bool inside = false;
            int prev = 0;
            for (unsigned f = work.buffer->cpuFirstFragment(unsigned(i), unsigned(j)); f != 0;
                 f = work.buffer->cpuNextFragment(f)) {
              const uint32_t d = DexelSampling::c_DepthSpan - work.buffer->cpuFragmentDepthRaw(f);
              const int k = int((d + h) / q);
              if (inside) {
                DexelSampling::fillColumn(work.indicators[p], p, i, j, prev, std::min(k, res), true);
              }
              inside = !inside;
              const int index = int(work.seeds.size());
              // The seed keeps the unrounded depth, so distances are finer than a voxel; only the
              // choice of cells uses the rounded k.
              work.seeds.push_back(DexelSampling::viewToGrid<float>(p, float(i) + 0.5f, float(j) + 0.5f,
                                                                    float(d) * float(res) /
                                                                        float(DexelSampling::c_DepthSpan)));
              // Boundary k lies between cells k - 1 and k, so the seed is offered to both.
              offerSeed(work, res, DexelSampling::viewToGrid(p, i, j, k - 1), index);
              offerSeed(work, res, DexelSampling::viewToGrid(p, i, j, k), index);
              // Never moves backwards, so a later span cannot start before the end of an earlier
              // one.
              prev = std::max(prev, std::min(k, res));
            }
          }
        }
      } catch (...) {
        // CPU access is ended on the error path as well, before the exception goes on.
        work.buffer->endCPUAccess();
        throw;
      }
      work.buffer->endCPUAccess();
    }
  }
  const uint64_t indicatorBytes =
      uint64_t(work.indicators[0].byteSize()) + work.indicators[1].byteSize() + work.indicators[2].byteSize();
  std::cerr << "indicator grid memory : "
            << LibOrn::CppHelpers::printByteSize(uint32_t(std::min<uint64_t>(indicatorBytes, 0xFFFFFFFFull)))
            << std::endl;
  jfa_gpu(work.flood, work.seeds);

  // Inside by majority of the three samplings, and the box of the inside.
  work.inside.init(res, res, res);
  work.inside.fillUniform(false);
  // Starts reversed: if no voxel wins the vote, lo stays above hi, the test below fails and the
  // whole grid is output.
  t_DFCell lo(2147483647, 2147483647, 2147483647), hi(-2147483647, -2147483647, -2147483647);
  for (int z = 0; z < res; ++z) {
    for (int y = 0; y < res; ++y) {
      for (int x = 0; x < res; ++x) {
        const int votes = int(work.indicators[0].get(x, y, z)) + int(work.indicators[1].get(x, y, z)) +
                          int(work.indicators[2].get(x, y, z));
        // Two of three, so a column misread along one axis is outvoted by the other two.
        if (votes >= 2) {
          work.inside.set(x, y, z, true);
          lo = LibOrn::Math::tupleMin(lo, t_DFCell(x, y, z));
          hi = LibOrn::Math::tupleMax(hi, t_DFCell(x, y, z));
        }
      }
    }
  }

  // Output box, upper bound exclusive: the last inside voxel plus the
  // border is kept (with border 0 the inside's last layer too).
  t_DFCell first(0, 0, 0), end(res, res, res);
  if (voxelForm && lo.x < hi.x && lo.y < hi.y && lo.z < hi.z) {
    for (int a = 0; a < 3; ++a) {
      first[a] = std::max(lo[a] - border, 0);
      end[a] = std::min(hi[a] + border + 1, res);
    }
  }

  {
    LibOrn::System::Time::Timer store("[distfield]::store");
    const t_DFCell size = end - first;
    out.erase();
    out.allocate(uint32_t(size.x), uint32_t(size.y), uint32_t(size.z));
    // Cells that the flood left without a seed are skipped below and keep this 0, distinct from
    // the encoded range of 1 to 255.
    out.fill(LibOrn::Math::Tuple<unsigned char, 1>((unsigned char)0));
    for (int z = 0; z < size.z; ++z) {
      for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
          const t_DFCell g = first + t_DFCell(x, y, z);
          const int s = work.flood(g.x, g.y, g.z);
          if (s < 0 || size_t(s) >= work.seeds.size()) {
            continue;
          }
          const t_Seed &p = work.seeds[size_t(s)];
          const double dx = p.x - (g.x + 0.5), dy = p.y - (g.y + 0.5), dz = p.z - (g.z + 0.5);
          // Seeds and centres are in voxel units; vs turns the distance into millimetres for
          // encode().
          const double dist = std::sqrt(dx * dx + dy * dy + dz * dz) * vs;
          out(x, y, z) =
              LibOrn::Math::Tuple<unsigned char, 1>(encode(dist, scale, work.inside.get(g.x, g.y, g.z)));
        }
      }
    }
  }

  // Centre of voxel 0 relative to the centre of the box: E = 13.2 and vs = 0.3 give 0.15 - 6.6 =
  // -6.45.
  const float offset = vs / 2.0f - E / 2.0f;
  if (voxelForm) {
    // Cropping moved the origin, so the first kept voxel is added in millimetres.
    const DexelSampling::t_Point t(first.x * vs + c.x + offset, first.y * vs + c.y + offset,
                                   first.z * vs + c.z + offset);
    matrix = t_DFMatrix::translation(t);
  } else {
    // Shrinks the length E to E - vs, the distance between the centres of the first and the last
    // voxel.
    const float k = float(res - 1) / float(res);
    matrix = t_DFMatrix(k, 0, 0, c.x + offset, 0, k, 0, c.y + offset, 0, 0, k, c.z + offset, 0, 0, 0, 1);
  }
}

// Wraps the field as a volume node placed where the shape was. The resolution passed is 0, which
// selects the voxel form, so voxSizeMM must not be zero; a negative border asks for the automatic
// one.
t_CSGTreeHandle CSGTreeDexelDistanceField::run(t_CSGTreeHandle tree, float voxSizeMM, int border)
{
  AutoPtr<t_Bytes> bytes(new t_Bytes());
  t_DFMatrix matrix;
  float vs = voxSizeMM;
  int res = 0;
  // At 32 steps per millimetre, the bytes saturate just under 4 mm from the surface (127 / 32).
  run(tree, 0, border, *bytes, matrix, vs, res, 32.0f);
  CSGTree_volume *volume =
      new CSGTree_volume(CSGTreeTypes::t_Point(voxSizeMM, voxSizeMM, voxSizeMM), 0.5f, bytes);
  volume->m_Transform = matrix;
  return t_CSGTreeHandle(volume);
}
