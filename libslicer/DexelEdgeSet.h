#pragma once
// The directed grid edges of one slice, as an ordered set in far less memory
// than a node-based std::set.
//
// The dexel slicer keeps one such set per slice of the plan from the first
// tile to the contouring of that slice, so the edge sets dominate its memory:
// a std::set spends about 48 bytes per edge, this one 8 to 11.  It keeps the
// order and the operations of an ordered set: edges live in a sorted array
// (8 bytes each) with a bit per edge marking the removed ones, and recent
// insertions gather in a small std::set that is merged into the array once it
// exceeds a sixteenth of it (or c_MinPending edges), so each edge is moved
// about sixteen times on average and the pending nodes add at most 3 bytes
// per edge.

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
  static const size_t c_SetNodeBytes = 48;
  // Fewest pending edges before they are merged into the sorted array.
  static const size_t c_MinPending = 256;

  // Inserts e; an edge already present stays once.
  void insert(const t_GridEdge &e);
  // When counterEdge(e) is present it is removed and e is not inserted (two
  // tiles' edges along their seam cancel); otherwise inserts e.
  void insertBorder(const t_GridEdge &e);
  // Removes e; false when it was not present.
  bool erase(const t_GridEdge &e);
  bool contains(const t_GridEdge &e) const;
  // The smallest edge (lowest x, then y, direction, brush); the set must not
  // be empty.
  t_GridEdge smallest();
  bool empty() const { return size() == 0; }
  size_t size() const { return m_Sorted.size() - m_NumRemoved + m_Pending.size(); }
  // Releases every edge and all storage.
  void clear();
  // Bytes held now (pending edges counted at c_SetNodeBytes).
  size_t bytes() const;

private:
  typedef uint64_t t_Key;

  // Keys compare as the edges do: each signed component biased to unsigned.
  static t_Key key(const t_GridEdge &e);
  static t_GridEdge edge(t_Key k);
  // Index of k in the sorted array when present and not removed, else -1.
  ptrdiff_t findSorted(t_Key k) const;
  void mergePending();

  std::vector<t_Key> m_Sorted;
  std::vector<bool> m_Removed;
  size_t m_NumRemoved = 0;
  // Every sorted entry before m_First is removed.
  size_t m_First = 0;
  std::set<t_Key> m_Pending;
};
