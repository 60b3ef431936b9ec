#pragma once
// The directed grid edges of one slice, as an ordered set in far less memory
// than a node-based std::set.
//
// The dexel slicer contours every slice from such a set, and keeps the
// first and the last slice of its plan in one from the first tile on
// (DexelSliceEdges.h): a std::set spends about 48 bytes per edge, this one
// about 9.
//
// Two phases.  While edges are being collected (from construction or
// clear() to the first query), insertions are only logged, 8 bytes each,
// in a log grown by a quarter at a time.  Settling the log replays, for
// each segment (an edge and its counter-edge), the insertions touching it
// in their order, which gives exactly the set that the same insertions into
// a std::set would leave; the log settles when border insertions (which
// mostly cancel) reach a quarter of it, and at the first query, after which
// the edges live in a sorted array with a bit per edge marking the removed
// ones.  Later insertions gather in a small std::set that is merged into
// the array once it exceeds a sixteenth of it (or c_MinPending edges).
//
// Edges must have a direction of DexelGridEdges.h (1, 2, 4 or 8).

#include "libslicer/DexelGridEdges.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class DexelEdgeSet
{
public:
  // Estimated bytes of one std::set node holding an edge (three pointers and
  // a colour, the 8-byte key, rounded up by the allocator).
  static constexpr size_t c_SetNodeBytes = 48;
  // Fewest pending edges before they are merged into the sorted array.
  static constexpr size_t c_MinPending = 256;

  // The edge in 50 bits, ordered as the edges are (biased x, biased y, the
  // direction's turn index, biased brush), and back.
  static uint64_t pack(const t_GridEdge &e);
  static t_GridEdge unpack(uint64_t packed);

  // Inserts e; an edge already present stays once.
  void insert(const t_GridEdge &e);
  // When counterEdge(e) is present it is removed and e is not inserted (two
  // tiles' edges along their seam cancel); otherwise inserts e.
  void insertBorder(const t_GridEdge &e);
  // insertBorder of each packed edge of [begin, end), which must not hold
  // more than one edge and its counter-edge of a segment: the set they
  // leave is then the same in any order.  Only while collecting (before the
  // first query, or after clear()).
  void insertBorderPacked(const uint64_t *begin, const uint64_t *end);
  // Removes e; false when it was not present.
  bool erase(const t_GridEdge &e);
  bool contains(const t_GridEdge &e) const;
  // The smallest edge (lowest x, then y, direction, brush); the set must not
  // be empty.
  t_GridEdge smallest();
  bool empty() const { return size() == 0; }
  size_t size() const;
  // Edges held, logged insertions counted as edges (no replay): the size
  // while collecting, when no insertion cancels or repeats another.
  size_t storedCount() const { return m_Log.size() + m_Sorted.size() - m_NumRemoved + m_Pending.size(); }
  // Releases every edge and all storage; insertions are logged again.
  void clear();
  // Bytes held now (pending edges counted at c_SetNodeBytes).
  size_t bytes() const;

private:
  typedef uint64_t t_Key;

  // Keys compare as the edges do: each signed component biased to unsigned.
  static t_Key key(const t_GridEdge &e);
  static t_GridEdge edge(t_Key k);
  void log(uint64_t op);
  // Replaces the log by the edges it leaves, as plain insertions in edge
  // order: the insertions touching one segment (an edge and its
  // counter-edge) replayed in their order.
  void settleLog() const;
  // Settles the log into the sorted array (once; the set then stops
  // logging).
  void replay() const;
  // Index of k in the sorted array when present and not removed, else -1.
  ptrdiff_t findSorted(t_Key k) const;
  void insertDirect(const t_GridEdge &e);
  void mergePending();

  // Collection: one entry per insertion, (compact edge << 1) | border.
  mutable std::vector<uint64_t> m_Log;
  mutable bool m_Logging = true;
  mutable size_t m_SettledSize = 0;        // log entries after the last settling
  mutable size_t m_BorderSinceSettled = 0; // border insertions logged since
  mutable std::vector<t_Key> m_Sorted;
  mutable std::vector<bool> m_Removed;
  size_t m_NumRemoved = 0;
  // Every sorted entry before m_First is removed.
  size_t m_First = 0;
  std::set<t_Key> m_Pending;
};
