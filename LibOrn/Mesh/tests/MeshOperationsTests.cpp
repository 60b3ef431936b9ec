#include "LibOrn/Mesh/TriangleMesh.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace LibOrn::Mesh;
using LibOrn::Math::Matrix4x4;
using MeshTest::v3f;
typedef TriangleMesh_generic<t_VertexData> SceneMesh;
typedef LibOrn::Math::Tuple<unsigned, 3> tri;

namespace {

void expectNear(const v3f &a, const v3f &b, float eps = 1e-6f)
{
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

SceneMesh *boxCorners()
{
  return MeshTest::positionMesh({v3f(2, 2, 2), v3f(6, 4, 3), v3f(3, 3, 2.5f)}, {tri(0, 1, 2)});
}

// Outward when every face's normal points away from the centroid of its mesh
// part (convex parts only).
bool allFacesOutward(const TriangleMesh &m, const v3f &centre)
{
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const auto &f = m.triangleAt(t);
    const v3f &a = m.posAt(f.x), &b = m.posAt(f.y), &c = m.posAt(f.z);
    const v3f n = LibOrn::Math::cross(b - a, c - a);
    const v3f mid = (a + b + c) / 3.0f;
    if (LibOrn::Math::dot(n, mid - centre) <= 0) {
      return false;
    }
  }
  return true;
}

void flip(TriangleMesh &m, unsigned t)
{
  auto &f = m.triangleAt(t);
  std::swap(f.x, f.z);
}

} // namespace

TEST(MeshOperations, BoxOfPositions)
{
  std::unique_ptr<SceneMesh> one(MeshTest::positionMesh({v3f(1, 2, 3)}, {tri(0, 0, 0)}));
  EXPECT_EQ(one->bbox().mins, v3f(1, 2, 3));
  EXPECT_EQ(one->bbox().maxs, v3f(1, 2, 3));

  // NaN coordinates are ignored; an axis of NaN only is refused.
  const float nan = std::nanf("");
  std::unique_ptr<SceneMesh> m(MeshTest::positionMesh({v3f(nan, 0, 0), v3f(1, 5, 2)}, {tri(0, 1, 1)}));
  EXPECT_EQ(m->bbox().mins, v3f(1, 0, 0));
  std::unique_ptr<SceneMesh> bad(MeshTest::positionMesh({v3f(nan, 0, 0)}, {tri(0, 0, 0)}));
  EXPECT_THROW(bad->computeBBox(), LibOrn::Errors::Fatal);
}

TEST(MeshOperations, ScaleToUnitCube)
{
  std::unique_ptr<SceneMesh> m(boxCorners());
  m->scaleToUnitCube(1, false);
  expectNear(m->posAt(1), v3f(1, 0.5f, 0.25f));
  expectNear(m->bbox().maxs, v3f(1, 0.5f, 0.25f)); // box follows the move

  m.reset(boxCorners());
  m->scaleToUnitCube(1, true);
  expectNear(m->posAt(1), v3f(1, 0.75f, 0.625f));

  m.reset(boxCorners());
  m->scaleToUnitCube(0.999f, true);
  m->centerOn(v3f(0.5f));
  const auto &b = m->bbox();
  EXPECT_NEAR(std::max(b.maxs.x - b.mins.x, std::max(b.maxs.y - b.mins.y, b.maxs.z - b.mins.z)), 0.999f,
              1e-6f);
  expectNear((b.mins + b.maxs) / 2.0f, v3f(0.5f));

  // A mesh reduced to one point is moved, not divided by zero.
  std::unique_ptr<SceneMesh> p(MeshTest::positionMesh({v3f(3, 3, 3), v3f(3, 3, 3)}, {tri(0, 1, 1)}));
  p->scaleToUnitCube(1, true);
  EXPECT_EQ(p->posAt(0), v3f(0.5f));
}

TEST(MeshOperations, TransformIgnoresBottomRow)
{
  Matrix4x4<float> a, b;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      a.at(r, c) = b.at(r, c) = (r == c) ? 1.0f : 0.0f;
    }
  }
  a.at(0, 3) = 10;
  b.at(0, 3) = 10;
  a.at(1, 0) = 2; // y += 2x
  b.at(1, 0) = 2;
  b.at(3, 2) = 1; // bottom row (0, 0, 1, 0)
  b.at(3, 3) = 0;
  std::unique_ptr<SceneMesh> m1(boxCorners()), m2(boxCorners());
  m1->bbox();
  m1->applyTransform(a);
  m2->applyTransform(b);
  EXPECT_EQ(m1->posAt(1), v3f(16, 16, 3));
  EXPECT_EQ(m2->posAt(1), v3f(16, 16, 3));
  EXPECT_EQ(m1->bbox().maxs, v3f(16, 16, 3));
}

