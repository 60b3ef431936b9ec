// The segment tree: its own invariants, the nearest-point and first-hit
// queries on hand-made cases, and both queries against brute force on seeded
// random segments.

#include "libcore/Geom2D.h"
#include "libcore/SegmentTree.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

// Pins down the tree's answers in two ways. Small hand-made trees are checked against exact
// points, distances and payloads, while seeded random trees are compared with plain loops over the
// same segments. The random tests share makeRandomSegments, whose payloads point at each segment's
// index, so a result can be traced back to its segment. checkSubtree walks a built tree from its
// root and is used on both a square and a large random tree. Throughout, a stored segment's start
// counts as a touch and its end does not, unless the two segments are collinear.
typedef SegmentTree::v2i v2i;
typedef SegmentTree::v2d v2d;

namespace {

// Heights, boxes and parent links agree everywhere; returns the number of leaves.
int checkSubtree(const SegmentTree &t, int n, int parent)
{
  const SegmentTree::SegmentTreeNode &node = t.nodes()[size_t(n)];
  EXPECT_EQ(node.parent, parent);
  // A leaf has no child at all; any other node is taken to have two, and both are followed.
  if (node.child1 == -1 && node.child2 == -1) {
    EXPECT_EQ(node.height, 0);
    LibOrn::Geometry::AAB<2, int> box;
    box.addPoint(node.a);
    box.addPoint(node.b);
    EXPECT_EQ(node.box.mins, box.mins);
    EXPECT_EQ(node.box.maxs, box.maxs);
    return 1;
  }
  const SegmentTree::SegmentTreeNode &c1 = t.nodes()[size_t(node.child1)];
  const SegmentTree::SegmentTreeNode &c2 = t.nodes()[size_t(node.child2)];
  EXPECT_EQ(node.height, 1 + std::max(c1.height, c2.height));
  const LibOrn::Geometry::AAB<2, int> u = LibOrn::Geometry::combine(c1.box, c2.box);
  EXPECT_EQ(node.box.mins, u.mins);
  EXPECT_EQ(node.box.maxs, u.maxs);
  // Passes n down as the parent that both children must name; the outermost call passes -1,
  // because the root has none.
  return checkSubtree(t, node.child1, n) + checkSubtree(t, node.child2, n);
}

// The tree holds pointers into ids, so ids must not be resized or moved once the segments are
// inserted.
struct t_RandomSegments
{
  std::vector<v2i> a, b;
  std::vector<int> ids;
  SegmentTree tree;
};

void makeRandomSegments(t_RandomSegments &s, unsigned seed, int count, int extent, int maxLength)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pos(0, extent), delta(-maxLength, maxLength);
  s.ids.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const v2i a(pos(rng), pos(rng));
    // The end may fall outside 0..extent by up to maxLength: extent 20000 with maxLength 2000
    // gives ends from -2000 to 22000.
    const v2i b(a.x + delta(rng), a.y + delta(rng));
    s.a.push_back(a);
    s.b.push_back(b);
    s.ids[size_t(i)] = i;
  }
  for (int i = 0; i < count; ++i) {
    s.tree.insertSegment(s.a[size_t(i)], s.b[size_t(i)], &s.ids[size_t(i)]);
  }
}

