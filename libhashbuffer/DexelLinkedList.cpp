/*
 * Keeps the per-pixel fragment lists on the GPU through three resources that must agree: the
 * record buffer, the counter that hands out records and the one-word overflow flag. A pass clears
 * the flag, draws, then reads the flag back. After an overflow the counter still tells how many
 * records were wanted, so the buffer can be regrown and the scene drawn again. The resolution and
 * the buffer's byte size together determine the record capacity, which is computed on demand and
 * not stored, so a change to either changes the capacity.
 */
#include "libhashbuffer/DexelLinkedList.h"

#include "libcsg/DexelArithmetic.h"

#include "libabuffer/Staxelizer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include "AutoBindShader/DexBuf_lists.h"
#include "AutoBindShader/stax_staxelizer.h"

#include "vorl/vorl.h"

#include <algorithm>
#include <iostream>

VORL_REQUIRE(GL_ARB_sync)
VORL_REQUIRE(GL_VERSION_3_0)
VORL_REQUIRE(GL_VERSION_4_0)

using LibOrn::CppHelpers::printByteSize;
using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::green;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;

namespace {

// Barriers of clear and of the end of a pass.
const unsigned int c_ListBarrierClear = 0x3228;
const unsigned int c_ListBarrierPass = 0x1228;

std::ostream &operator<<(std::ostream &os, const DexelLinkedList::t_Resolution &r)
{
  return os << "(" << r.x << "," << r.y << ")";
}

// Zeroes the first 32-bit word of a buffer with a GL command, so no CPU mapping is needed. The
// binding point is left at 0, not at its earlier buffer.
void clearWord(unsigned int target, unsigned int buffer)
{
  const GLuint zero = 0;
  glBindBuffer(target, buffer);
  glClearBufferSubData(target, GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
  glBindBuffer(target, 0);
}

// Creates a one-word counter buffer already holding the value; the caller owns the name and must
// delete it.
unsigned int newCounterHolding(unsigned int value)
{
  unsigned int name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, name);
  glBufferData(GL_ATOMIC_COUNTER_BUFFER, 4, &value, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
  return name;
}

} // namespace

// This cap covers heads and records together. At 1000 x 1000 the heads take 8,000,000 bytes, which
// leaves room for 44,072,576 records.
uint32_t DexelLinkedList::s_MaxBufferSize = 0x20000000u;
bool DexelLinkedList::s_Verbose = false;
int DexelLinkedList::s_NumInstances = 0;
std::unique_ptr<LibOrn::GPUHelpers::SimpleQuad> DexelLinkedList::s_SimpleQuad;

// The factor 1 - 2 * facing is -1 for an entering fragment and +1 for a leaving one, so the two
// sides of a solid get opposite signs and both normals point outwards.
const char *const DexelLinkedList::c_DefaultDataCode =
    "uint computeData(uint facing)\n"
    "{\n"
    "  vec3 n = normalize(-cross(dFdx(v_View), dFdy(v_View)));\n"
    "  n = (1.0 - 2.0 * float(facing)) * n;\n"
    "  return packData(n);\n"
    "}\n";

uint64_t DexelLinkedList::headByteSize(const t_Resolution &res)
{
  return 8ull * uint64_t(res.x) * uint64_t(res.y);
}

// Heads come first, and the remainder is divided by 12 bytes per record, rounding down. For 10 x
// 10 pixels and 2000 bytes: heads 800, remainder 1200, so 100 records. The test before the
// subtraction keeps the unsigned difference from wrapping.
unsigned int DexelLinkedList::numRecords(uint64_t bytes, const t_Resolution &res)
{
  const uint64_t heads = headByteSize(res);
  if (bytes < heads) {
    return 0;
  }
  return unsigned(std::min<uint64_t>((bytes - heads) / 12ull, 0xFFFFFFFFull));
}

DexelLinkedList::DexelLinkedList() : m_InsertionShader(new t_InsertionShader())
{
  // The first instance creates the shared quad and the last one destroyed releases it. The
  // instance count is a plain int, which relies on construction and destruction staying on the
  // context's thread.
  if (s_NumInstances == 0) {
    s_SimpleQuad.reset(new LibOrn::GPUHelpers::SimpleQuad());
  }
  ++s_NumInstances;
}

DexelLinkedList::~DexelLinkedList()
{
  // These calls delete GL objects, so the context must still be current when an instance is
  // destroyed.
  m_InsertionShader->terminate();
  m_Records.terminate();
  m_Interrupted.terminate();
  if (m_Counter != 0) {
    glDeleteBuffers(1, &m_Counter);
  }
  --s_NumInstances;
  if (s_NumInstances == 0) {
    s_SimpleQuad.reset();
  }
  m_RasterTarget = nullptr;
}

void DexelLinkedList::checkResolution(const t_Resolution &res) const
{
  vorl::requireContext();
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  // The last condition refuses sizes whose heads leave no room for a single record under the cap:
  // 8192 x 8192 needs exactly 536,870,912 bytes for its heads, so its capacity would be 0.
  if (res.x == 0 || res.y == 0 || int64_t(res.x) >= int64_t(dims[0]) || int64_t(res.y) >= int64_t(dims[1]) ||
      numRecords(s_MaxBufferSize, res) == 0) {
    throw LibOrn::Errors::Fatal("[staxelizer] resolution %u x %u: each side must be 1 to %d pixels", res.x,
                                res.y, std::min(dims[0], dims[1]) - 1);
  }
}

void DexelLinkedList::createRasterTarget()
{
  m_RasterTarget =
      LibOrn::Memory::Pointer::AutoPtr<t_RasterTarget>(new t_RasterTarget(m_Resolution.x, m_Resolution.y));
}

void DexelLinkedList::initialize(const t_Resolution &res, unsigned int count)
{
  vorl::requireContext();
  checkResolution(res);
  // Compiling comes before the buffers are replaced, so a compile error leaves the counter, flag
  // and record buffer as they were.
  setStaxelDataCode(c_DefaultDataCode);
  if (s_Verbose) {
    GLint maxTexels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels);
    std::cerr << "[staxelizer] resolution: " << res.x << " number of fragments: " << count << "\n"
              << green << "[staxelizer] instrumentation OFF\n"
              << gray
              << "[staxelizer] max GL texture buffer size : " << printByteSize(uint32_t(maxTexels) * 16u)
              << std::endl;
  }
  if (m_Counter != 0) {
    glDeleteBuffers(1, &m_Counter);
  }
  m_Counter = newCounterHolding(0);
  if (s_Verbose) {
    std::cerr << "[staxelizer] interrupt table size: " << printByteSize(4) << std::endl;
  }
  m_Interrupted.terminate();
  m_Interrupted.init(4, GL_R32UI);
  LIBORN_GL_CHECK_ERROR;
  // Must be set before the byte size is computed, because maxNumberOfRecords() and
  // createRasterTarget() read m_Resolution.
  m_Resolution = res;
  createRasterTarget();
  // A count beyond the cap would wrap the 32-bit byte size.
  const uint64_t bytes = 12ull * std::min(count, maxNumberOfRecords()) + headByteSize(res);
  if (s_Verbose) {
    std::cerr << "[staxelizer] fragment table size   : " << printByteSize(uint32_t(bytes)) << std::endl;
  }
  m_Records.terminate();
  m_Records.init(unsigned(bytes), GL_R32UI);
  // clear() wipes the depth of whichever framebuffer is bound, so the new target has to be bound
  // around it.
  m_RasterTarget->bind();
  clear();
  m_RasterTarget->unbind();
}

