#include "libslicer/DexelEdgeSet.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>

DexelEdgeSet::t_Key DexelEdgeSet::key(const t_GridEdge &e)
{
  const uint64_t x = uint16_t(uint16_t(e.x) ^ 0x8000u);
  const uint64_t y = uint16_t(uint16_t(e.y) ^ 0x8000u);
  const uint64_t d = uint16_t(uint16_t(e.z) ^ 0x8000u);
  const uint64_t b = uint16_t(uint16_t(e.w) ^ 0x8000u);
  return (x << 48) | (y << 32) | (d << 16) | b;
}

t_GridEdge DexelEdgeSet::edge(t_Key k)
{
  return t_GridEdge(short(uint16_t(k >> 48) ^ 0x8000u), short(uint16_t(k >> 32) ^ 0x8000u),
                    short(uint16_t(k >> 16) ^ 0x8000u), short(uint16_t(k) ^ 0x8000u));
}

ptrdiff_t DexelEdgeSet::findSorted(t_Key k) const
{
  std::vector<t_Key>::const_iterator it = std::lower_bound(m_Sorted.begin() + ptrdiff_t(m_First), m_Sorted.end(), k);
  if (it == m_Sorted.end() || *it != k) {
    return -1;
  }
  const ptrdiff_t i = it - m_Sorted.begin();
  return m_Removed[size_t(i)] ? -1 : i;
}

bool DexelEdgeSet::contains(const t_GridEdge &e) const
{
  const t_Key k = key(e);
  return m_Pending.count(k) != 0 || findSorted(k) >= 0;
}

void DexelEdgeSet::insert(const t_GridEdge &e)
{
  const t_Key k = key(e);
  if (findSorted(k) >= 0) {
    return;
  }
  if (m_Pending.insert(k).second && m_Pending.size() > std::max(c_MinPending, m_Sorted.size() / 16)) {
    mergePending();
  }
}

void DexelEdgeSet::insertBorder(const t_GridEdge &e)
{
  if (!erase(counterEdge(e))) {
    insert(e);
  }
}

bool DexelEdgeSet::erase(const t_GridEdge &e)
{
  const t_Key k = key(e);
  if (m_Pending.erase(k) != 0) {
    return true;
  }
  const ptrdiff_t i = findSorted(k);
  if (i < 0) {
    return false;
  }
  m_Removed[size_t(i)] = true;
  ++m_NumRemoved;
  while (m_First < m_Sorted.size() && m_Removed[m_First]) {
    ++m_First;
  }
  return true;
}

t_GridEdge DexelEdgeSet::smallest()
{
  orn_assert(!empty());
  if (m_First < m_Sorted.size() && (m_Pending.empty() || m_Sorted[m_First] < *m_Pending.begin())) {
    return edge(m_Sorted[m_First]);
  }
  return edge(*m_Pending.begin());
}

void DexelEdgeSet::mergePending()
{
  std::vector<t_Key> merged;
  merged.reserve(size());
  std::set<t_Key>::const_iterator p = m_Pending.begin();
  for (size_t i = m_First; i < m_Sorted.size(); ++i) {
    if (m_Removed[i]) {
      continue;
    }
    while (p != m_Pending.end() && *p < m_Sorted[i]) {
      merged.push_back(*p++);
    }
    merged.push_back(m_Sorted[i]);
  }
  merged.insert(merged.end(), p, m_Pending.end());
  m_Pending.clear();
  m_Sorted.swap(merged);
  m_Removed.assign(m_Sorted.size(), false);
  m_Removed.shrink_to_fit();
  m_NumRemoved = 0;
  m_First = 0;
}

void DexelEdgeSet::clear()
{
  std::vector<t_Key>().swap(m_Sorted);
  std::vector<bool>().swap(m_Removed);
  m_NumRemoved = 0;
  m_First = 0;
  m_Pending.clear();
}

size_t DexelEdgeSet::bytes() const
{
  return m_Sorted.capacity() * sizeof(t_Key) + m_Removed.capacity() / 8 + m_Pending.size() * c_SetNodeBytes;
}
