// The CPU dump of the centre pixel's fragment list.

#include "libhashbuffer/DexelCPUAccess.h"

#include "libhashbuffer/DexelCSGProcessor.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <iostream>
#include <vector>

namespace {

// The id fills the low 16 bits, below the packed normal: 0x7F800005 gives 5.
uint32_t dumpPrimitiveId(uint32_t data)
{
  return data & 0xFFFFu;
}

} // namespace

DexelCPUAccess::DexelCPUAccess(DexelLinkedList &lists)
{
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  m_Resolution = lists.resolution();
  m_CounterBuffer = lists.counterBuffer();
  // The counter and the records are written by shaders, so the commands issued so far must be
  // complete before the CPU reads them.
  DexelLinkedList::waitForGLCommandComplete(GL_ALL_BARRIER_BITS);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, m_CounterBuffer);
  const uint32_t *counter =
      static_cast<const uint32_t *>(glMapBuffer(GL_ATOMIC_COUNTER_BUFFER, GL_READ_ONLY));
  if (counter == nullptr) {
    // The destructor does not run when a constructor throws, so the binding is released here by
    // hand.
    glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
    throw LibOrn::Errors::Fatal("[DexelCSGProcessor] the insertion counter cannot be mapped");
  }
  m_NumInserted = *counter;
  glUnmapBuffer(GL_ATOMIC_COUNTER_BUFFER);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
  glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
  glBindBuffer(GL_TEXTURE_BUFFER, lists.recordBuffer().glId());
  // The mapping and this binding stay in place for the object's lifetime. The destructor unmaps
  // whatever is bound to GL_TEXTURE_BUFFER, so nothing may rebind that target in between.
  m_CPUMappedRecords = static_cast<const uint32_t *>(glMapBuffer(GL_TEXTURE_BUFFER, GL_READ_WRITE));
  if (m_CPUMappedRecords == nullptr) {
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    throw LibOrn::Errors::Fatal("[DexelCSGProcessor] the fragment lists cannot be mapped");
  }
}

DexelCPUAccess::~DexelCPUAccess()
{
  orn_assert(m_CPUMappedRecords != NULL);
  glUnmapBuffer(GL_TEXTURE_BUFFER);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, m_CounterBuffer);
  uint32_t *counter = static_cast<uint32_t *>(glMapBuffer(GL_ATOMIC_COUNTER_BUFFER, GL_WRITE_ONLY));
  // A failed mapping is passed over, because an exception leaving a destructor would terminate the
  // program.
  if (counter != nullptr) {
    *counter = m_NumInserted;
    glUnmapBuffer(GL_ATOMIC_COUNTER_BUFFER);
  }
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
  m_CPUMappedRecords = nullptr;
  m_NumInserted = 0;
  DexelLinkedList::waitForGLCommandComplete(GL_ALL_BARRIER_BITS);
}

// Follows the centre pixel's list and keeps a count per primitive, +1 for facing 1 and -1 for
// facing 0. A count may not fall below zero on the way and must be zero at the end: facings 1, 0
// pass, while 0, 1 fail at the first record.
bool DexelCSGProcessor::hasErrorsCPU()
{
  const size_t n = m_Context->m_Primitives.size();
  DexelCPUAccess access(*this);
  std::vector<int> counts(n, 0);
  const uint32_t cx = m_Resolution.x / 2, cy = m_Resolution.y / 2;
  std::cout << "Begin dump" << std::endl;
  bool error = false;
  uint32_t last = 16777345u;
  float zn = 1.0f, zf = 1.0f;
  m_Frustum.getZNearFar(zn, zf);
  // The first words of the buffer are the list heads, one per pixel, row by row: at 640 x 480 the
  // centre head is word 320 + 240 * 640 = 153920. A record is three words, the next index, depth
  // with facing in bit 0, and data; index 0 ends the list.
  for (uint32_t k = access.word(cx + cy * m_Resolution.x); k != 0; k = access.word(k)) {
    const uint32_t d = access.word(k + 1);
    const uint32_t id = dumpPrimitiveId(access.word(k + 2));
    const uint32_t facing = d & 1u;
    const uint32_t z = d >> 1;
    std::cout << "primId=" << id << " facing=" << facing << " depth=" << z << std::endl;
    // Stored depth grows towards the eye, so 16777215 gives texZ 0. Then ze is -zn and zNdc is -1;
    // texZ near 1 leads to -zf and 1. With zn = 1, zf = 3 and texZ = 0.5, ze is -2 and zNdc is
    // 0.5.
    const float texZ = float(16777215u - z) * (1.0f / 16777216.0f);
    const float ze = (zn - zf) * texZ - zn;
    const float zNdc = (2.0f * zn * zf / ze + zn + zf) / (zf - zn);
    std::cout << "texZ : " << texZ << std::endl
              << "ze   : " << ze << std::endl
              << "zn   : " << zNdc << std::endl
              << "zNEAR : " << zn << std::endl
              << "zFAR  : " << zf << std::endl;
    // An event needs a drop of more than 128 since the last one: after 1000, depth 871 is reported
    // and 872 is not.
    if (z + 128u < last) {
      std::cout << "Filter event detected" << std::endl;
      last = z;
    }
    // Ids outside the scene's primitives are themselves an inconsistency.
    if (id >= n) {
      error = true;
      // Skips the count, which such an id would index out of range; the walk goes on so that the
      // dump is complete.
      continue;
    }
    counts[id] += facing == 1u ? 1 : -1;
    for (size_t i = 0; !error && i < n; ++i) {
      error = counts[i] < 0;
    }
  }
  for (size_t i = 0; !error && i < n; ++i) {
    error = counts[i] != 0;
  }
  return error;
}
