// Measurements and read-back: volume and centre of mass, voxels of a box,
// fragments as points.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelPassGL.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GPUHelpers/BandedDraw.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

// Measures the solid by drawing full-screen passes over fragment lists. Volume and voxels walk a
// table freshly resolved with c_MeasureFilterMM, whereas getFragments walks the raw m_Records. The
// volume pass stores two words per pixel, which the processor reads back and sums. The other two
// share countingPass, which returns an atomic counter's value; getVoxels compares it with the room
// it allocated to decide whether to draw again. Each program goes through compilePending before
// its pass starts.
DexelBuffer::t_VolumeAndCOM DexelBuffer::calculateVolumeAndCOM_mm3()
{
  Dexel::ViewportGuard viewport;
  ensureRenderTargetCreated();
  LibOrn::GLHelpers::GLTexBuffer resolved;
  resolve(c_MeasureFilterMM, resolved);
  const unsigned int R = m_StaxelRes;
  // Two words per pixel (steps, moment), summed in 64 bits below.
  LibOrn::GLHelpers::GLTexBuffer perPixel;
  perPixel.init(8u * R * R, GL_R32UI);
  // A pixel the pass leaves unwritten must add nothing to the sums, so the words start at 0.
  Dexel::zeroFill(perPixel);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  m_RenderTarget->bind();
  glViewport(0, 0, GLsizei(R), GLsizei(R));
  glClearColor(0, 0, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Dexel::fullScreenPassState();
  compilePending(e_VolumeProgram);
  m_ShVolume.begin();
  const Dexel::t_PassUniforms pass(m_ShVolume.program());
  pass.unitSquare();
  pass.V.set(R);
  pass.u_Records.set(1);
  m_ShVolume.u_Volume.set(2);
  Dexel::bindImage(1, resolved, GL_READ_ONLY, GL_R32UI);
  Dexel::bindImage(2, perPixel, GL_READ_WRITE, GL_R32UI);
  s_SimpleQuad->render(false);
  m_ShVolume.end();
  Dexel::unbindImage(1);
  Dexel::unbindImage(2);
  m_RenderTarget->unbind();
  // Makes the shader's image stores visible to the buffer read below.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);

  std::vector<uint32_t> words(size_t(2) * R * R);
  glBindBuffer(GL_TEXTURE_BUFFER, perPixel.glId());
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(words.size() * 4), words.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
  Dexel::t_VolumeSums sums;
  for (unsigned int y = 0; y < R; ++y) {
    for (unsigned int x = 0; x < R; ++x) {
      // Same row-major layout as the readback: with R = 4, pixel (1, 2) has its words at 2 * (1 +
      // 2 * 4) = 18 and 19.
      const size_t i = 2 * (size_t(x) + size_t(y) * R);
      sums.addPixel(x, y, words[i], words[i + 1]);
    }
  }
  return Dexel::volumeAndCOM(sums, R, getProcessingBoxMM());
}

void DexelBuffer::getVoxels(const t_Box &box,
                            LibOrn::Memory::Array::Array<LibOrn::Math::Tuple<int, 3>> &voxels, int &nx,
                            int &ny, int &nz)
{
  const t_Box pb = getProcessingBoxMM();
  const unsigned int R = m_StaxelRes;
  int first[3], count[3];
  Dexel::voxelGrid(box, pb, R, first, count);
  nx = count[0];
  ny = count[1];
  nz = count[2];
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LibOrn::GLHelpers::GLTexBuffer resolved;
  resolve(c_MeasureFilterMM, resolved);
  // One record per voxel of the grid; a column whose intervals share
  // boundary voxels can need a few more: the pass counts them and is run
  // once more with exactly the counted room.
  uint64_t capacity = std::max<uint64_t>(Dexel::voxelCapacity(nx, ny, nz), 1);
  compilePending(e_ToVoxelsProgram);
  for (;;) {
    LibOrn::GLHelpers::GLTexBuffer records;
    // 12 bytes a record: three 32-bit words, copied unconverted into the int triples of voxels.
    records.init(unsigned(capacity * 12u), GL_R32UI);
    const float depthRange = pb.maxs.z - pb.mins.z;
    const unsigned int found = countingPass(
        m_ShToVoxels.program(), resolved, records, GL_READ_WRITE, GL_R32UI,
        [&]() {
          m_ShToVoxels.u_Voxels.set(2);
          m_ShToVoxels.u_XMin.set(first[0]);
          m_ShToVoxels.u_YMin.set(first[1]);
          // Depth limits go in as fractions of the processing box: for a box from z = 2 to 6
          // within 0 to 8, u_ZMin is 0.25 and u_ZMax 0.75.
          m_ShToVoxels.u_ZMin.set((box.mins.z - pb.mins.z) / depthRange);
          m_ShToVoxels.u_ZMax.set((box.maxs.z - pb.mins.z) / depthRange);
          m_ShToVoxels.u_ZRes.set(nz);
          m_ShToVoxels.u_MaxNumVoxels.set(int(capacity));
        },
        c_VoxelPassRows);
    // Tested before the count is used as a size, so neither the host array nor a second table is
    // allocated for an excessive count.
    if (found > Dexel::c_MaxVoxelRecords) {
      throw LibOrn::Errors::Fatal("exceeded max. number of voxels");
    }
    // With room for 100 records and 103 counted, the result is dropped and the pass repeated with
    // room for 103. A count of 0 returns an empty array without touching the buffer.
    if (found <= capacity) {
      voxels.allocate(found);
      if (found > 0) {
        glBindBuffer(GL_TEXTURE_BUFFER, records.glId());
        glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(found) * 12, voxels.raw());
        glBindBuffer(GL_TEXTURE_BUFFER, 0);
      }
      LIBORN_GL_CHECK_ERROR;
      return;
    }
    capacity = found;
  }
}

