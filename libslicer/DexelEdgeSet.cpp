#include "libslicer/DexelEdgeSet.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>

namespace {

// The segment an insertion touches: the smaller of its edge and the edge's
// counter-edge.
uint64_t segmentOf(uint64_t op)
{
  const uint64_t c = op >> 1;
  return std::min(c, DexelEdgeSet::pack(counterEdge(DexelEdgeSet::unpack(c))));
}

} // namespace

uint64_t DexelEdgeSet::pack(const t_GridEdge &e)
{
  const uint64_t x = uint16_t(uint16_t(e.x) ^ 0x8000u);
  const uint64_t y = uint16_t(uint16_t(e.y) ^ 0x8000u);
  const uint64_t d = uint64_t(edgeToIndex(e.z));
  const uint64_t b = uint16_t(uint16_t(e.w) ^ 0x8000u);
  return (x << 34) | (y << 18) | (d << 16) | b;
}

t_GridEdge DexelEdgeSet::unpack(uint64_t c)
{
  return t_GridEdge(short(uint16_t(c >> 34) ^ 0x8000u), short(uint16_t(c >> 18) ^ 0x8000u),
                    short(indexToEdge(int((c >> 16) & 3u))), short(uint16_t(c) ^ 0x8000u));
}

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

void DexelEdgeSet::log(uint64_t op)
{
  if (m_Log.size() == m_Log.capacity()) {
    m_Log.reserve(m_Log.size() + m_Log.size() / 4 + 16);
  }
  m_Log.push_back(op);
}

void DexelEdgeSet::insert(const t_GridEdge &e)
{
  orn_assert(edgeToIndex(e.z) >= 0);
  if (!m_Logging) {
    insertDirect(e);
    return;
  }
  log(pack(e) << 1);
}

void DexelEdgeSet::insertBorder(const t_GridEdge &e)
{
  orn_assert(edgeToIndex(e.z) >= 0);
  if (!m_Logging) {
    if (!erase(counterEdge(e))) {
      insertDirect(e);
    }
    return;
  }
  log((pack(e) << 1) | 1u);
  // Border insertions (along the seams between tiles) mostly cancel: settle
  // the log before they outgrow a quarter of what it held, so that the
  // cancelled pairs do not pile up.
  if (++m_BorderSinceSettled > m_SettledSize / 4 + c_MinPending) {
    settleLog();
  }
}

void DexelEdgeSet::insertBorderPacked(const uint64_t *begin, const uint64_t *end)
{
  orn_assert(m_Logging);
  // No settling on the way: with at most an edge and its counter-edge per
  // segment, nothing piles up that an early settling would cancel.
  m_Log.reserve(m_Log.size() + size_t(end - begin));
  for (const uint64_t *p = begin; p != end; ++p) {
    m_Log.push_back((*p << 1) | 1u);
  }
  m_BorderSinceSettled += size_t(end - begin);
}

void DexelEdgeSet::settleLog() const
{
  // Each insertion becomes (segment << 2) | (on the segment's other edge)
  // << 1 | border.  Only insertions touching one segment interact, in their
  // order: a stable sort on the segment keeps that order.
  for (uint64_t &op : m_Log) {
    const uint64_t c = op >> 1;
    const uint64_t segment = segmentOf(op);
    op = (segment << 2) | (c != segment ? 2u : 0u) | (op & 1u);
  }
  std::stable_sort(m_Log.begin(), m_Log.end(), [](uint64_t a, uint64_t b) { return (a >> 2) < (b >> 2); });
  size_t out = 0;
  size_t i = 0;
  while (i < m_Log.size()) {
    const uint64_t segment = m_Log[i] >> 2;
    bool present[2] = {false, false}; // the segment's own edge, its other edge
    for (; i < m_Log.size() && (m_Log[i] >> 2) == segment; ++i) {
      const int side = int((m_Log[i] >> 1) & 1u);
      if ((m_Log[i] & 1u) != 0 && present[1 - side]) {
        present[1 - side] = false; // a border edge cancels its counter-edge
        continue;
      }
      present[side] = true;
    }
    // out <= i - 1 here: the group read at least one entry per edge written.
    if (present[0]) {
      m_Log[out++] = segment;
    }
    if (present[1]) {
      m_Log[out++] = pack(counterEdge(unpack(segment)));
    }
  }
  m_Log.resize(out);
  // The edges that remain, as plain insertions in the order of the edges.
  std::sort(m_Log.begin(), m_Log.end());
  for (uint64_t &c : m_Log) {
    c <<= 1;
  }
  m_SettledSize = m_Log.size();
  m_BorderSinceSettled = 0;
}

void DexelEdgeSet::replay() const
{
  if (!m_Logging) {
    return;
  }
  m_Logging = false;
  settleLog();
  std::vector<t_Key> sorted;
  sorted.reserve(m_Log.size());
  for (uint64_t op : m_Log) {
    sorted.push_back(key(unpack(op >> 1)));
  }
  std::vector<uint64_t>().swap(m_Log);
  m_Sorted.swap(sorted);
  m_Removed.assign(m_Sorted.size(), false);
}

size_t DexelEdgeSet::size() const
{
  replay();
  return m_Sorted.size() - m_NumRemoved + m_Pending.size();
}

ptrdiff_t DexelEdgeSet::findSorted(t_Key k) const
{
  std::vector<t_Key>::const_iterator it =
      std::lower_bound(m_Sorted.begin() + ptrdiff_t(m_First), m_Sorted.end(), k);
  if (it == m_Sorted.end() || *it != k) {
    return -1;
  }
  const ptrdiff_t i = it - m_Sorted.begin();
  return m_Removed[size_t(i)] ? -1 : i;
}

bool DexelEdgeSet::contains(const t_GridEdge &e) const
{
  replay();
  const t_Key k = key(e);
  return m_Pending.count(k) != 0 || findSorted(k) >= 0;
}

void DexelEdgeSet::insertDirect(const t_GridEdge &e)
{
  const t_Key k = key(e);
  if (findSorted(k) >= 0) {
    return;
  }
  if (m_Pending.insert(k).second && m_Pending.size() > std::max(c_MinPending, m_Sorted.size() / 16)) {
    mergePending();
  }
}

bool DexelEdgeSet::erase(const t_GridEdge &e)
{
  replay();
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
  std::vector<uint64_t>().swap(m_Log);
  m_Logging = true;
  m_SettledSize = 0;
  m_BorderSinceSettled = 0;
  std::vector<t_Key>().swap(m_Sorted);
  std::vector<bool>().swap(m_Removed);
  m_NumRemoved = 0;
  m_First = 0;
  m_Pending.clear();
}

size_t DexelEdgeSet::bytes() const
{
  return m_Log.capacity() * sizeof(uint64_t) + m_Sorted.capacity() * sizeof(t_Key) +
         m_Removed.capacity() / 8 + m_Pending.size() * c_SetNodeBytes;
}