void DexelLinkedList::dispose()
{
  m_InsertionShader->terminate();
}

unsigned int DexelLinkedList::getNumRecords() const
{
  return numRecords(m_Records.size(), m_Resolution);
}

unsigned int DexelLinkedList::maxNumberOfRecords() const
{
  return numRecords(s_MaxBufferSize, m_Resolution);
}

void DexelLinkedList::setNumRecords(unsigned int n)
{
  const unsigned int maxRecords = maxNumberOfRecords();
  if (n > maxRecords) {
    std::cerr << "[staxelizer::setNumRecords] cannot allocate " << n << " fragments. Allocating "
              << maxRecords << " records." << std::endl;
    n = maxRecords;
  }
  // An unchanged count returns early and keeps the contents; otherwise the lists must be cleared
  // before the next pass.
  if (n == getNumRecords()) {
    return;
  }
  if (s_Verbose) {
    std::cerr << "[staxelizer::setNumRecords] changing number of fragments to " << n << std::endl;
  }
  LIBORN_GL_CHECK_ERROR;
  const uint64_t bytes = 12ull * n + headByteSize(m_Resolution);
  if (s_Verbose) {
    std::cerr << "[staxelizer::setNumRecords] fragment table size: " << printByteSize(uint32_t(bytes))
              << std::endl;
  }
  m_Records.resize(unsigned(bytes));
  LIBORN_GL_CHECK_ERROR;
}

