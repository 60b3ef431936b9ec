/*
 * Keeps segments, each with an opaque data pointer, in a binary tree of bounding boxes, so that
 * searches for the nearest point or the first crossing can skip whole branches. Nodes live in one
 * vector and refer to each other by index, with -1 for none. An insertion appends a leaf, pairs it
 * with a sibling chosen by box growth, then climbs to the root, rebalancing and refitting boxes
 * and heights. Searches use an explicit stack and drop boxes that cannot beat the best distance so
 * far, which relies on each box covering both its children.
 */
#include "libcore/SegmentTree.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/Geom2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

typedef LibOrn::Geometry::AAB<2, int> t_SegBox;

// Half perimeter, in 64 bits so that wide boxes cannot wrap.
int64_t segBoxPerimeter(const t_SegBox &b)
{
  return (int64_t(b.maxs.x) - int64_t(b.mins.x)) + (int64_t(b.maxs.y) - int64_t(b.mins.y));
}

t_SegBox segBoxUnion(const t_SegBox &a, const t_SegBox &b)
{
  return LibOrn::Geometry::combine(a, b);
}

// |(dx, dy)| as max * sqrt(1 + (min / max)^2): no overflow of the squares.
double segStableLength(double dx, double dy)
{
  dx = std::fabs(dx);
  dy = std::fabs(dy);
  const double mx = std::max(dx, dy);
  const double mn = std::min(dx, dy);
  // Avoids 0 / 0, which would turn the length into NaN.
  if (mx == 0.0) {
    return 0.0;
  }
  const double q = mn / mx;
  return mx * std::sqrt(1.0 + q * q);
}

// Distance from p to the box, 0 inside.
double segBoxDistance(const t_SegBox &b, const SegmentTree::v2i &p)
{
  // At most one outer term is positive. For a box from 10 to 20, p at 4 gives 6, at 25 gives 5 and
  // at 15 gives 0.
  const double dx = std::max({double(b.mins.x) - p.x, 0.0, double(p.x) - b.maxs.x});
  const double dy = std::max({double(b.mins.y) - p.y, 0.0, double(p.y) - b.maxs.y});
  return segStableLength(dx, dy);
}

// Internal node: pushes its children, child1 first (so child2 is visited
// first), and returns true.  Leaf: returns false.
bool segPushChildren(const SegmentTree::SegmentTreeNode &n, std::vector<int> &stack)
{
  if (n.child1 == -1 && n.child2 == -1) {
    return false;
  }
  if (n.child1 != -1) {
    stack.push_back(n.child1);
  }
  if (n.child2 != -1) {
    stack.push_back(n.child2);
  }
  return true;
}

// Above this, a best distance does not narrow the segment search (its
// square around the query start would not fit the integer grid anyway).
const double c_SegSearchSquareLimit = 1099511627776.0; // 2^40

} // namespace

// data is handed to callbacks and compared, never dereferenced here. Equal endpoints are accepted
// and give a box of a single point.
void SegmentTree::insertSegment(const v2i &a, const v2i &b, void *data)
{
  insertLeaf(createLeaf(a, b, data));
}

// The leaf is not linked yet; insertLeaf does that. Its index stays valid when the vector grows, a
// reference to it would not.
int SegmentTree::createLeaf(const v2i &a, const v2i &b, void *data)
{
  SegmentTreeNode n;
  n.box.addPoint(a);
  n.box.addPoint(b);
  n.a = a;
  n.b = b;
  n.data = data;
  m_Nodes.push_back(n);
  return int(m_Nodes.size()) - 1;
}

