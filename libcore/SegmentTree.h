#pragma once
// A bounding-box hierarchy over integer 2D segments, each carrying an opaque
// payload, that answers two queries: the point of any stored segment nearest
// to a query point, and the first stored segment that a query segment
// meets (measured from the query's start).  Travel planning, thin features,
// ordering, supports, cavities and mixing build one per set of segments.
//
// A dynamic tree of axis-aligned integer boxes: leaves are inserted where the
// box perimeters grow least and the path to the root is rebalanced by height.
// The tree only grows: nodes live in one vector and are addressed by index,
// so indices stay valid for the tree's life.  Payloads are not owned and
// must outlive the queries that return them.  Queries do not change the tree
// (several threads may query one tree that nobody inserts into).
//
// Coordinates are grid units; distances are Euclidean, in grid units.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"

#include <functional>
#include <vector>

class SegmentTree
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<double, 2> v2d;

  struct SegmentTreeNode
  {
    // Leaf: the box of the segment's end points; internal: union of the children.
    LibOrn::Geometry::AAB<2, int> box;
    v2i a, b;             // the segment (zeros in internal nodes)
    void *data = nullptr; // payload (null in internal nodes)
    int child1 = -1, child2 = -1;
    int parent = -1;
    int height = 0; // 0 for a leaf
  };

  // Inserts segment a-b with its payload (may be null).
  void insertSegment(const v2i &a, const v2i &b, void *data);
  // Appends an unlinked leaf and returns its index.
  int createLeaf(const v2i &a, const v2i &b, void *data);
  // Links a leaf made by createLeaf into the tree.
  void insertLeaf(int leaf);
  // Rebalances the subtree at node a; returns the node now at its place.
  int balance(int a);

  // Nearest point of segment a-b to p; a zero-length segment gives a.
  static v2d closestPointOnSegment(const v2i &p, const v2i &a, const v2i &b);

  // Nearest point of any stored segment to p.  dist is set to its distance,
  // or to the largest finite double when nothing qualifies (the returned
  // point then means nothing: test dist).  The payload of the nearest segment
  // is stored through data when data is not null.  A set rejection predicate
  // skips the segments it returns true for.  A set weight function maps
  // (payload, distance) to a factor in [0, 1] (anything else ends the program,
  // "w <= 1.0 && w >= 0") that scales the distance; box pruning uses
  // unweighted distances, so with weights below 1 the result is the weighted
  // minimum among the segments visited.
  v2d closestPoint(const v2i &p, double &dist, void **data, std::function<bool(void *)> reject,
                   std::function<double(void *, double)> weight) const;

  // The first point where query a-b meets a stored segment, measured from a.
  // Stored segments touching the query only by their end s1 are not hits,
  // so a closed polygon inserted edge by edge reports a touched vertex once.
  // exclude: segments whose payload equals *exclude are skipped (may be
  // null); accept: when set, only segments it returns true for count.
  // Returns whether anything was hit; hit and *data (when data is not null)
  // describe the nearest hit.  A zero-length query hits nothing.
  bool closestSegmentIntersection(const v2i &a, const v2i &b, v2d &hit, void **data, void **exclude,
                                  bool (*accept)(void *)) const;
  // The same, accepting only hits nearer than dist on entry; dist is updated.
  bool closestSegmentIntersection(const v2i &a, const v2i &b, v2d &hit, double &dist, void **data,
                                  void **exclude, bool (*accept)(void *)) const;

  // Room for n more segments (a leaf and an internal node each), so that a
  // tree built from a known set of edges takes its memory once.
  void reserveSegments(size_t n) { m_Nodes.reserve(m_Nodes.size() + 2 * n); }

  bool empty() const { return m_Root < 0; }
  const std::vector<SegmentTreeNode> &nodes() const { return m_Nodes; }
  int root() const { return m_Root; }

private:
  // Rotates child iUp of node iA (its second child when upIsChild2) up into
  // iA's place; iStay is iA's other child.  Returns iUp.
  int rotateUp(int iA, int iUp, int iStay, bool upIsChild2);
  void searchIntersection(const v2i &a, const v2i &b, v2d &hit, double &dist, void **data, void **exclude,
                          bool (*accept)(void *)) const;

  int m_Root = -1;
  std::vector<SegmentTreeNode> m_Nodes;
};
