// Convex hulls by Qhull: counts, orientation, index maps, failures, and
// containment on seeded random point sets.

#include "LibOrn/Geometry/ConvexHull.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using LibOrn::Geometry::ConvexHullEngine;
using LibOrn::Math::v2d;
using LibOrn::Math::v3d;

namespace {

double cross2(const v2d &a, const v2d &b)
{
  return a.x * b.y - a.y * b.x;
}

// Every point lies on the inner side of every face (within tol): left of
// each counter-clockwise segment, behind each outward triangle.
void expectInside2(const ConvexHullEngine<2> &h, const std::vector<v2d> &pts, double tol)
{
  const auto &v = h.getVertices();
  for (const auto &f : h.getFaces()) {
    const v2d a = v[size_t(f.x)], b = v[size_t(f.y)];
    for (const v2d &p : pts) {
      EXPECT_GE(cross2(b - a, p - a), -tol);
    }
  }
}

void expectInside3(const ConvexHullEngine<3> &h, const std::vector<v3d> &pts, double tol)
{
  const auto &v = h.getVertices();
  for (const auto &f : h.getFaces()) {
    const v3d a = v[size_t(f.x)], b = v[size_t(f.y)], c = v[size_t(f.z)];
    const v3d n = LibOrn::Math::cross(b - a, c - a);
    for (const v3d &p : pts) {
      EXPECT_LE(LibOrn::Math::dot(n, p - a), tol);
    }
  }
}

// Each undirected edge of a closed triangle surface is used twice, once in
// each direction.
void expectClosedSurface(const ConvexHullEngine<3> &h)
{
  std::multiset<std::pair<int, int>> edges;
  for (const auto &f : h.getFaces()) {
    const int i[3] = {f.x, f.y, f.z};
    for (int k = 0; k < 3; ++k) {
      edges.insert(std::make_pair(i[k], i[(k + 1) % 3]));
    }
  }
  for (const auto &e : edges) {
    EXPECT_EQ(edges.count(e), 1u);
    EXPECT_EQ(edges.count(std::make_pair(e.second, e.first)), 1u);
  }
}

} // namespace

TEST(ConvexHull2D, SquareWithAPointInside)
{
  const std::vector<v2d> pts = {v2d(0, 0), v2d(4, 0), v2d(2, 1), v2d(4, 4), v2d(0, 4)};
  ConvexHullEngine<2> h;
  h.run(pts);
  ASSERT_EQ(h.getVertices().size(), 4u);
  ASSERT_EQ(h.getFaces().size(), 4u);
  for (int id : h.getIndexMap()) {
    EXPECT_NE(id, 2);
  }
  for (size_t i = 0; i < h.getVertices().size(); ++i) {
    EXPECT_EQ(h.getVertices()[i], pts[size_t(h.getIndexMap()[i])]);
  }
  const v2d c(2, 2);
  for (const auto &f : h.getFaces()) {
    EXPECT_GT(cross2(h.getVertices()[size_t(f.x)] - c, h.getVertices()[size_t(f.y)] - c), 0.0);
  }
  expectInside2(h, pts, 0.0);
}

TEST(ConvexHull3D, CubeCornersGiveTwelveOutwardTriangles)
{
  std::vector<v3d> pts;
  for (int i = 0; i < 8; ++i) {
    pts.push_back(v3d(i & 1, (i >> 1) & 1, (i >> 2) & 1));
  }
  pts.push_back(v3d(0.5, 0.5, 0.5));
  ConvexHullEngine<3> h;
  h.run(pts);
  EXPECT_EQ(h.getVertices().size(), 8u);
  ASSERT_EQ(h.getFaces().size(), 12u);
  for (const auto &f : h.getFaces()) {
    const auto &v = h.getVertices();
    const v3d n = LibOrn::Math::cross(v[size_t(f.y)] - v[size_t(f.x)], v[size_t(f.z)] - v[size_t(f.x)]);
    EXPECT_GT(LibOrn::Math::dot(n, v[size_t(f.x)] - v3d(0.5, 0.5, 0.5)), 0.0);
    EXPECT_NEAR(LibOrn::Math::length(n), 1.0, 1e-12); // half of a unit square
  }
  expectClosedSurface(h);
  expectInside3(h, pts, 0.0);
}

TEST(ConvexHull, DegenerateInputRaisesAndTheNextRunWorks)
{
  ConvexHullEngine<2> h2;
  h2.run({v2d(0, 0), v2d(1, 0), v2d(0, 1)});
  ASSERT_EQ(h2.getFaces().size(), 3u);
  const std::vector<std::vector<v2d>> bad2 = {{v2d(0, 0), v2d(1, 1), v2d(2, 2)}, {v2d(0, 0), v2d(1, 0)}, {}};
  for (const auto &pts : bad2) {
    try {
      h2.run(pts);
      FAIL() << "no error for " << pts.size() << " points";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_STREQ(e.message(), "Qhull error: ");
    }
    // The previous result stays.
    EXPECT_EQ(h2.getFaces().size(), 3u);
  }
  ConvexHullEngine<3> h3;
  EXPECT_THROW(h3.run({v3d(0, 0, 0), v3d(1, 0, 0), v3d(0, 1, 0), v3d(1, 1, 0)}), LibOrn::Errors::Fatal);
  // The lock was released: a good run proceeds.
  h3.run({v3d(0, 0, 0), v3d(1, 0, 0), v3d(0, 1, 0), v3d(0, 0, 1)});
  EXPECT_EQ(h3.getFaces().size(), 4u);
  expectClosedSurface(h3);
}

TEST(ConvexHull, SecondRunReplacesTheLists)
{
  ConvexHullEngine<2> h;
  h.run({v2d(0, 0), v2d(4, 0), v2d(4, 4), v2d(0, 4), v2d(-1, 2)});
  EXPECT_EQ(h.getVertices().size(), 5u);
  h.run({v2d(0, 0), v2d(1, 0), v2d(0, 1)});
  EXPECT_EQ(h.getVertices().size(), 3u);
  EXPECT_EQ(h.getFaces().size(), 3u);
  EXPECT_EQ(h.getIndexMap().size(), 3u);
}

// On seeded random sets every input point lies inside every face, every
// hull vertex is an input point, and the surface is closed.
TEST(ConvexHull, RandomSetsLieInsideEveryFace)
{
  srand(77);
  auto r = []() { return double(rand() % 20001 - 10000) / 1000.0; };
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 4 + rand() % 300;
    std::vector<v2d> p2;
    std::vector<v3d> p3;
    for (int i = 0; i < n; ++i) {
      p2.push_back(v2d(r(), r()));
      p3.push_back(v3d(r(), r(), r()));
    }
    ConvexHullEngine<2> h2;
    h2.run(p2);
    EXPECT_EQ(h2.getFaces().size(), h2.getVertices().size()) << trial;
    expectInside2(h2, p2, 1e-9);
    ConvexHullEngine<3> h3;
    h3.run(p3);
    expectInside3(h3, p3, 1e-9);
    expectClosedSurface(h3);
    for (size_t i = 0; i < h3.getVertices().size(); ++i) {
      EXPECT_EQ(h3.getVertices()[i], p3[size_t(h3.getIndexMap()[i])]);
    }
    // Euler: V - E + F = 2 for a triangulated sphere.
    EXPECT_EQ(h3.getVertices().size() + h3.getFaces().size() - h3.getFaces().size() * 3 / 2, 2u) << trial;
  }
}