double distanceBetween(const v2d &a, const v2d &b)
{
  return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

TEST(SegmentTree, EmptyTreeFindsNothing)
{
  SegmentTree t;
  // Starts at a value other than the expected one, so the check below also proves that the call
  // wrote the distance.
  double dist = 0.0;
  t.closestPoint(v2i(1, 1), dist, nullptr, nullptr, nullptr);
  EXPECT_EQ(dist, DBL_MAX);
  v2d hit;
  EXPECT_FALSE(t.closestSegmentIntersection(v2i(0, 0), v2i(5, 5), hit, nullptr, nullptr, nullptr));
}

TEST(SegmentTree, NearestPointOnOneSegment)
{
  SegmentTree t;
  int payload = 7;
  t.insertSegment(v2i(0, 0), v2i(10, 0), &payload);
  double dist = 0.0;
  void *data = nullptr;
  v2d c = t.closestPoint(v2i(5, 3), dist, &data, nullptr, nullptr);
  EXPECT_EQ(c, v2d(5.0, 0.0));
  EXPECT_DOUBLE_EQ(dist, 3.0);
  EXPECT_EQ(data, &payload);
  // The point lies beyond the start, so the answer is clamped to (0,0): sqrt(4*4 + 3*3) = 5.
  c = t.closestPoint(v2i(-4, 3), dist, nullptr, nullptr, nullptr);
  EXPECT_EQ(c, v2d(0.0, 0.0));
  EXPECT_DOUBLE_EQ(dist, 5.0);
  // The filter returns true to leave a payload out. With the only segment gone, the result is the
  // same as for an empty tree.
  t.closestPoint(
      v2i(5, 3), dist, nullptr, [](void *) { return true; }, nullptr);
  EXPECT_EQ(dist, DBL_MAX);
  // The callback's weight multiplies the distance: 3.0 * 0.5 = 1.5.
  t.closestPoint(v2i(5, 3), dist, nullptr, nullptr, [](void *, double) { return 0.5; });
  EXPECT_DOUBLE_EQ(dist, 1.5);
}

TEST(SegmentTreeDeathTest, WeightAboveOneEndsTheProgram)
{
  SegmentTree t;
  t.insertSegment(v2i(0, 0), v2i(10, 0), nullptr);
  double dist = 0.0;
  // The text is matched against what the dying process prints, so rewording that condition in the
  // tree breaks this test.
  EXPECT_DEATH(t.closestPoint(v2i(5, 3), dist, nullptr, nullptr, [](void *, double) { return 1.5; }),
               "w <= 1.0 && w >= 0");
}

struct t_HitCase
{
  const char *name;
  v2i s0, s1; // stored segment
  bool hit;
  // Read only when hit is true; the misses just fill in (0,0).
  v2d point;
};

class SegmentTreeHit : public ::testing::TestWithParam<t_HitCase>
{
};

// The query (5,-5)-(5,5) against one stored segment.
TEST_P(SegmentTreeHit, VerticalQuery)
{
  const t_HitCase &c = GetParam();
  SegmentTree t;
  t.insertSegment(c.s0, c.s1, nullptr);
  v2d hit;
  double dist = DBL_MAX;
  ASSERT_EQ(t.closestSegmentIntersection(v2i(5, -5), v2i(5, 5), hit, dist, nullptr, nullptr, nullptr), c.hit);
  if (c.hit) {
    EXPECT_EQ(hit, c.point);
    // The distance runs from the query's first point, (5,-5): 5 for a hit at (5,0), 3 for one at
    // (5,-2).
    EXPECT_DOUBLE_EQ(dist, distanceBetween(c.point, v2d(5, -5)));
  }
}

// StartTouches and EndTouches meet the query at the same point, (5,0), and differ only in which
// end of the stored segment lies there. In CollinearInside both ends lie on the query, and (5,-2)
// wins at distance 3 over (5,3) at 8. The names become part of the test names, so they must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentTreeHit,
    ::testing::Values(t_HitCase{"Crossing", v2i(0, 0), v2i(10, 0), true, v2d(5, 0)},
                      t_HitCase{"StartTouches", v2i(5, 0), v2i(10, 0), true, v2d(5, 0)},
                      t_HitCase{"EndTouches", v2i(0, 0), v2i(5, 0), false, v2d(0, 0)},
                      t_HitCase{"CollinearInside", v2i(5, -2), v2i(5, 3), true, v2d(5, -2)},
                      t_HitCase{"Apart", v2i(6, 0), v2i(10, 0), false, v2d(0, 0)}),
    [](const ::testing::TestParamInfo<t_HitCase> &info) { return std::string(info.param.name); });

TEST(SegmentTree, ClosedSquareReportsATouchedCornerOnce)
{
  SegmentTree t;
  // Four corners without repeating the first: the closing edge (0,10)-(0,0) has to be added by the
  // call below, which makes four leaves.
  ClipperLib::Paths square{{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(10, 0),
                            ClipperLib::IntPoint(10, 10), ClipperLib::IntPoint(0, 10)}};
  Geom2D::addClosedPathsToSegmentTree(square, t);
  int leaves = 0;
  for (const SegmentTree::SegmentTreeNode &n : t.nodes()) {
    leaves += (n.child1 == -1 && n.child2 == -1) ? 1 : 0;
  }
  EXPECT_EQ(leaves, 4);
  EXPECT_EQ(checkSubtree(t, t.root(), -1), 4);

  // Only the start of the edge (10,0)-(10,10) counts; its predecessor's end does not.
  int hits = 0;
  for (const SegmentTree::SegmentTreeNode &n : t.nodes()) {
    if (n.child1 == -1 && n.child2 == -1) {
      const int code = Geom2D::segmentCrossingTest(v2i(15, -5), v2i(5, 5), n.a, n.b);
      // The query is segment A and the edge is B, so these three codes are the ones where the
      // edge's start lies on the query.
      hits += (code == Geom2D::e_A0IsB0 || code == Geom2D::e_A1IsB0 || code == Geom2D::e_B0InsideA) ? 1 : 0;
    }
  }
  EXPECT_EQ(hits, 1);
  v2d hit;
  ASSERT_TRUE(t.closestSegmentIntersection(v2i(15, -5), v2i(5, 5), hit, nullptr, nullptr, nullptr));
  EXPECT_EQ(hit, v2d(10, 0));
}

