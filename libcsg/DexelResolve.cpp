// Resolving fragment lists into lists of brush start and end events.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelPassGL.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <algorithm>
#include <iostream>

// Resolves into a fresh table of the same byte size and lets it take the place of m_Records. The
// new table can end up larger than the old one, since resolveNoInit reallocates its output when
// the events do not fit.
void DexelBuffer::resolveSelf(float filterMM)
{
  LIBORN_GL_CHECK_ERROR;
  LibOrn::GLHelpers::GLTexBuffer resolved;
  resolved.init(m_Records.size(), GL_R32UI);
  Dexel::zeroFill(resolved);
  resolveNoInit(filterMM, resolved);
  m_Records.terminate();
  m_Records.adopt(resolved);
  // m_Records now owns the buffer. The local handle lets go of it, so that one owner remains when
  // it goes out of scope.
  resolved.forget();
  // The lists just resolved are as large as the table: their storage goes
  // now, not at the next population.
  LibOrn::GLHelpers::releaseDeletedBuffers();
  LIBORN_GL_CHECK_ERROR;
}

// The processor can resolve only when the CSG body of the resolve program parses. The outcome is
// kept, and both resolvesOnHost and beginHostResolve answer from it.
void DexelBuffer::readHostCSG()
{
  m_HostCSGRead = m_HostCSG.parse(m_ShResolve.CSGBody, Dexel::definesCount(m_ShResolve.Defines));
}

bool DexelBuffer::resolvesOnHost() const
{
  return m_HostCSGRead;
}

static_assert(Dexel::t_RawTable::c_PushSlots == Staxelizer::c_PushSlots,
              "the processor reads pushed lists as the insertion writes them");

// On false nothing is mapped and out is untouched. On true the records stay under CPU access until
// endHostResolve, and out borrows both m_HostCSG and the mapped words, so it must not be used
// beyond that call. Unlike the GPU pass, this route takes pushed lists too and passes their layout
// on in the table.
bool DexelBuffer::beginHostResolve(float filterMM, Dexel::HostResolver &out)
{
  if (!m_HostCSGRead) {
    return false;
  }
  out.csg = &m_HostCSG;
  const CSGProcessingContext &ctx = *m_Context.operator->();
  out.csgIds.assign(ctx.m_PrimIds2CSGIds.get(), ctx.m_PrimIds2CSGIds.get() + ctx.m_NumPrimIds2CSGIds);
  // The window in stored depth units, in the very float steps of the
  // program: its uniform, then uint(FilterSize * float(MAX_DEPTH)).
  const t_Box pb = getProcessingBoxMM();
  const float filterSize = filterMM / (pb.maxs.z - pb.mins.z);
  out.filterDepth = uint32_t(filterSize * float(Dexel::c_MaxDepth));
  // Mapping comes before the table is filled in, because m_CPUMappedRecords is read on the next
  // line.
  beginCPUAccess();
  out.table.words = m_CPUMappedRecords;
  out.table.size = m_Records.size() / sizeof(uint32_t);
  out.table.res = m_StaxelRes;
  out.table.pushed = m_PushedLists;
  out.table.reserved = m_PushedLists ? pushReservedRecords(m_StaxelRes) : 0;
  return true;
}

void DexelBuffer::refusePushedLists(const char *pass) const
{
  // The programs walk sorted lists: on pushed ones their result would be
  // wrong, and a pixel's count read as a record would lead them astray.
  requireListLayout(e_SortedLists, pass);
}

void DexelBuffer::insertionProgramBuilt()
{
  m_PrimitiveIdParam.init(m_ShStaxelizer.program(), "Id");
}

void DexelBuffer::endHostResolve()
{
  endCPUAccess();
}

// Whatever out held is released. The zero fill is needed here because resolveNoInit clears only a
// table that it reallocates itself.
void DexelBuffer::resolve(float filterMM, LibOrn::GLHelpers::GLTexBuffer &out)
{
  LIBORN_GL_CHECK_ERROR;
  out.terminate();
  out.init(m_Records.size(), GL_R32UI);
  Dexel::zeroFill(out);
  resolveNoInit(filterMM, out);
  LIBORN_GL_CHECK_ERROR;
}