void SegmentTree::insertLeaf(int leaf)
{
  if (m_Root == -1) {
    m_Root = leaf;
    m_Nodes[size_t(leaf)].parent = -1;
    return;
  }
  const t_SegBox leafBox = m_Nodes[size_t(leaf)].box;
  int index = m_Root;
  // Descends while a child is a cheaper place than the current node. Half perimeters stand in for
  // cost, being a measure of how many queries a box will meet.
  while (m_Nodes[size_t(index)].child1 != -1 || m_Nodes[size_t(index)].child2 != -1) {
    const SegmentTreeNode &n = m_Nodes[size_t(index)];
    const int64_t combined = segBoxPerimeter(segBoxUnion(n.box, leafBox));
    // Price of a new parent around this node and the leaf. The inheritance is what enlarging this
    // node costs when the leaf goes further down instead.
    const int64_t cost = 4 * combined;
    const int64_t inheritance = 4 * (combined - segBoxPerimeter(n.box));
    int64_t childCost[2];
    const int children[2] = {n.child1, n.child2};
    for (int k = 0; k < 2; ++k) {
      const int c = children[k];
      orn_assert(c > -1 && c < (int)m_Nodes.size());
      const SegmentTreeNode &cn = m_Nodes[size_t(c)];
      const int64_t grown = segBoxPerimeter(segBoxUnion(cn.box, leafBox));
      const bool isLeaf = cn.child1 == -1 && cn.child2 == -1;
      // A leaf child would need a new parent, so its whole grown box counts; an internal child
      // only counts its growth. With a node of 20 growing to 30, cost is 120 and inheritance 40; a
      // leaf child grown to 15 costs 70, an internal one growing from 18 to 28 costs 60 and is
      // entered.
      childCost[k] = inheritance + 2 * (isLeaf ? grown : grown - segBoxPerimeter(cn.box));
    }
    if (cost < childCost[0] && cost < childCost[1]) {
      break;
    }
    index = childCost[0] < childCost[1] ? children[0] : children[1];
  }

  const int sibling = index;
  const int oldParent = m_Nodes[size_t(sibling)].parent;
  SegmentTreeNode internal;
  internal.parent = oldParent;
  internal.box = segBoxUnion(m_Nodes[size_t(sibling)].box, leafBox);
  internal.height = m_Nodes[size_t(sibling)].height + 1;
  internal.child1 = sibling;
  internal.child2 = leaf;
  // This may move all nodes, so only indices are carried across it.
  m_Nodes.push_back(internal);
  const int newParent = int(m_Nodes.size()) - 1;
  m_Nodes[size_t(sibling)].parent = newParent;
  m_Nodes[size_t(leaf)].parent = newParent;
  if (oldParent != -1) {
    SegmentTreeNode &op = m_Nodes[size_t(oldParent)];
    if (op.child1 == sibling) {
      op.child1 = newParent;
    } else {
      op.child2 = newParent;
    }
  } else {
    m_Root = newParent;
  }

  // Climbs from the new parent to the root. Children are already right when their parent is
  // reached, which balance and the refit both need.
  index = newParent;
  while (index != -1) {
    // A rotation puts another node in this place, so the climb goes on from the returned index.
    index = balance(index);
    SegmentTreeNode &n = m_Nodes[size_t(index)];
    const int c0 = n.child1;
    const int c1 = n.child2;
    orn_assert(c0 > -1 && c0 < (int)m_Nodes.size());
    orn_assert(c1 > -1 && c1 < (int)m_Nodes.size());
    n.height = 1 + std::max(m_Nodes[size_t(c0)].height, m_Nodes[size_t(c1)].height);
    n.box = segBoxUnion(m_Nodes[size_t(c0)].box, m_Nodes[size_t(c1)].box);
    index = n.parent;
  }
}

// Returns the node that now stands at the top of this subtree, iA itself if the child heights
// differ by at most 1.
int SegmentTree::balance(int iA)
{
  const SegmentTreeNode &A = m_Nodes[size_t(iA)];
  if ((A.child1 == -1 && A.child2 == -1) || A.height < 2) {
    return iA;
  }
  const int iB = A.child1;
  const int iC = A.child2;
  const int hB = m_Nodes[size_t(iB)].height;
  const int hC = m_Nodes[size_t(iC)].height;
  if (hC - hB > 1) {
    return rotateUp(iA, iC, iB, true);
  }
  if (hB - hC > 1) {
    return rotateUp(iA, iB, iC, false);
  }
  return iA;
}