void DexelLinkedList::setResolution(const t_Resolution &res)
{
  // Taken before m_Resolution changes, since the count depends on it. Example: 100 x 100 with
  // 40,000 records is 560,000 bytes. At 200 x 200 the heads take 320,000, so the buffer stays and
  // holds 20,000 records. At 300 x 300 the heads need 720,000, so it is reallocated for 40,000
  // records again.
  const unsigned int oldCount = getNumRecords();
  LIBORN_GL_CHECK_ERROR;
  checkResolution(res);
  m_Resolution = res;
  createRasterTarget();
  if (uint64_t(m_Records.size()) < headByteSize(res) + 12ull) {
    if (s_Verbose) {
      std::cerr << "[staxelizer::setStaxelRes] reallocating records due to resolution change" << std::endl;
    }
    setNumRecords(oldCount);
  }
  if (s_Verbose) {
    std::cerr << "[staxelizer::setStaxelRes] changed V to " << m_Resolution << " (" << getNumRecords()
              << " fragments)" << std::endl;
  }
  LIBORN_GL_CHECK_ERROR;
  m_RasterTarget->bind();
  clear();
  m_RasterTarget->unbind();
  LIBORN_GL_CHECK_ERROR;
}

void DexelLinkedList::clear()
{
  LIBORN_GL_CHECK_ERROR;
  // The barriers on both sides order the clears against shader access: earlier shader writes must
  // not land after them, and later shader reads must see the zeros.
  glMemoryBarrier(c_ListBarrierClear);
  LIBORN_GL_CHECK_ERROR;
  clearWord(GL_ATOMIC_COUNTER_BUFFER, m_Counter);
  LIBORN_GL_CHECK_ERROR;
  const GLuint zero = 0;
  glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
  // Zeroing the heads is enough: old records stay in the buffer, but no list reaches them and the
  // reset counter lets them be overwritten.
  glClearBufferSubData(GL_TEXTURE_BUFFER, GL_R32UI, 0, GLsizeiptr(headByteSize(m_Resolution)), GL_RED_INTEGER,
                       GL_UNSIGNED_INT, &zero);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
  clearWord(GL_TEXTURE_BUFFER, m_Interrupted.glId());
  LIBORN_GL_CHECK_ERROR;
  glViewport(0, 0, GLsizei(m_Resolution.x), GLsizei(m_Resolution.y));
  // glClear honours the depth mask, so a mask left off by earlier drawing would keep the old
  // depth.
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  LIBORN_GL_CHECK_ERROR;
  glMemoryBarrier(c_ListBarrierClear);
}

void DexelLinkedList::beginRasterization(const Frustum &frustum, float zClipNear, float zClipFar)
{
  // Resets just the flag, so that a pass can add to existing lists; the counter and heads are left
  // to clear().
  clearWord(GL_TEXTURE_BUFFER, m_Interrupted.glId());
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
  // Back faces supply the leaving records, so culling would unbalance the lists. Depth clamping
  // keeps geometry beyond the near and far planes from being clipped away along with its records.
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_CLAMP);
  // The program must be current before prologueShader sets its uniforms.
  m_InsertionShader->begin();
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, m_Counter);
  prologueShader(*m_InsertionShader, frustum, zClipNear, zClipFar);
}

bool DexelLinkedList::endRasterization()
{
  LIBORN_GL_CHECK_ERROR;
  m_InsertionShader->end();
  // Shader writes have to be finished and visible before the flag is read below.
  waitForGLCommandComplete(c_ListBarrierPass);
  LIBORN_GL_CHECK_ERROR;
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0);
  glBindImageTexture(c_RecordsUnit, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  glBindImageTexture(c_FlagUnit, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  LIBORN_GL_CHECK_ERROR;
  // Sets fixed states, not those found at the start of the pass. This happens before the flag
  // test, so a failed pass leaves the same GL state as a successful one.
  glEnable(GL_CULL_FACE);
  glDisable(GL_DEPTH_CLAMP);
  LIBORN_GL_CHECK_ERROR;
  GLuint flag = 0;
  glBindBuffer(GL_TEXTURE_BUFFER, m_Interrupted.glId());
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, 4, &flag);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  if (flag != 0) {
    if (s_Verbose) {
      std::cerr << yellow << "[staxelizer] interrupted" << gray << std::endl;
    }
    return false;
  }
  LIBORN_GL_CHECK_ERROR;
  return true;
}