// Expects out zeroed and as large as m_Records. One full-screen pass reads the fragment lists and
// writes the event lists; a nonzero flag afterwards means it was cut short. It is then run once
// more with the record count taken from the atomic counter, and a second interruption throws
// Fatal.
void DexelBuffer::resolveNoInit(float filterMM, LibOrn::GLHelpers::GLTexBuffer &out)
{
  refusePushedLists("resolve");
  LIBORN_GL_CHECK_ERROR;
  Dexel::ViewportGuard viewport;
  const unsigned int res = m_StaxelRes;
  unsigned int capacity = getNumRecords();
  const t_Box pb = getProcessingBoxMM();
  const float filterSize = filterMM / (pb.maxs.z - pb.mins.z);
  for (int attempt = 0;; ++attempt) {
    // Flag and counter are made anew for each attempt, so the second starts from zero and not from
    // the first one's totals.
    LibOrn::GLHelpers::GLTexBuffer flag;
    flag.init(4, GL_R32UI);
    writeWord(GL_TEXTURE_BUFFER, flag.glId(), 0);
    const unsigned int counter = newCounter();
    writeWord(GL_ATOMIC_COUNTER_BUFFER, counter, 0);
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, counter);
    glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT);

    ensureRenderTargetCreated();
    m_RenderTarget->bind();
    glViewport(0, 0, GLsizei(res), GLsizei(res));
    Dexel::fullScreenPassState();
    m_ShResolve.begin();
    const Dexel::t_PassUniforms pass(m_ShResolve.program());
    pass.unitSquare();
    pass.V.set(res);
    m_ShResolve.FilterSize.set(filterSize);
    m_ShResolve.u_InputRecords.set(1);
    pass.u_Records.set(2);
    pass.u_Interrupted.set(3);
    m_ShResolve.u_PrimIds2CSGIds.set(4);
    pass.u_MaxFragments.set(capacity);
    Dexel::bindImage(1, m_Records, GL_READ_ONLY, GL_R32UI);
    Dexel::bindImage(2, out, GL_READ_WRITE, GL_R32UI);
    Dexel::bindImage(3, flag, GL_READ_WRITE, GL_R32UI);
    Dexel::bindImage(4, m_PrimIds2CSGIds, GL_READ_ONLY, GL_R32I);
    s_SimpleQuad->render(false);
    m_ShResolve.end();
    m_RenderTarget->unbind();
    for (unsigned int unit = 1; unit <= 4; ++unit) {
      Dexel::unbindImage(unit);
    }
    // Image writes of a shader are not ordered with later buffer reads by themselves; without this
    // barrier the flag could be read back stale.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);

    const bool done = readWord(GL_TEXTURE_BUFFER, flag.glId()) == 0;
    if (!done) {
      glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT);
      const unsigned int needed = readWord(GL_ATOMIC_COUNTER_BUFFER, counter);
      std::cerr << LibOrn::CppHelpers::Console::yellow << "[resolve] reallocating " << needed << " records."
                << LibOrn::CppHelpers::Console::gray << std::endl;
      // The partial result is dropped whole: the second attempt starts again from an empty table.
      // With room for 4 million records and 5 million counted, it runs with a limit of 5 million,
      // if the cap allows.
      out.terminate();
      out.init(byteSizeToAllocateForNumRecords(needed), GL_R32UI);
      Dexel::zeroFill(out);
      // Never announce more records than the table holds: beyond the cap
      // the second attempt must overflow (and fail) rather than lose events.
      capacity = std::min(needed, getMaxNumberOfRecords(res));
    }
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0);
    glDeleteBuffers(1, &counter);
    flag.terminate();
    if (done) {
      break;
    }
    // Attempt 0 may loop, attempt 1 may not. Counter and flag are already released here, so the
    // throw leaves neither behind.
    if (attempt == 1) {
      throw LibOrn::Errors::Fatal("[resolve] reallocation failed!");
    }
  }
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
}