// Lifts the taller child iUp over iA. It is at least two levels higher than iStay, so it is
// internal and has both children. With iStay at height 0 and iUp at 2 over children of 1 and 0, iA
// ends at 1 and iUp at 2, where the subtree was 3 high before.
int SegmentTree::rotateUp(int iA, int iUp, int iStay, bool upIsChild2)
{
  SegmentTreeNode *A = &m_Nodes[size_t(iA)];
  SegmentTreeNode *up = &m_Nodes[size_t(iUp)];
  const SegmentTreeNode *stay = &m_Nodes[size_t(iStay)];
  // Read before the slots of up are reused for A and the higher child.
  int iHigh = up->child1;
  int iLow = up->child2;
  // up takes A's place under A's former parent (or at the root), with A as
  // its first child.
  up->child1 = iA;
  // Has to precede the next assignment, which overwrites A's link to its former parent.
  up->parent = A->parent;
  A->parent = iUp;
  if (up->parent != -1) {
    SegmentTreeNode &p = m_Nodes[size_t(up->parent)];
    if (p.child1 == iA) {
      p.child1 = iUp;
    } else {
      p.child2 = iUp;
    }
  } else {
    m_Root = iUp;
  }
  // Its higher child stays under it; the lower one takes up's old slot in A.
  if (!(m_Nodes[size_t(iHigh)].height > m_Nodes[size_t(iLow)].height)) {
    std::swap(iHigh, iLow);
  }
  SegmentTreeNode *high = &m_Nodes[size_t(iHigh)];
  SegmentTreeNode *low = &m_Nodes[size_t(iLow)];
  up->child2 = iHigh;
  if (upIsChild2) {
    A->child2 = iLow;
  } else {
    A->child1 = iLow;
  }
  // Only the lower child changes parents; the higher one already points to up.
  low->parent = iA;
  // A comes first, since the box and height of up are built from A's.
  A->box = segBoxUnion(stay->box, low->box);
  up->box = segBoxUnion(A->box, high->box);
  A->height = 1 + std::max(stay->height, low->height);
  up->height = 1 + std::max(A->height, high->height);
  return iUp;
}

SegmentTree::v2d SegmentTree::closestPointOnSegment(const v2i &p, const v2i &a, const v2i &b)
{
  const v2i ab(b.x - a.x, b.y - a.y);
  const double len2 = double(Geom2D::sqLength64(ab));
  // The squared length is a whole number, so this holds only for equal endpoints, where the
  // division below would fail.
  if (len2 < 1.1920929e-7) {
    return v2d(a.x, a.y);
  }
  // The projection stays scaled by len2, so both ends are tested without dividing. For a (0,0), b
  // (10,0) and p (4,3), t is 40 of 100 and the point is (4,0).
  const double t = double(Geom2D::dot_64(v2i(p.x - a.x, p.y - a.y), ab));
  if (t < 0) {
    return v2d(a.x, a.y);
  }
  if (t > len2) {
    return v2d(b.x, b.y);
  }
  return v2d(a.x + ab.x * t / len2, a.y + ab.y * t / len2);
}

// If the tree is empty or every segment is rejected, dist stays DBL_MAX and *data is not written,
// so callers must check dist before using the point.
SegmentTree::v2d SegmentTree::closestPoint(const v2i &p, double &dist, void **data,
                                           std::function<bool(void *)> reject,
                                           std::function<double(void *, double)> weight) const
{
  dist = DBL_MAX;
  v2d best;
  std::vector<int> stack;
  if (m_Root != -1) {
    stack.push_back(m_Root);
  }
  while (!stack.empty()) {
    const SegmentTreeNode &n = m_Nodes[size_t(stack.back())];
    stack.pop_back();
    // The box distance is a lower bound for everything below this node, so the whole branch can
    // go.
    if (segBoxDistance(n.box, p) > dist) {
      continue;
    }
    if (segPushChildren(n, stack)) {
      continue;
    }
    if (reject && reject(n.data)) {
      continue;
    }
    const v2d c = closestPointOnSegment(p, n.a, n.b);
    double d = segStableLength(c.x - p.x, c.y - p.y);
    if (weight) {
      const double w = weight(n.data, d);
      // A weight may only shorten the distance, never lengthen it or make it negative.
      orn_assert(w <= 1.0 && w >= 0);
      d *= w;
    }
    // Strict, so of equally near segments the one visited first is kept.
    if (d < dist) {
      dist = d;
      if (data != nullptr) {
        *data = n.data;
      }
      best = c;
    }
  }
  return best;
}