unsigned int DexelLinkedList::readBackNumInserted()
{
  waitForGLCommandComplete(GL_ATOMIC_COUNTER_BARRIER_BIT);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, m_Counter);
  const GLuint *word =
      static_cast<const GLuint *>(glMapBufferRange(GL_ATOMIC_COUNTER_BUFFER, 0, 4, GL_MAP_READ_BIT));
  if (word == nullptr) {
    glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
    throw LibOrn::Errors::Fatal("[staxelizer] the insertion counter cannot be read back (GL context lost?)");
  }
  // Copied out before unmapping, since the pointer is invalid afterwards.
  const unsigned int value = *word;
  glUnmapBuffer(GL_ATOMIC_COUNTER_BUFFER);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
  // A fresh buffer holding the same value: the old one may still be in
  // flight on drivers that do not sync mapped atomic counters.
  const unsigned int fresh = newCounterHolding(value);
  glDeleteBuffers(1, &m_Counter);
  // The buffer name changes on each successful call, so a name obtained earlier from
  // counterBuffer() no longer refers to the counter.
  m_Counter = fresh;
  glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT);
  LIBORN_GL_CHECK_ERROR;
  return value;
}

bool DexelLinkedList::adaptSizeAfterFailedPopulate()
{
  // Read before clear() resets the counter. Refused allocations are counted too, so this is the
  // need of the whole pass and not merely what fitted.
  const unsigned int need = readBackNumInserted();
  const unsigned int maxRecords = maxNumberOfRecords();
  std::cerr << yellow << "[DexelCSGProcessor] Num required records: " << need << gray << std::endl;
  unsigned int n = 0;
  if (!Dexel::regrownRecordCount(need, maxRecords, n)) {
    std::cerr << red << "[DexelCSGProcessor] *** out of memory ***" << gray << std::endl;
    std::cerr << red << "[DexelCSGProcessor] selected resolution:                     " << m_Resolution
              << gray << std::endl;
    std::cerr << red << "[DexelCSGProcessor] max records possible at this resolution: " << maxRecords << gray
              << std::endl;
    return false;
  }
  std::cerr << yellow << "[DexelCSGProcessor] Reallocating records: " << n << gray << std::endl;
  setNumRecords(n);
  // The call is virtual, so a derived class can also mark its primitives for redrawing. It clears
  // the bound framebuffer's depth, so the caller should have the rasterization target bound.
  clear();
  return true;
}

void DexelLinkedList::setStaxelDataCode(const std::string &code)
{
  // The old program is released first, so after a compile error no earlier program remains to fall
  // back on. The source pieces must be assigned before init, which builds the program from them.
  m_InsertionShader->terminate();
  m_InsertionShader->StaxVertex = AutoBindShader::stax_staxelizer_precompiled().vpCode();
  m_InsertionShader->ListHeader = listHeader();
  m_InsertionShader->StaxelDataCode = code;
  m_InsertionShader->init(0, 0, 0);
}

std::string DexelLinkedList::listHeader()
{
  AutoBindShader::DexBuf_lists_precompiled header;
  header.FragmentListLibrary = Staxelizer::fragmentListLibrary();
  return header.fpCode();
}

bool DexelLinkedList::isAMDGPU()
{
  return Staxelizer::isAMDGPU();
}

void DexelLinkedList::waitForGLCommandComplete(unsigned int barrierBits)
{
  Staxelizer::waitForGLCommandComplete(barrierBits);
}

std::vector<uint32_t> DexelLinkedList::readRecords()
{
  // Copies the whole buffer, heads included, which can reach 512 MiB and stalls until the GPU is
  // done.
  std::vector<uint32_t> words(m_Records.size() / 4);
  waitForGLCommandComplete(GL_ALL_BARRIER_BITS);
  glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(words.size() * 4), words.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
  return words;
}