// Fills destination on the GPU with three floats per point and returns the pass's count; nothing
// but that count is read back.
int DexelBuffer::getFragments(LibOrn::GLHelpers::GLTexBuffer &destination)
{
  LIBORN_GL_CHECK_ERROR;
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  const t_Box pb = getProcessingBoxMM();
  const unsigned int inserted = readBackNumInserted();
  // Points of 12 bytes within what a 32-bit byte size can hold.
  const uint64_t capacity = std::min<uint64_t>(Dexel::fragmentCapacity(inserted), UINT_MAX / 12u);
  destination.init(unsigned(capacity * 12u), GL_R32F);
  compilePending(e_GetFragsProgram);
  const unsigned int visited =
      countingPass(m_ShGetFrags.program(), m_Records, destination, GL_WRITE_ONLY, GL_R32F, [&]() {
        m_ShGetFrags.u_XMin.set(pb.mins.x);
        m_ShGetFrags.u_YMin.set(pb.mins.y);
        m_ShGetFrags.u_ZMin.set(pb.mins.z);
        m_ShGetFrags.u_XMax.set(pb.maxs.x);
        m_ShGetFrags.u_YMax.set(pb.maxs.y);
        m_ShGetFrags.u_ZMax.set(pb.maxs.z);
        m_ShGetFrags.u_Transform.set(getModel().inverse());
        // The uniform is a signed int, hence the clamp to INT_MAX.
        m_ShGetFrags.u_MaxNumFrags.set(int(std::min<uint64_t>(capacity, INT_MAX)));
        m_ShGetFrags.u_Destination.set(2);
      });
  return int(visited);
}

// The caller sizes output and compiles the program beforehand. setUniforms runs while the program
// is current, so it can set uniforms directly; lists are bound to image unit 1 and output to unit
// 2.
unsigned int DexelBuffer::countingPass(LibOrn::GLHelpers::GLShader &program,
                                       const LibOrn::GLHelpers::GLTexBuffer &lists,
                                       const LibOrn::GLHelpers::GLTexBuffer &output,
                                       unsigned int outputAccess, unsigned int outputFormat,
                                       const std::function<void()> &setUniforms, int bandRows)
{
  // The raw table is recognised by its address; a resolved table is another buffer and skips this
  // check.
  if (&lists == &m_Records) {
    refusePushedLists("walk");
  }
  Dexel::ViewportGuard viewport;
  const unsigned int R = m_StaxelRes;
  const unsigned int counter = newCounter();
  // A new counter starts at 0 on each call, so a repeated pass doesn't add to the earlier count.
  writeWord(GL_ATOMIC_COUNTER_BUFFER, counter, 0);
  ensureRenderTargetCreated();
  t_TargetRGBA8 &target = renderTargetRGBA();
  target.bind();
  glViewport(0, 0, GLsizei(R), GLsizei(R));
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Dexel::fullScreenPassState();
  program.begin();
  const Dexel::t_PassUniforms pass(program);
  pass.unitSquare();
  pass.V.set(R);
  pass.u_Records.set(1);
  setUniforms();
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, counter);
  Dexel::bindImage(1, lists, GL_READ_ONLY, GL_R32UI);
  Dexel::bindImage(2, output, GLenum(outputAccess), GLenum(outputFormat));
  // Shared by the normal and the throwing path, so both leave the same bindings behind.
  const auto endPass = [&] {
    program.end();
    Dexel::unbindImage(1);
    Dexel::unbindImage(2);
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, 0);
  };
  try {
    LibOrn::GPUHelpers::drawInBands(bandRows, [] { s_SimpleQuad->render(false); });
  } catch (...) {
    // An exception between bands must not leave the target bound or leak the counter; the viewport
    // guard restores the viewport as the stack unwinds.
    endPass();
    target.unbind();
    glDeleteBuffers(1, &counter);
    throw;
  }
  endPass();
  // The bands must have finished before the counter is read, or the count could be partial.
  waitForGLCommandComplete(GL_ALL_BARRIER_BITS);
  target.unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  const unsigned int count = readWord(GL_ATOMIC_COUNTER_BUFFER, counter);
  glDeleteBuffers(1, &counter);
  LIBORN_GL_CHECK_ERROR;
  return count;
}
