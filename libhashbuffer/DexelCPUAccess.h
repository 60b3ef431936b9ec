#pragma once
// The fragment lists mapped into CPU memory for a diagnostic, undone on
// destruction with the insertion counter as it was.  Outside a pass, with
// the GL context current; the lists must not be used by GL commands while
// mapped.

#include "libhashbuffer/DexelLinkedList.h"

#include <cstdint>

struct DexelCPUAccess
{
  DexelLinkedList::t_Resolution m_Resolution;
  unsigned int m_CounterBuffer = 0;
  unsigned int m_NumInserted = 0;
  const uint32_t *m_CPUMappedRecords = nullptr;

  // Fatal when a buffer cannot be mapped (no buffer, lost context).
  explicit DexelCPUAccess(DexelLinkedList &lists);
  ~DexelCPUAccess();

  // Word i of the buffer.
  uint32_t word(uint32_t i) const { return m_CPUMappedRecords[i]; }

private:
  DexelCPUAccess(const DexelCPUAccess &) = delete;
  DexelCPUAccess &operator=(const DexelCPUAccess &) = delete;
};