TEST(MeshOperations, SwapAxes)
{
  struct t_Case
  {
    const char *code;
    v3f result;
  };
  const t_Case cases[] = {{"xyz", v3f(1, 2, 3)},
                          {"xzy", v3f(1, 3, 2)},
                          {"xZy", v3f(1, 3, -2)},
                          {"xxz", v3f(2, 0, 3)},
                          {"XYZ", v3f(-1, -2, -3)}};
  for (const t_Case &c : cases) {
    std::unique_ptr<SceneMesh> m(MeshTest::positionMesh({v3f(1, 2, 3)}, {tri(0, 0, 0)}));
    m->bbox();
    m->swapAxes(c.code);
    EXPECT_EQ(m->posAt(0), c.result) << c.code;
    EXPECT_EQ(m->bbox().mins, c.result) << c.code;
  }
}

TEST(MeshOperations, MergeExactWeldsEqualPositions)
{
  // Two triangles (0,1,2) and (3,4,5); vertex 3 equals 1, vertex 4 equals 2
  // (with -0 against 0).
  std::unique_ptr<SceneMesh> m(MeshTest::positionMesh(
      {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 1, 0), v3f(1, -0.0f, 0), v3f(0, 1, 0), v3f(1, 1, 0)},
      {tri(0, 1, 2), tri(3, 4, 5)}));
  testing::internal::CaptureStderr();
  m->mergeVerticesExact();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "before: 6 after: 4\n");
  ASSERT_EQ(m->numVertices(), 4u);
  // Vertices come out sorted by position.
  EXPECT_EQ(m->posAt(0), v3f(0, 0, 0));
  EXPECT_EQ(m->posAt(1), v3f(0, 1, 0));
  EXPECT_EQ(m->posAt(2), v3f(1, 0, 0));
  EXPECT_EQ(m->posAt(3), v3f(1, 1, 0));
  EXPECT_EQ(m->triangleAt(0), tri(0, 2, 1));
  EXPECT_EQ(m->triangleAt(1), tri(2, 1, 3));

  // NaN equals nothing, and does not upset the sort.
  const float nan = std::nanf("");
  std::unique_ptr<SceneMesh> n(MeshTest::positionMesh(
      {v3f(nan, 0, 0), v3f(nan, 0, 0), v3f(1, 1, 1), v3f(1, 1, 1)}, {tri(0, 1, 2), tri(1, 2, 3)}));
  testing::internal::CaptureStderr();
  n->mergeVerticesExact();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "before: 4 after: 3\n");
}

TEST(MeshOperations, MergeExactKeepsHighestIndexRecord)
{
  struct t_PN
  {
    v3f pos, nrm;
  };
  TriangleMesh_generic<t_PN> m;
  m.allocate(3, 1, 0);
  for (unsigned i = 0; i < 3; ++i) {
    m.vertexAt(i).pos = v3f(0.0f);
    m.vertexAt(i).nrm = v3f(float(i));
  }
  m.triangleAt(0) = tri(0, 1, 2);
  testing::internal::CaptureStderr();
  m.mergeVerticesExact();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(m.numVertices(), 1u);
  EXPECT_EQ(m.vertexAt(0).nrm, v3f(2.0f));
  EXPECT_EQ(m.triangleAt(0), tri(0, 0, 0)); // degenerate triangles stay
}

