#pragma once
// The grid edges of every slice of a dexel slicer's run, from the first tile
// to the contouring of each slice, in memory that follows the part's walls
// rather than its height.
//
// A pixel column's boundary lasts over many slices wherever the wall is
// steep: the record walk hands each edge with the range of slices it
// belongs to, and the slices between the first and the last of the plan
// keep it once, as a run over that range (8 bytes), not once per slice.  A
// post 150 mm tall then holds the edges of its outline a few times, not
// 3,000 times.  The first and the last slice of the plan, which also
// gather what lies beyond the plan, keep their edges in their own
// DexelEdgeSet as before, in insertion order.
//
// Why runs lose nothing: within a slice between the two ends, a pixel
// column adds edges from one height interval only (the one holding the
// slice's mid-height), and a segment's edges come from its one pixel in each
// tile, so a slice never receives an edge twice, and an edge together with
// its counter-edge only from two tiles along their seam, where they cancel
// (both are border insertions).  Such a slice's set is then the same in
// whatever order its edges came, which the runs do not keep.
//
// Slices are taken out in order, each into a DexelEdgeSet for the
// contouring; what they held is released as they go.

#include "libslicer/DexelEdgeSet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DexelSliceEdges
{
public:
  // Longest run one entry holds (longer ones take several entries).
  static constexpr int c_MaxRun = 1 << 14;

  DexelSliceEdges() = default;
  explicit DexelSliceEdges(int numSlices) { reset(numSlices); }

  // Releases everything and makes numSlices (>= 0) empty slices.
  void reset(int numSlices);
  int numSlices() const { return m_NumSlices; }

  // Adds e to slices first .. last (0 <= first <= last < numSlices()), as
  // DexelEdgeSet::insertBorder when `border`, else as insert.  Every slice
  // must not have been taken yet.
  void add(const t_GridEdge &e, int first, int last, bool border);

  // The edges of slice s into `out` (cleared first); s must be the next
  // slice not taken (0, then 1, ...).  The slice's storage is released.
  void take(int s, DexelEdgeSet &out);
  // The next slice take() expects.
  int nextSlice() const { return m_Next; }

  // Edges held, counted once per slice they belong to (logged insertions
  // counted as edges): what per-slice sets would hold.
  size_t sliceEdgeCount() const;
  // Bytes held now.
  size_t bytes() const;

private:
  struct t_Active
  {
    uint64_t edge; // DexelEdgeSet::pack
    int last;      // last slice of the run
  };

  DexelEdgeSet &endSet(int s) { return s == 0 ? m_FirstSlice : m_LastSlice; }
  void addRun(uint64_t packed, int first, int last);

  int m_NumSlices = 0;
  int m_Next = 0;
  // Slice 0 and slice numSlices() - 1 (the same set when there is one).
  DexelEdgeSet m_FirstSlice, m_LastSlice;
  // Runs by their first slice: (packed edge << 14) | (length - 1).
  std::vector<std::vector<uint64_t>> m_Starting;
  size_t m_StartingBytes = 0;
  // Runs over the slice last taken.
  std::vector<t_Active> m_Active;
  size_t m_SliceEdges = 0; // of the runs
};
