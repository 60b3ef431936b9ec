/*
 * Stores each edge's slice range under the slice where it begins and replays the ranges slice by
 * slice. add() sends the two end slices to their own sets and cuts the rest into packed runs.
 * take() sweeps upwards, with m_Active carrying the runs that reach the current slice. The sweep
 * needs slices taken in order, so add() accepts only ranges that begin at or after the next one.
 */
#include "libslicer/DexelSliceEdges.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>

namespace {

const int c_RunBits = 14;
const uint64_t c_RunMask = (uint64_t(1) << c_RunBits) - 1u;
static_assert(DexelSliceEdges::c_MaxRun == int(c_RunMask) + 1, "a run's length fills its bits");

} // namespace

void DexelSliceEdges::reset(int numSlices)
{
  m_NumSlices = std::max(0, numSlices);
  m_Next = 0;
  m_FirstSlice.clear();
  m_LastSlice.clear();
  std::vector<std::vector<uint64_t>>(size_t(m_NumSlices)).swap(m_Starting);
  m_StartingBytes = 0;
  std::vector<t_Active>().swap(m_Active);
  m_SliceEdges = 0;
}

void DexelSliceEdges::add(const t_GridEdge &e, int first, int last, bool border)
{
  orn_assert(first >= m_Next && first <= last && last < m_NumSlices);
  for (int end : {0, m_NumSlices - 1}) {
    if (end < first || end > last) {
      continue;
    }
    DexelEdgeSet &set = endSet(end);
    if (border) {
      set.insertBorder(e);
    } else {
      set.insert(e);
    }
    if (first == last) {
      return; // one slice at an end (both ends when there is one slice)
    }
  }
  // The end slices are done, so runs are clipped to 1 .. m_NumSlices - 2. With one or two slices
  // that range is empty.
  first = std::max(first, 1);
  last = std::min(last, m_NumSlices - 2);
  if (first <= last) {
    addRun(DexelEdgeSet::pack(e), first, last);
  }
}

void DexelSliceEdges::addRun(uint64_t packed, int first, int last)
{
  m_SliceEdges += size_t(last - first + 1);
  // Slices 1 .. 20000 take two entries: 16384 slices from 1, then 3616 from 16385.
  for (int from = first; from <= last; from += c_MaxRun) {
    const int length = std::min(last - from + 1, c_MaxRun);
    std::vector<uint64_t> &runs = m_Starting[size_t(from)];
    if (runs.size() == runs.capacity()) {
      // Grown by a quarter: the runs of a slice are what is held longest.
      m_StartingBytes -= runs.capacity() * sizeof(uint64_t);
      runs.reserve(runs.size() + runs.size() / 4 + 4);
      m_StartingBytes += runs.capacity() * sizeof(uint64_t);
    }
    // Storing length - 1 lets 16384 fit in 14 bits. The shift pushes out the top 14 bits, so a
    // packed edge must fit in 50.
    runs.push_back((packed << c_RunBits) | uint64_t(length - 1));
  }
}

void DexelSliceEdges::take(int s, DexelEdgeSet &out)
{
  orn_assert(s == m_Next && s < m_NumSlices);
  ++m_Next;
  out.clear();
  // The runs over s: those over the slice before, less the ones that ended
  // there, and those that begin at s.
  size_t kept = 0;
  for (const t_Active &a : m_Active) {
    if (a.last >= s) {
      m_Active[kept++] = a;
    }
  }
  m_Active.resize(kept);
  std::vector<uint64_t> &starting = m_Starting[size_t(s)];
  for (uint64_t run : starting) {
    m_Active.push_back(t_Active{run >> c_RunBits, s + int(run & c_RunMask)});
  }
  m_StartingBytes -= starting.capacity() * sizeof(uint64_t);
  std::vector<uint64_t>().swap(starting);
  if (s == 0 || s == m_NumSlices - 1) {
    // Runs stop at m_NumSlices - 2, so the filter above has dropped the last of them by the final
    // slice.
    orn_assert(m_Active.empty());
    std::vector<t_Active>().swap(m_Active);
    out = std::move(endSet(s));
    // A move need not leave its source empty, and sliceEdgeCount() and bytes() still read this
    // set.
    endSet(s).clear();
    return;
  }
  // Each active run was counted once for this slice in addRun().
  m_SliceEdges -= m_Active.size();
  std::vector<uint64_t> edges;
  edges.reserve(m_Active.size());
  for (const t_Active &a : m_Active) {
    edges.push_back(a.edge);
  }
  out.insertBorderPacked(edges.data(), edges.data() + edges.size());
}

size_t DexelSliceEdges::sliceEdgeCount() const
{
  return m_SliceEdges + m_FirstSlice.storedCount() + (m_NumSlices > 1 ? m_LastSlice.storedCount() : 0);
}

size_t DexelSliceEdges::bytes() const
{
  size_t b = m_StartingBytes + m_Active.capacity() * sizeof(t_Active) + m_FirstSlice.bytes();
  if (m_NumSlices > 1) {
    b += m_LastSlice.bytes();
  }
  return b;
}