TEST(MeshOperations, MergeWithinRadius)
{
  // 0.5 apart: merged into the lower index; exactly 1 apart: kept.
  std::unique_ptr<SceneMesh> m(MeshTest::positionMesh(
      {v3f(0.5f, 0, 0), v3f(0, 0, 0), v3f(2, 0, 0), v3f(3, 0, 0)}, {tri(0, 1, 2), tri(1, 2, 3)}));
  testing::internal::CaptureStdout();
  m->mergeVertices(1.0f, 256);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(m->numVertices(), 3u);
  EXPECT_EQ(m->posAt(0), v3f(0.5f, 0, 0));
  EXPECT_EQ(m->posAt(1), v3f(2, 0, 0));
  EXPECT_EQ(m->posAt(2), v3f(3, 0, 0));
  EXPECT_EQ(m->triangleAt(0), tri(0, 0, 1));
  EXPECT_EQ(m->triangleAt(1), tri(0, 1, 2));

  // A sphere split into facets welds back to its indexed vertex count.
  const auto facets = MeshTest::sphereFacets(6, 8);
  std::vector<v3f> p;
  std::vector<tri> t;
  for (const auto &f : facets) {
    unsigned b = unsigned(p.size());
    p.insert(p.end(), {f.c[0], f.c[1], f.c[2]});
    t.push_back(tri(b, b + 1, b + 2));
  }
  std::unique_ptr<SceneMesh> s(MeshTest::positionMesh(p, t));
  const double volume = MeshTest::signedVolume(*s);
  testing::internal::CaptureStdout();
  s->mergeVertices(1e-4f, 256);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s->numVertices(), 2u + 5u * 8u);
  EXPECT_NEAR(MeshTest::signedVolume(*s), volume, 1e-5);
}

TEST(MeshOperations, ReorientFlippedCubeOutwards)
{
  srand(7);
  for (int trial = 0; trial < 20; ++trial) {
    std::unique_ptr<SceneMesh> m(MeshTest::indexedCube());
    for (unsigned t = 0; t < m->numTriangles(); ++t) {
      if (rand() % 2) {
        flip(*m, t);
      }
    }
    m->reorientTriangles();
    EXPECT_TRUE(allFacesOutward(*m, v3f(0.5f))) << "trial " << trial;
    EXPECT_NEAR(MeshTest::signedVolume(*m), 1.0, 1e-6);
  }
}

TEST(MeshOperations, ReorientSeedsEachPartAtItsLowestPoint)
{
  // Two disjoint cubes, all faces of the second flipped: each part gets its
  // own seed and ends outwards.
  std::unique_ptr<SceneMesh> a(MeshTest::indexedCube()), b(MeshTest::indexedCube(v3f(3, 0, -5)));
  std::vector<v3f> p;
  std::vector<tri> t;
  for (unsigned i = 0; i < 8; ++i) {
    p.push_back(a->posAt(i));
  }
  for (unsigned i = 0; i < 8; ++i) {
    p.push_back(b->posAt(i));
  }
  for (unsigned i = 0; i < 12; ++i) {
    t.push_back(a->triangleAt(i));
  }
  for (unsigned i = 0; i < 12; ++i) {
    const tri &f = b->triangleAt(i);
    t.push_back(tri(f.z + 8, f.y + 8, f.x + 8));
  }
  std::unique_ptr<SceneMesh> m(MeshTest::positionMesh(p, t));
  m->reorientTriangles();
  EXPECT_NEAR(MeshTest::signedVolume(*m), 2.0, 1e-6);
}

TEST(MeshOperations, ReorientStopsAtNonManifoldEdges)
{
  // Three triangles share the edge (0, 1); all lie flat.  The seed (lowest
  // z, first on ties) faces down; the others are not reached through the
  // shared edge and become seeds of their own, so each faces down.
  std::unique_ptr<SceneMesh> m(MeshTest::positionMesh(
      {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0.5f, 1, 0), v3f(0.5f, -1, 0), v3f(0.5f, 2, 0.5f)},
      {tri(0, 1, 2), tri(1, 0, 3), tri(0, 1, 4)}));
  m->reorientTriangles();
  for (unsigned t = 0; t < 3; ++t) {
    const tri &f = m->triangleAt(t);
    const v3f n = LibOrn::Math::cross(m->posAt(f.y) - m->posAt(f.x), m->posAt(f.z) - m->posAt(f.x));
    EXPECT_LE(n.z, 0.0f) << t;
  }
  // Across a manifold edge, the orientation passes on: a two-triangle strip
  // ends consistent (the shared edge runs opposite ways).
  std::unique_ptr<SceneMesh> s(MeshTest::positionMesh(
      {v3f(0, 0, 0), v3f(1, 0, 0), v3f(1, 1, 0), v3f(0, 1, 1)}, {tri(0, 1, 2), tri(0, 2, 3)}));
  flip(*s, 1);
  s->reorientTriangles();
  EXPECT_EQ(s->triangleAt(0), tri(2, 1, 0));
  EXPECT_EQ(s->triangleAt(1), tri(3, 2, 0));
}