bool SegmentTree::closestSegmentIntersection(const v2i &a, const v2i &b, v2d &hit, void **data,
                                             void **exclude, bool (*accept)(void *)) const
{
  if (m_Root == -1) {
    return false;
  }
  double dist = DBL_MAX;
  searchIntersection(a, b, hit, dist, data, exclude, accept);
  return dist < DBL_MAX;
}

// dist is both limit and result: only a hit strictly nearer than the value passed in counts, which
// lets one search continue over several trees. Without such a hit, hit, dist and *data keep their
// values.
bool SegmentTree::closestSegmentIntersection(const v2i &a, const v2i &b, v2d &hit, double &dist, void **data,
                                             void **exclude, bool (*accept)(void *)) const
{
  const double before = dist;
  searchIntersection(a, b, hit, dist, data, exclude, accept);
  return dist < before;
}

void SegmentTree::searchIntersection(const v2i &a, const v2i &b, v2d &hit, double &dist, void **data,
                                     void **exclude, bool (*accept)(void *)) const
{
  if (a == b || m_Root == -1) {
    return;
  }
  // One unit of margin around the query box, in 64 bits so that it cannot wrap at the ends of the
  // int range.
  const int64_t qminx = int64_t(std::min(a.x, b.x)) - 1, qmaxx = int64_t(std::max(a.x, b.x)) + 1;
  const int64_t qminy = int64_t(std::min(a.y, b.y)) - 1, qmaxy = int64_t(std::max(a.y, b.y)) + 1;
  std::vector<int> stack(1, m_Root);
  while (!stack.empty()) {
    const SegmentTreeNode &n = m_Nodes[size_t(stack.back())];
    stack.pop_back();
    int64_t minx = n.box.mins.x, maxx = n.box.maxs.x, miny = n.box.mins.y, maxy = n.box.maxs.y;
    if (dist < c_SegSearchSquareLimit) {
      // Only what lies within the best distance of the query start can win.
      const int64_t r = int64_t(std::ceil(dist));
      const int64_t sminx = int64_t(a.x) - r, smaxx = int64_t(a.x) + r;
      const int64_t sminy = int64_t(a.y) - r, smaxy = int64_t(a.y) + r;
      if (maxx < sminx || minx > smaxx || maxy < sminy || miny > smaxy) {
        continue;
      }
      minx = std::max(minx, sminx);
      maxx = std::min(maxx, smaxx);
      miny = std::max(miny, sminy);
      maxy = std::min(maxy, smaxy);
    }
    if (!(maxx >= qminx && maxy >= qminy && minx <= qmaxx && miny <= qmaxy)) {
      continue;
    }
    if (segPushChildren(n, stack)) {
      continue;
    }
    // Given by pointer so that a null data value can be excluded too; a null exclude leaves
    // nothing out.
    if (exclude != nullptr && n.data == *exclude) {
      continue;
    }
    if (accept != nullptr && !accept(n.data)) {
      continue;
    }
    v2d candidates[2];
    int count = 0;
    switch (Geom2D::segmentCrossingTest(a, b, n.a, n.b)) {
    case Geom2D::e_Proper:
      candidates[count++] = Geom2D::computeCrossing_d(a, b, n.a, n.b);
      break;
    // Overlapping segments have no single crossing, so the ends of the stored one that lie between
    // a and b are offered and the one nearer to a wins below.
    case Geom2D::e_Collinear:
      if (Geom2D::inBetween(n.a, a, b)) {
        candidates[count++] = v2d(n.a.x, n.a.y);
      }
      if (Geom2D::inBetween(n.b, a, b)) {
        candidates[count++] = v2d(n.b.x, n.b.y);
      }
      break;
    // In these cases the hit is the stored segment's first end. Contacts not listed here fall to
    // the default and give no hit.
    case Geom2D::e_A0IsB0:
    case Geom2D::e_A1IsB0:
    case Geom2D::e_B0InsideA:
      candidates[count++] = v2d(n.a.x, n.a.y);
      break;
    default:
      break;
    }
    for (int k = 0; k < count; ++k) {
      // Measured from a, so "closest" means first met when going from a to b.
      const double d = segStableLength(candidates[k].x - a.x, candidates[k].y - a.y);
      if (d < dist) {
        dist = d;
        hit = candidates[k];
        if (data != nullptr) {
          *data = n.data;
        }
      }
    }
  }
}