TEST(SegmentTree, ExclusionWinsOverAcceptance)
{
  SegmentTree t;
  int near = 1, far = 2;
  t.insertSegment(v2i(0, 2), v2i(10, 2), &near);
  t.insertSegment(v2i(0, 6), v2i(10, 6), &far);
  v2d hit;
  void *data = nullptr;
  void *exclude = &near;
  // Both segments pass the acceptance test and the nearer one, at y = 2, is excluded, so the hit
  // has to be the one at y = 6.
  ASSERT_TRUE(
      t.closestSegmentIntersection(v2i(5, 0), v2i(5, 10), hit, &data, &exclude, [](void *) { return true; }));
  EXPECT_EQ(data, &far);
  EXPECT_EQ(hit, v2d(5, 6));
  // Now nothing is excluded, and acceptance alone must make the search pass over the nearer hit.
  ASSERT_TRUE(t.closestSegmentIntersection(v2i(5, 0), v2i(5, 10), hit, &data, nullptr,
                                           [](void *p) { return *static_cast<int *>(p) == 2; }));
  EXPECT_EQ(data, &far);
}

TEST(SegmentTreeRandom, StaysBalancedAndConsistent)
{
  t_RandomSegments s;
  makeRandomSegments(s, 7, 3000, 100000, 3000);
  EXPECT_EQ(checkSubtree(s.tree, s.tree.root(), -1), 3000);
  // 3000 leaves need a height of at least 12, since 2^11 is only 2048. The limit of 20 leaves some
  // slack, yet is far below the 2999 of a tree grown into a chain.
  EXPECT_LE(s.tree.nodes()[size_t(s.tree.root())].height, 20);
}

TEST(SegmentTreeRandom, NearestPointAgreesWithBruteForce)
{
  t_RandomSegments s;
  makeRandomSegments(s, 11, 800, 20000, 2000);
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> pos(-2000, 22000);
  for (int q = 0; q < 500; ++q) {
    const v2i p(pos(rng), pos(rng));
    double best = DBL_MAX;
    for (size_t i = 0; i < s.a.size(); ++i) {
      best = std::min(best,
                      distanceBetween(SegmentTree::closestPointOnSegment(p, s.a[i], s.b[i]), v2d(p.x, p.y)));
    }
    double dist = 0.0;
    void *data = nullptr;
    const v2d c = s.tree.closestPoint(p, dist, &data, nullptr, nullptr);
    ASSERT_NEAR(dist, best, 1e-9);
    const int id = *static_cast<int *>(data);
    // The payload is not compared with the brute-force winner, because two segments can be equally
    // near. It is enough that the reported segment really has its nearest point at c.
    EXPECT_NEAR(distanceBetween(SegmentTree::closestPointOnSegment(p, s.a[size_t(id)], s.b[size_t(id)]), c),
                0.0, 1e-9);
  }
}

TEST(SegmentTreeRandom, FirstHitAgreesWithBruteForce)
{
  t_RandomSegments s;
  makeRandomSegments(s, 23, 600, 2000, 300);
  std::mt19937 rng(24);
  std::uniform_int_distribution<int> pos(0, 2000), delta(-800, 800);
  int hits = 0;
  for (int q = 0; q < 1000; ++q) {
    const v2i a(pos(rng), pos(rng));
    const v2i b(a.x + delta(rng), a.y + delta(rng));
    // Every rejected odd payload must not come back.
    auto acceptEven = [](void *p) { return *static_cast<int *>(p) % 2 == 0; };
    double best = DBL_MAX;
    for (size_t i = 0; i < s.a.size(); ++i) {
      // The index equals the payload, so skipping odd indices here matches what acceptEven refuses
      // in the tree.
      if (i % 2 != 0) {
        continue;
      }
      const v2i s0 = s.a[i], s1 = s.b[i];
      std::vector<v2d> cands;
      switch (Geom2D::segmentCrossingTest(a, b, s0, s1)) {
      case Geom2D::e_Proper:
        cands.push_back(Geom2D::computeCrossing_d(a, b, s0, s1));
        break;
      case Geom2D::e_Collinear:
        // Either end may count when collinear, but only if it lies on the query. A stored segment
        // reaching past both ends of the query therefore gives no candidate.
        if (Geom2D::inBetween(s0, a, b)) {
          cands.push_back(v2d(s0.x, s0.y));
        }
        if (Geom2D::inBetween(s1, a, b)) {
          cands.push_back(v2d(s1.x, s1.y));
        }
        break;
      case Geom2D::e_A0IsB0:
      case Geom2D::e_A1IsB0:
      case Geom2D::e_B0InsideA:
        cands.push_back(v2d(s0.x, s0.y));
        break;
      default:
        break;
      }
      for (const v2d &c : cands) {
        best = std::min(best, distanceBetween(c, v2d(a.x, a.y)));
      }
    }
    v2d hit;
    void *data = nullptr;
    const bool found = s.tree.closestSegmentIntersection(a, b, hit, &data, nullptr, acceptEven);
    ASSERT_EQ(found, best < DBL_MAX) << "query " << q;
    if (found) {
      ++hits;
      EXPECT_NEAR(distanceBetween(hit, v2d(a.x, a.y)), best, 1e-9);
      EXPECT_EQ(*static_cast<int *>(data) % 2, 0);
    }
  }
  // Guards against a test that passes by comparing mostly misses: more than 300 of the 1000
  // queries must hit.
  EXPECT_GT(hits, 300);
}
