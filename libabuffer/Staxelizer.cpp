/*
 * Captures the fragments of drawn geometry in per-pixel linked lists, kept in one buffer: two head
 * words per pixel, then records of three words. initialize() allocates everything and clears it;
 * passes between beginRasterization() and endRasterization() then add to the same lists until the
 * next clear(). When endRasterization() returns false the pass was interrupted, and the lists
 * cannot be taken as complete. The capacity is not stored but worked out from the buffer's size
 * and the resolution. clear() also fixes whether lists are sorted or pushed, and the insertion
 * program is rebuilt when its layout differs.
 */
#include "libabuffer/Staxelizer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"

#include "AutoBindShader/stax_library.h"

#include "vorl/vorl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

// The fragment lists wait for the GPU with fences.  The later versions
// whose entry points it calls (4.2, 4.3) load at their first call.
VORL_REQUIRE(GL_ARB_sync)
VORL_REQUIRE(GL_VERSION_3_0)
VORL_REQUIRE(GL_VERSION_4_0)

// GL errors found here name this unit.
#define STAX_GL_CHECK LibOrn::GLHelpers::checkGLError(__LINE__, "libabuffer/src/Staxelizer")

namespace {

// A barrier names how the data will be used next, not how it was written. The sets below grow:
// counters, then mapping and buffer updates, then image access and texel fetches, then storage
// buffers.
const unsigned int c_BarrierCounter = GL_ATOMIC_COUNTER_BARRIER_BIT;
const unsigned int c_BarrierCounterUpdate = GL_ATOMIC_COUNTER_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT;
const unsigned int c_BarrierInsertion =
    c_BarrierCounterUpdate | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT;
const unsigned int c_BarrierClear = c_BarrierInsertion | GL_SHADER_STORAGE_BARRIER_BIT;

// Image units, not texture units. Each number is used twice, in glBindImageTexture and as the
// value of the matching uniform, and the two must agree.
const unsigned int c_TableUnit = 1;
const unsigned int c_FlagUnit = 2;
const unsigned int c_PushClaimsUnit = 3;
const unsigned int c_CheckUnit = 7;

// Two 4-byte heads per pixel, so 524288 bytes at resolution 256. The product is taken in 64 bits
// because at 32768 it is already 2^33, and checkResolution() has to see such sizes unwrapped.
uint64_t headBytes(unsigned int res)
{
  return 8ull * uint64_t(res) * uint64_t(res);
}

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
void verbose(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void verbose(const char *fmt, ...)
{
  if (!Staxelizer::s_Verbose) {
    return;
  }
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
}

} // namespace

const char *const Staxelizer::c_DefaultDataCode = "uint computeData(uint facing) { return 0; }\n";
bool Staxelizer::s_Verbose = false;
bool Staxelizer::s_GPUTypeDetermined = false;
bool Staxelizer::s_IsAMDGPU = false;
int Staxelizer::s_NumInstances = 0;
LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleQuad> Staxelizer::s_SimpleQuad;

Staxelizer::Staxelizer()
{
  ++s_NumInstances;
}

Staxelizer::~Staxelizer()
{
  // Reached when the object dies between beginCPUAccess() and endCPUAccess(). The count kept on
  // the CPU side is dropped, as the counter is deleted next.
  if (m_CPUMappedRecords != nullptr) {
    glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
    glUnmapBuffer(GL_TEXTURE_BUFFER);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  if (m_NumInsertedCounter != 0) {
    glDeleteBuffers(1, &m_NumInsertedCounter);
  }
  if (m_NumErrorsCounter != 0) {
    glDeleteBuffers(1, &m_NumErrorsCounter);
  }
  // Either may be waiting for its first use.
  if (m_ShStaxelizer.program().isReady()) {
    m_ShStaxelizer.terminate();
  }
  if (m_ShCheckConsistency.program().isReady()) {
    m_ShCheckConsistency.terminate();
  }
  // The quad is shared by all instances and goes with the last one, so a GL context must still be
  // current here. A later initialize() makes a new quad when it finds none.
  --s_NumInstances;
  if (s_NumInstances == 0) {
    s_SimpleQuad = nullptr;
  }
}

std::string Staxelizer::fragmentListLibrary(e_ListLayout layout)
{
  const std::string library = AutoBindShader::stax_library_precompiled().fpCode();
  // On a line of its own, whatever text precedes the library.
  return layout == e_PushedLists ? "\n#define FL_PUSHED_LISTS\n" + library : library;
}

const char *Staxelizer::layoutName(e_ListLayout layout)
{
  return layout == e_PushedLists ? "pushed" : "sorted";
}

void Staxelizer::requireListLayout(e_ListLayout program, e_ListLayout table, const char *name)
{
  if (program != table) {
    throw LibOrn::Errors::Fatal(
        "[%s] the program reads %s fragment lists, and the lists of this table are %s", name,
        layoutName(program), layoutName(table));
  }
}

void Staxelizer::requireListLayout(e_ListLayout layout, const char *program) const
{
  requireListLayout(layout, listLayout(), program);
}

// The library text has to be in place before init() compiles it. The pending flag falls only after
// init() has returned, so a build that throws is tried again by the next pass.
// insertionProgramBuilt() comes last, when the program and its recorded layout agree.
void Staxelizer::buildInsertionProgram(e_ListLayout layout)
{
  m_ShStaxelizer.FragmentListLibrary = fragmentListLibrary(layout);
  m_ShStaxelizer.init();
  m_InsertionLayout = layout;
  m_InsertionPending = false;
  insertionProgramBuilt();
}

// Read row by row, this maps x to 2x - 1 and y to 2y - 1, so the unit square fills the viewport: 0
// goes to -1, 0.5 to 0 and 1 to 1.
Staxelizer::t_Matrix Staxelizer::unitSquareProjection()
{
  return t_Matrix(2, 0, 0, -1, 0, 2, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1);
}

void Staxelizer::checkResolution(unsigned int res)
{
  if (res == 0 || getMaxNumberOfRecords(res) == 0) {
    throw LibOrn::Errors::Fatal("[staxelizer] resolution %u leaves no room for fragments (1 to 8191 pixels)",
                                res);
  }
}

// Zero means that the heads alone use up the largest table allowed. The test comes before the
// subtraction, which is unsigned and would wrap.
unsigned int Staxelizer::getMaxNumberOfRecords(unsigned int res)
{
  const uint64_t heads = headBytes(res);
  if (heads >= c_MaxTableBytes) {
    return 0;
  }
  return unsigned((c_MaxTableBytes - heads) / 12ull);
}

// Follows from the buffer's size, so the answer changes as soon as m_StaxelRes does, even with the
// buffer untouched. A rest of less than 12 bytes counts for nothing: at resolution 16 the heads
// take 2048 bytes, and a table of 2083 bytes holds 2 records.
unsigned int Staxelizer::getNumRecords() const
{
  const uint64_t heads = headBytes(m_StaxelRes);
  if (m_Records.size() <= heads) {
    return 0;
  }
  return unsigned((uint64_t(m_Records.size()) - heads) / 12ull);
}

unsigned int Staxelizer::byteSizeToAllocateForNumRecords(unsigned int n) const
{
  const unsigned int capped = std::min(n, getMaxNumberOfRecords(m_StaxelRes));
  return unsigned(12ull * capped + headBytes(m_StaxelRes));
}

// Reads the first word through a mapping, which waits for pending GPU work on the buffer. Shader
// writes need a memory barrier before the call. The target's binding is 0 afterwards, so a caller
// that had a buffer bound there must bind it again.
unsigned int Staxelizer::readWord(unsigned int target, unsigned int buffer)
{
  glBindBuffer(target, buffer);
  const unsigned int *ptr =
      static_cast<const unsigned int *>(glMapBufferRange(target, 0, 4, GL_MAP_READ_BIT));
  orn_assert(ptr != NULL);
  unsigned int value = *ptr;
  glUnmapBuffer(target);
  glBindBuffer(target, 0);
  return value;
}

void Staxelizer::writeWord(unsigned int target, unsigned int buffer, unsigned int value)
{
  glBindBuffer(target, buffer);
  unsigned int *ptr = static_cast<unsigned int *>(glMapBufferRange(target, 0, 4, GL_MAP_WRITE_BIT));
  orn_assert(ptr != NULL);
  *ptr = value;
  glUnmapBuffer(target);
  glBindBuffer(target, 0);
}

// The new word is undefined, as no data is given. clear() sets the inserted counter to zero, and
// getNumErrors() sets the error counter before each check.
unsigned int Staxelizer::newCounter()
{
  unsigned int name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, name);
  glBufferData(GL_ATOMIC_COUNTER_BUFFER, 4, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
  return name;
}

void Staxelizer::createRenderTargets()
{
  // Every pass clears the target it draws to: a target of the size in force
  // is kept (the tiles of a slicer, all of one size, would otherwise each
  // allocate and clear new colour and depth planes).
  if (m_RenderTarget.isNull() || m_RenderTarget->w() != m_StaxelRes) {
    // Letting go of the old target first means that two full sets of planes need not exist at
    // once.
    m_RenderTarget = nullptr;
    m_RenderTarget = LibOrn::Memory::Pointer::AutoPtr<t_TargetR8>(new t_TargetR8(m_StaxelRes, m_StaxelRes));
  }
  if (!m_RenderTargetRGBA.isNull() && m_RenderTargetRGBA->w() != m_StaxelRes) {
    // Not replaced here: renderTargetRGBA() makes one of the new size when it is next asked for.
    m_RenderTargetRGBA = nullptr;
  }
}

Staxelizer::t_TargetRGBA8 &Staxelizer::renderTargetRGBA()
{
  // Only the consistency check and the fragment read-back draw to it.
  if (m_RenderTargetRGBA.isNull()) {
    m_RenderTargetRGBA =
        LibOrn::Memory::Pointer::AutoPtr<t_TargetRGBA8>(new t_TargetRGBA8(m_StaxelRes, m_StaxelRes));
  }
  return *m_RenderTargetRGBA;
}

void Staxelizer::initialize(unsigned int res, unsigned int numRecords)
{
  vorl::requireContext();
  // Throws before any member or GL object has been changed.
  checkResolution(res);
  if (s_SimpleQuad.isNull()) {
    using LibOrn::GPUHelpers::SimpleQuad;
    s_SimpleQuad = LibOrn::Memory::Pointer::AutoPtr<SimpleQuad>(new SimpleQuad());
  }
  // The consistency check is for tests and diagnostics: compiled on first
  // use.  It walks sorted lists.
  m_ShCheckConsistency.FragmentListLibrary = fragmentListLibrary(e_SortedLists);
  m_CheckConsistencyPending = true;
  // The insertion program is compiled by the first pass, for the layout
  // of its table, unless a data hook comes first (a dexel buffer gives its
  // own at once: compiling the default one too cost each buffer a
  // compilation).
  m_ShStaxelizer.StaxelDataCode = c_DefaultDataCode;
  // buildInsertionProgram() lowers this flag. A data hook must be given after initialize(), which
  // has just put the default code back.
  m_InsertionPending = true;
  m_Orientation = false;
  m_StaxelRes = res;
  createRenderTargets();
  m_Interrupted.terminate();
  m_Interrupted.init(4, GL_R32UI);
  STAX_GL_CHECK;
  const unsigned int maxRecords = getMaxNumberOfRecords(res);
  if (numRecords > maxRecords) {
    fprintf(stderr, "[staxelizer::setNumRecords] cannot allocate %u fragments. Allocating %u records.\n",
            numRecords, maxRecords);
    numRecords = maxRecords;
  }
  m_Records.terminate();
  m_Records.init(unsigned(12ull * numRecords + headBytes(res)), GL_R32UI);
  resizePushClaims(numRecords);
  if (m_NumInsertedCounter != 0) {
    glDeleteBuffers(1, &m_NumInsertedCounter);
  }
  if (m_NumErrorsCounter != 0) {
    glDeleteBuffers(1, &m_NumErrorsCounter);
  }
  m_NumInsertedCounter = newCounter();
  m_NumErrorsCounter = newCounter();
  if (s_Verbose) {
    using namespace LibOrn::CppHelpers;
    using namespace LibOrn::CppHelpers::Console;
    GLint maxTexels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels);
    std::cerr << "[staxelizer] resolution: " << res << " number of fragments: " << numRecords << "\n"
              << green << "[staxelizer] instrumentation OFF\n"
              << gray
              << "[staxelizer] max GL texture buffer size : " << printByteSize(uint32_t(maxTexels) * 16u)
              << "\n"
              << "[staxelizer] interrupt table size: " << printByteSize(4) << "\n"
              << "[staxelizer] fragment table size   : " << printByteSize(m_Records.size()) << std::endl;
  }
  STAX_GL_CHECK;
  // Needs the render target, both buffers and the inserted counter made above, so it comes last.
  clear();
}

void Staxelizer::setStaxelRes(unsigned int res)
{
  STAX_GL_CHECK;
  checkResolution(res);
  GLint maxvp[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxvp);
  unsigned int vRes = res;
  orn_assert((int)vRes < maxvp[0] && (int)vRes < maxvp[1]);
  // Must be read before m_StaxelRes changes, as the count is worked out from it.
  const unsigned int oldNumRecords = getNumRecords();
  m_StaxelRes = res;
  createRenderTargets();
  // The table is kept if at least one 12-byte record still fits behind the new heads; the
  // difference is signed because it can be negative. Take 100 records at resolution 64, 33968
  // bytes. Resolution 65 needs 33800 bytes for heads, leaving 168, so the table stays with 14
  // records. Resolution 66 needs 34848, so it is reallocated for 100 records again.
  if (int64_t(m_Records.size()) - int64_t(headBytes(res)) <= 11) {
    verbose("[staxelizer::setStaxelRes] reallocating records due to resolution change\n");
    setNumRecords(oldNumRecords);
  }
  verbose("[staxelizer::setStaxelRes] changed V to %u (%u fragments)\n", res, getNumRecords());
  STAX_GL_CHECK;
  // The heads now cover another number of words, so the old contents can no longer be read as
  // lists.
  clear();
  STAX_GL_CHECK;
}

void Staxelizer::setNumRecords(unsigned int n)
{
  const unsigned int maxRecords = getMaxNumberOfRecords(m_StaxelRes);
  if (n > maxRecords) {
    fprintf(stderr, "[staxelizer::setNumRecords] cannot allocate %u fragments. Allocating %u records.\n", n,
            maxRecords);
    n = maxRecords;
  }
  if (n == getNumRecords()) {
    return;
  }
  verbose("[staxelizer::setNumRecords] changing number of fragments to %u\n", n);
  STAX_GL_CHECK;
  m_Records.resize(unsigned(12ull * n + headBytes(m_StaxelRes)));
  // This zeroes the claims and names no chunks; clear() does that. After a change of size a pushed
  // table therefore needs clear() before its next pass.
  resizePushClaims(n);
  if (s_Verbose) {
    std::cerr << "[staxelizer::setNumRecords] fragment table size: "
              << LibOrn::CppHelpers::printByteSize(m_Records.size()) << std::endl;
  }
  STAX_GL_CHECK;
}

void Staxelizer::resizePushClaims(unsigned int records)
{
  // A fixed part of c_PushChunkTable words, then one row per counter. Each row is long enough to
  // name all the chunks that this many records make, so one counter alone could claim the whole
  // table.
  const uint64_t words = uint64_t(c_PushChunkTable) + uint64_t(c_PushCounters) * (records / c_PushChunk);
  m_PushClaims.terminate();
  m_PushClaims.init(unsigned(4 * words), GL_R32UI);
  const GLuint zero = 0;
  glBindBuffer(GL_TEXTURE_BUFFER, m_PushClaims.glId());
  glClearBufferSubData(GL_TEXTURE_BUFFER, GL_R32UI, 0, GLsizeiptr(m_PushClaims.size()), GL_RED_INTEGER,
                       GL_UNSIGNED_INT, &zero);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

void Staxelizer::clear()
{
  STAX_GL_CHECK;
  glMemoryBarrier(c_BarrierClear);
  STAX_GL_CHECK;
  writeWord(GL_ATOMIC_COUNTER_BUFFER, m_NumInsertedCounter, 0);
  STAX_GL_CHECK;
  glMemoryBarrier(c_BarrierCounterUpdate);
  // The heads of both lists of every pixel: the records behind them are
  // only ever reached through a head.  Filled as a buffer, not drawn pixel
  // by pixel: a software renderer runs a program per pixel many times
  // slower than it fills memory.
  // Pushed lists have a third word per pixel, the head of its overflow
  // list, in the place of the first records (a table smaller than that
  // refuses every push, and grows).
  const GLuint zero = 0;
  // m_PushOnly is only a request. It is taken over while the table is being emptied, so
  // readBackNumInserted() does not change its view of records already stored.
  m_PushedLists = m_PushOnly;
  const uint64_t cleared = m_PushedLists
                               ? std::min<uint64_t>(headBytes(m_StaxelRes) * 3 / 2, m_Records.size())
                               : headBytes(m_StaxelRes);
  glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
  glClearBufferSubData(GL_TEXTURE_BUFFER, GL_R32UI, 0, GLsizeiptr(cleared), GL_RED_INTEGER, GL_UNSIGNED_INT,
                       &zero);
  if (m_PushClaims.glId() != 0) {
    glBindBuffer(GL_TEXTURE_BUFFER, m_PushClaims.glId());
    glClearBufferSubData(GL_TEXTURE_BUFFER, GL_R32UI, 0, GLsizeiptr(m_PushClaims.size()), GL_RED_INTEGER,
                         GL_UNSIGNED_INT, &zero);
    // Every counter's first chunk is named before the first claim, each
    // claim that begins a chunk naming the next (glsl/stax_library.glsl).
    const unsigned int reserved = pushReservedRecords(m_StaxelRes);
    const unsigned int records = getNumRecords();
    // Only whole chunks behind the reserved part count, and this number is also the length of a
    // counter's row. With 10 chunks, the row of counter 2 starts 20 words into the chunk table and
    // its first entry becomes 3. Chunk numbers start at 1, so the zero fill above leaves the other
    // entries unnamed.
    const unsigned int chunks = records > reserved ? (records - reserved) / c_PushChunk : 0u;
    if (m_PushedLists && chunks > 0) {
      for (GLuint i = 0; i < c_PushCounters; ++i) {
        const GLuint chunk = i + 1;
        glBufferSubData(GL_TEXTURE_BUFFER, GLintptr(4ull * (c_PushChunkTable + uint64_t(i) * chunks)), 4,
                        &chunk);
      }
      // The chunks 1 to c_PushCounters have just been given out, so the shared chunk counter
      // starts from there.
      const GLuint named = c_PushCounters;
      glBufferSubData(GL_TEXTURE_BUFFER, GLintptr(4ull * c_PushChunkCounter), 4, &named);
    }
  }
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  // The lists are empty again, so an interruption of an earlier pass no longer counts.
  writeWord(GL_TEXTURE_BUFFER, m_Interrupted.glId(), 0);
  STAX_GL_CHECK;
  m_RenderTarget->bind();
  glViewport(0, 0, GLsizei(m_StaxelRes), GLsizei(m_StaxelRes));
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  m_RenderTarget->unbind();
  STAX_GL_CHECK;
  glMemoryBarrier(c_BarrierClear);
}

// Starts a pass. The flag is reset but the inserted counter and the lists are not, so several
// passes can fill one table. Depth test and culling are off so that hidden and back-facing
// fragments reach the shader too.
void Staxelizer::beginRasterization(const t_Matrix &projection, const t_Matrix &view)
{
  writeWord(GL_TEXTURE_BUFFER, m_Interrupted.glId(), 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  float zNear = 1.0f;
  float zFar = 1.0f;
  // A perspective matrix has -1 here, an orthographic one 0, which leaves both distances at 1. The
  // divisions undo the usual GL perspective matrix: near 1 and far 3 give -2 at (2, 2) and -3 at
  // (2, 3), so -3 / -3 = 1 and -3 / -1 = 3.
  if (projection.at(3, 2) < 0.0f) {
    zNear = projection.at(2, 3) / (projection.at(2, 2) - 1.0f);
    zFar = projection.at(2, 3) / (projection.at(2, 2) + 1.0f);
  }
  m_RenderTarget->bind();
  glViewport(0, 0, GLsizei(m_StaxelRes), GLsizei(m_StaxelRes));
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // Geometry in front of the near plane or behind the far plane is then no longer clipped away
  // there; its depth is clamped instead.
  glEnable(GL_DEPTH_CLAMP);
  // Compiles on the first pass, or when clear() has switched the layout since the last build. It
  // must happen before begin() makes the program active.
  if (m_InsertionPending || m_InsertionLayout != listLayout()) {
    buildInsertionProgram(listLayout());
  }
  m_ShStaxelizer.begin();
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, m_NumInsertedCounter);
  glBindImageTexture(c_TableUnit, m_Records.texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  glBindImageTexture(c_FlagUnit, m_Interrupted.texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  glBindImageTexture(c_PushClaimsUnit, m_PushClaims.texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  m_ShStaxelizer.u_Projection.set(projection);
  m_ShStaxelizer.u_View.set(view);
  m_ShStaxelizer.u_Model.set(t_Matrix());
  m_ShStaxelizer.u_ZNear.set(zNear);
  m_ShStaxelizer.u_ZFar.set(zFar);
  m_ShStaxelizer.u_FlipOrient.set(m_Orientation ? 1u : 0u);
  m_ShStaxelizer.V.set(m_StaxelRes);
  // Asked for at each pass, so a table resized in between is used to its new capacity.
  m_ShStaxelizer.u_MaxFragments.set(getNumRecords());
  m_ShStaxelizer.u_Records.set(int(c_TableUnit));
  m_ShStaxelizer.u_Interrupted.set(int(c_FlagUnit));
  m_ShStaxelizer.u_PushClaims.set(int(c_PushClaimsUnit));
  STAX_GL_CHECK;
}

// Has no stored copy, unlike the orientation: call it within a pass. The next beginRasterization()
// sets the matrix to t_Matrix() again.
void Staxelizer::setModelMatrix(const t_Matrix &model)
{
  m_ShStaxelizer.u_Model.set(model);
}

// beginRasterization() sets no clip planes, so the caller gives them, and gives them again once
// the insertion program has been rebuilt.
void Staxelizer::setClipPlanes(const LibOrn::Math::Tuple<float, 4> &p0,
                               const LibOrn::Math::Tuple<float, 4> &p1,
                               const LibOrn::Math::Tuple<float, 4> &p2,
                               const LibOrn::Math::Tuple<float, 4> &p3)
{
  m_ShStaxelizer.u_Clip0.set(p0);
  m_ShStaxelizer.u_Clip1.set(p1);
  m_ShStaxelizer.u_Clip2.set(p2);
  m_ShStaxelizer.u_Clip3.set(p3);
}

void Staxelizer::setOrientation(bool flip)
{
  m_Orientation = flip;
  // Outside a pass the flag is only stored: beginRasterization sets it.
  if (m_ShStaxelizer.program().isActive()) {
    m_ShStaxelizer.u_FlipOrient.set(m_Orientation ? 1u : 0u);
  }
}

void Staxelizer::swapOrientation()
{
  setOrientation(!m_Orientation);
}

bool Staxelizer::endRasterization()
{
  STAX_GL_CHECK;
  m_ShStaxelizer.end();
  // The flag is read below through a mapping, so the pass's image and counter writes must be made
  // visible first.
  waitForGLCommandComplete(c_BarrierInsertion);
  m_RenderTarget->unbind();
  STAX_GL_CHECK;
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0);
  glBindImageTexture(c_TableUnit, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  glBindImageTexture(c_FlagUnit, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  glBindImageTexture(c_PushClaimsUnit, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  STAX_GL_CHECK;
  // These states are set to fixed values, not to those found by beginRasterization(). A caller
  // that wants others sets them after the pass.
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glDisable(GL_DEPTH_CLAMP);
  STAX_GL_CHECK;
  const unsigned int flag = readWord(GL_TEXTURE_BUFFER, m_Interrupted.glId());
  STAX_GL_CHECK;
  if (flag != 0) {
    if (s_Verbose) {
      std::cerr << LibOrn::CppHelpers::Console::yellow << "[staxelizer] interrupted"
                << LibOrn::CppHelpers::Console::gray << std::endl;
    }
    return false;
  }
  STAX_GL_CHECK;
  return true;
}

// For sorted lists this is the number of insertions tried, which may exceed the capacity. For
// pushed lists it is the length of the table's used front part in records, which compact() needs,
// and not a count of fragments. Call it outside a pass: the counter moves to a new buffer, and a
// binding made by beginRasterization() would not follow.
unsigned int Staxelizer::readBackNumInserted()
{
  waitForGLCommandComplete(c_BarrierCounter);
  const unsigned int value = readWord(GL_ATOMIC_COUNTER_BUFFER, m_NumInsertedCounter);
  STAX_GL_CHECK;
  const unsigned int fresh = newCounter();
  glDeleteBuffers(1, &m_NumInsertedCounter);
  m_NumInsertedCounter = fresh;
  writeWord(GL_ATOMIC_COUNTER_BUFFER, m_NumInsertedCounter, value);
  glMemoryBarrier(c_BarrierCounter);
  if (m_PushedLists && m_PushClaims.glId() != 0) {
    std::vector<unsigned int> words(c_PushChunkTable, 0u);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glBindBuffer(GL_TEXTURE_BUFFER, m_PushClaims.glId());
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(words.size() * sizeof(unsigned int)), words.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    STAX_GL_CHECK;
    unsigned int counts[c_PushCounters];
    bool claimed = false;
    for (unsigned int i = 0; i < c_PushCounters; ++i) {
      counts[i] = words[i * c_PushClaimStride];
      claimed = claimed || counts[i] != 0;
    }
    // Pushes into the slots claim nothing: a pixel's count tells them.
    if (!claimed && !anyPixelPushed()) {
      return value;
    }
    // Pushes that stayed in the slots claim no chunk.
    const uint64_t span = uint64_t(pushReservedRecords(m_StaxelRes)) +
                          (claimed ? pushedRecordSpan(counts, words[c_PushChunkCounter]) : 0u);
    return unsigned(
        std::max<uint64_t>(value, std::min<uint64_t>(span, std::numeric_limits<unsigned>::max())));
  }
  return value;
}

// Looks at the first word of each pixel, hence half of the head bytes, and stops at the first that
// is not zero. An empty range is left out early because GL refuses to map zero bytes.
bool Staxelizer::anyPixelPushed()
{
  const uint64_t bytes = std::min<uint64_t>(headBytes(m_StaxelRes) / 2, m_Records.size());
  if (bytes == 0) {
    return false;
  }
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
  glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
  const uint32_t *counts = static_cast<const uint32_t *>(
      glMapBufferRange(GL_TEXTURE_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT));
  bool any = false;
  if (counts != nullptr) {
    for (size_t p = 0, n = size_t(bytes / 4); p < n && !any; ++p) {
      any = counts[p] != 0;
    }
    glUnmapBuffer(GL_TEXTURE_BUFFER);
  } else {
    // Unreadable: the table may hold pushes.
    any = true;
  }
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  STAX_GL_CHECK;
  return any;
}

// Records' worth of space that pushed lists take behind the heads: one word per pixel for the
// overflow head and two per slot. The division rounds up to whole records. With 2 slots at
// resolution 2 that is 4 * 5 = 20 words, so 7 records.
unsigned int Staxelizer::pushReservedRecords(unsigned int res)
{
  const uint64_t words = uint64_t(res) * uint64_t(res) * (1u + 2u * c_PushSlots);
  return unsigned(std::min<uint64_t>((words + 2) / 3, std::numeric_limits<unsigned>::max()));
}

unsigned int Staxelizer::pushedRecordSpan(const unsigned int counts[c_PushCounters], unsigned int chunks)
{
  // Each counter's chunks in use and one more, named ahead (its first, at
  // the clear, when it claims nothing).
  uint64_t whole = 0;
  for (unsigned int i = 0; i < c_PushCounters; ++i) {
    // Rounds the claims up to whole chunks and adds the one named ahead. With chunks of 64, a
    // count of 0 gives 1, 1 and 64 give 2, and 65 gives 3.
    whole += (uint64_t(counts[i]) + c_PushChunk - 1) / c_PushChunk + 1;
  }
  // Chunks of different counters lie mixed in the table, so the span must reach the highest one
  // named. The larger of the two estimates is taken, and the result stops at the largest unsigned
  // value instead of wrapping.
  const uint64_t span = std::max(whole, uint64_t(chunks)) * c_PushChunk;
  return unsigned(std::min<uint64_t>(span, std::numeric_limits<unsigned int>::max()));
}

// Asks the driver once and keeps the answer for all instances, so the first call needs a current
// context.
bool Staxelizer::isAMDGPU()
{
  if (!s_GPUTypeDetermined) {
    s_GPUTypeDetermined = true;
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    s_IsAMDGPU = renderer != nullptr && strstr(renderer, "AMD") != nullptr;
  }
  return s_IsAMDGPU;
}

void Staxelizer::waitForGLCommandComplete(unsigned int barrierBits)
{
  if (isAMDGPU()) {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush bit sends the fence to the GPU; without it the wait could be for a command never
    // submitted. The limit is in nanoseconds, so 4 seconds.
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 4000000000ull);
    glDeleteSync(fence);
  }
  glMemoryBarrier(barrierBits);
  STAX_GL_CHECK;
}

// Shrinks the table to its used front part. Links are word positions counted from the start of the
// table, so a plain copy to the same offsets keeps them valid. Afterwards the capacity equals the
// records kept, and further insertions need setNumRecords() first.
void Staxelizer::compact()
{
  // After an overflow the counter exceeds the capacity: keep the table.
  const unsigned int n = std::min(readBackNumInserted(), getNumRecords());
  const unsigned int bytes = unsigned(12ull * n + headBytes(m_StaxelRes));
  LibOrn::GLHelpers::GLTexBuffer fresh;
  fresh.init(bytes, GL_R32UI);
  glBindBuffer(GL_COPY_READ_BUFFER, m_Records.glId());
  glBindBuffer(GL_COPY_WRITE_BUFFER, fresh.glId());
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, bytes);
  STAX_GL_CHECK;
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  STAX_GL_CHECK;
  m_Records.terminate();
  m_Records.adopt(fresh);
  // m_Records now holds the buffer and texture names. The local object has to give them up, or
  // both would hold the same ones.
  fresh.forget();
}

// Copies the whole table, heads included, so a link found in the array is directly an index into
// it.
void Staxelizer::getRecordsTable(LibOrn::Memory::Array::Array<unsigned int> &out)
{
  out.erase();
  out.allocate(m_Records.size() / 4);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, (m_Records.size() / 4) * 4, out.raw());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  STAX_GL_CHECK;
}

// Takes over a table, its flag and its counter, and drops those held before. The resolution is not
// passed on: m_StaxelRes must already be the one the table was made for, since the position of the
// records follows from it.
void Staxelizer::adopt(int, LibOrn::GLHelpers::GLTexBuffer &records, LibOrn::GLHelpers::GLTexBuffer &flag,
                       unsigned int counter)
{
  m_Records.terminate();
  m_Interrupted.terminate();
  if (m_NumInsertedCounter != 0) {
    glDeleteBuffers(1, &m_NumInsertedCounter);
  }
  m_Records.adopt(records);
  orn_assert(m_Records.glId() == records.glId());
  orn_assert(m_Records.texture() == records.texture());
  m_Interrupted.adopt(flag);
  m_NumInsertedCounter = counter;
  records.forget();
  flag.forget();
}

// Maps the table and takes the counter to the CPU. Until endCPUAccess() the table must not be used
// by GL commands, so no pass, check or compact() may run in between. Binding 0 afterwards does not
// end the mapping.
void Staxelizer::beginCPUAccess()
{
  waitForGLCommandComplete(GL_ALL_BARRIER_BITS);
  m_CPUNumInserted = readWord(GL_ATOMIC_COUNTER_BUFFER, m_NumInsertedCounter);
  glMemoryBarrier(c_BarrierCounterUpdate);
  orn_assert(m_CPUMappedRecords == NULL);
  glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
  m_CPUMappedRecords = static_cast<unsigned int *>(glMapBuffer(GL_TEXTURE_BUFFER, GL_READ_WRITE));
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  orn_assert(m_CPUMappedRecords != NULL);
}

void Staxelizer::endCPUAccess()
{
  orn_assert(m_CPUMappedRecords != NULL);
  glBindBuffer(GL_TEXTURE_BUFFER, m_Records.glId());
  glUnmapBuffer(GL_TEXTURE_BUFFER);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  // Records added through the mapping were counted only on the CPU; without this the next pass
  // would overwrite them.
  writeWord(GL_ATOMIC_COUNTER_BUFFER, m_NumInsertedCounter, m_CPUNumInserted);
  m_CPUMappedRecords = nullptr;
  m_CPUNumInserted = 0;
  waitForGLCommandComplete(GL_ALL_BARRIER_BITS);
}

double Staxelizer::cpuFragmentDepth_double(unsigned int i) const
{
  // The stored depth runs backwards in 24 bits: raw 16777215 gives 0, raw 8388607 gives 0.5, and
  // raw 0 gives a value just below 1.
  return double(16777215u - cpuFragmentDepthRaw(i)) / 16777216.0;
}

bool Staxelizer::cpuInsertFragment_non_concurrent(const LibOrn::Math::Tuple<int, 3> &key, unsigned int facing,
                                                  unsigned int data)
{
  orn_assert(m_CPUMappedRecords != NULL);
  // Counted before the tests, so a refused fragment also raises the count, which can then exceed
  // the capacity.
  const unsigned int c = m_CPUNumInserted++;
  const unsigned int n = getNumRecords();
  const int v = int(m_StaxelRes);
  if (c >= n || key[0] < 0 || key[0] >= v || key[1] < 0 || key[1] >= v) {
    fprintf(stderr, "[Staxelizer::cpuInsertFragment_non_concurrent] %d / %d fragments\n", int(c), int(n));
    return false;
  }
  // At resolution 4 the heads take 32 words, so the sixth record (c = 5) starts at word 47: its
  // link, then its key, then its data. No record can start at word 0, which is a head, and so 0
  // can mark the end of a list.
  const unsigned int r = 2u * m_StaxelRes * m_StaxelRes + 3u * c;
  // Facing must be 0 or 1, as it takes the lowest bit: depth 10 with facing 1 gives 21.
  const unsigned int w = unsigned(key[2]) * 2u + facing;
  m_CPUMappedRecords[r + 1] = w;
  m_CPUMappedRecords[r + 2] = data;
  unsigned int link = unsigned(key[0]) + unsigned(key[1]) * m_StaxelRes;
  // Keys fall along the list, and a new record goes behind those with an equal key: 21 put into
  // 30, 21, 8 lands between 21 and 8. Here link is the position of a word that holds a link,
  // either the pixel's head or the first word of a record, so the two writes below serve both
  // cases.
  while (m_CPUMappedRecords[link] != 0 && !(m_CPUMappedRecords[m_CPUMappedRecords[link] + 1] < w)) {
    link = m_CPUMappedRecords[link];
  }
  m_CPUMappedRecords[r] = m_CPUMappedRecords[link];
  m_CPUMappedRecords[link] = r;
  return true;
}

// Compiles at once for the layout of the table, so the next pass finds nothing pending. Call it
// after initialize().
void Staxelizer::setStaxelDataCode(const char *code)
{
  m_ShStaxelizer.StaxelDataCode = code;
  buildInsertionProgram(listLayout());
}

unsigned int Staxelizer::getNumErrors(StaxelizerCheckConsistencyFlags flags)
{
  // Throws on pushed lists before any GL state has been touched.
  requireListLayout(e_SortedLists, "consistency check");
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  writeWord(GL_ATOMIC_COUNTER_BUFFER, m_NumErrorsCounter, 0);
  if (m_CheckConsistencyPending) {
    m_CheckConsistencyPending = false;
    m_ShCheckConsistency.init();
  }
  t_TargetRGBA8 &target = renderTargetRGBA();
  target.bind();
  glViewport(0, 0, GLsizei(m_StaxelRes), GLsizei(m_StaxelRes));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  m_ShCheckConsistency.begin();
  m_ShCheckConsistency.u_CheckFlags.set(int(flags));
  m_ShCheckConsistency.u_Projection.set(unitSquareProjection());
  m_ShCheckConsistency.V.set(m_StaxelRes);
  m_ShCheckConsistency.u_Records.set(int(c_CheckUnit));
  glBindImageTexture(c_CheckUnit, m_Records.texture(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, m_NumInsertedCounter);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, m_NumErrorsCounter);
  // The quad covers the viewport, so the check runs once for each pixel and adds what it finds to
  // the counter at binding 1.
  s_SimpleQuad->render(false);
  m_ShCheckConsistency.end();
  waitForGLCommandComplete(GL_ATOMIC_COUNTER_BARRIER_BIT);
  target.unbind();
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, 0);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0);
  glBindImageTexture(c_CheckUnit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
  const unsigned int errors = readWord(GL_ATOMIC_COUNTER_BUFFER, m_NumErrorsCounter);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  STAX_GL_CHECK;
  return errors;
}
