// Polygons cut by planes, brushes built plane by plane, and quadratic
// Bezier patches tessellated adaptively.

#include "LibOrn/Geometry/BezierPatch.h"
#include "LibOrn/Geometry/Brush.h"

#include <gtest/gtest.h>

#include <string>

using namespace LibOrn::Geometry;
using LibOrn::Math::Tuple;
typedef Tuple<float, 3> p3;

namespace {

Polygon3f polygonOf(std::initializer_list<p3> pts)
{
  Polygon3f p;
  for (const p3 &q : pts) {
    p.add(q);
  }
  return p;
}

std::string pointsOf(const Polygon3f &p)
{
  std::string s;
  for (int i = 0; i < p.size(); ++i) {
    char b[64];
    snprintf(b, sizeof(b), "(%g,%g,%g)", double(p[i].x), double(p[i].y), double(p[i].z));
    s += b;
  }
  return s;
}

// The unit cube as six planes with inward normals.
Brush unitCube()
{
  Brush b;
  const Plane<3, float> sides[6] = {{p3(1, 0, 0), 0.0f},   {p3(-1, 0, 0), -1.0f}, {p3(0, 1, 0), 0.0f},
                                    {p3(0, -1, 0), -1.0f}, {p3(0, 0, 1), 0.0f},   {p3(0, 0, -1), -1.0f}};
  for (const auto &s : sides) {
    b.addPlaneCW(s, "m", Tuple<float, 6>(0.0f));
  }
  return b;
}

// A flat grid of w x h control points, evenly spaced in the plane z = 0.
Bezier::t_Grid flatGrid(unsigned w, unsigned h)
{
  Bezier::t_Grid g;
  g.allocate(w, h);
  for (unsigned j = 0; j < h; ++j) {
    for (unsigned i = 0; i < w; ++i) {
      g.raw()[i + j * w] = p3(float(i), float(j), 0.0f);
    }
  }
  return g;
}

} // namespace

TEST(Polygon, CutSplitsTheUnitSquareKeepingThePointOrder)
{
  const Polygon3f sq = polygonOf({p3(0, 0, 0), p3(1, 0, 0), p3(1, 1, 0), p3(0, 1, 0)});
  Polygon3f front, back;
  EXPECT_EQ(sq.cut(Plane<3, float>(p3(1, 0, 0), 0.5f), front, back), -1);
  EXPECT_EQ(pointsOf(front), "(0.5,0,0)(1,0,0)(1,1,0)(0.5,1,0)");
  EXPECT_EQ(pointsOf(back), "(0,0,0)(0.5,0,0)(0.5,1,0)(0,1,0)");
  // Two points on the plane, the rest in front: whole front.
  EXPECT_EQ(sq.cut(Plane<3, float>(p3(1, 0, 0), 0.0f), front, back), 1);
  EXPECT_EQ(front.size(), 4);
  EXPECT_EQ(back.size(), 0);
  EXPECT_EQ(sq.cut(Plane<3, float>(p3(0, 0, 1), 0.0f), front, back), 0);
  EXPECT_EQ(sq.cut(Plane<3, float>(p3(1, 0, 0), 2.0f), front, back), 2);
}

TEST(Polygon, AFortyNinthPointIsRefusedWithAFatal)
{
  Polygon3f p;
  for (int i = 0; i < LIBORN_POLYGON_MAX_VERTICES; ++i) {
    p.add(p3(float(i), 0, 0));
  }
  EXPECT_THROW(p.add(p3(0.0f)), PolygonOverflow);
}

TEST(Brush, SixInwardPlanesMakeACubeAndAPlaneMissingItIsNotAdded)
{
  Brush b = unitCube();
  ASSERT_EQ(b.m_Polygons.size(), 6u);
  for (const Polygon3f &f : b.m_Polygons) {
    EXPECT_EQ(f.size(), 4);
    for (int i = 0; i < f.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f[i].data()[k], 0.5f, 0.5f + 1e-4f);
      }
    }
  }
  const std::string before = pointsOf(b.m_Polygons[0]);
  b.addPlaneCW(Plane<3, float>(p3(-1, 0, 0), -2.0f), "far", Tuple<float, 6>(0.0f));
  EXPECT_EQ(b.m_Planes.size(), 6u);
  EXPECT_EQ(pointsOf(b.m_Polygons[0]), before);
}

TEST(Brush, APlaneThatCannotBeFramedIsReportedAndSkipped)
{
  Brush b;
  testing::internal::CaptureStderr();
  b.addPlaneCW(Plane<3, float>(p3(0, 1e-4f, 0), 0.0f), "m", Tuple<float, 6>(0.0f));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "LibOrn::Math::Vector::frame - cannot create frame!\n");
  EXPECT_TRUE(b.m_Planes.empty());
}

TEST(BezierPatch, AFlatPatchNormalIsZAndItsSegmentsAreQuadratic)
{
  const Bezier::t_Grid g = flatGrid(3, 3);
  const p3 n = Bezier::bezierPatchQuadratic_normal(0.3f, 0.6f, g, 0, 0);
  EXPECT_NEAR(n.z, 1.0f, 1e-6f);
  const p3 m = Bezier::bezierSegmentQuadratic(0.5f, p3(0, 0, 0), p3(1, 2, 0), p3(2, 0, 0));
  EXPECT_EQ(m, p3(1, 1, 0));
}

TEST(BezierPatch, FlatGridsStayAtTheStartingResolution)
{
  struct t_Case
  {
    unsigned w, h;
    size_t positions, triangles;
    int secondBase;
  };
  for (const t_Case c : {t_Case{3, 3, 16, 18, -1}, t_Case{5, 3, 32, 36, 16}}) {
    const Bezier::t_Grid g = flatGrid(c.w, c.h);
    std::vector<p3> pos, nrm, uv;
    std::vector<Tuple<int, 3>> tris;
    Bezier::BezierSurfaceQuadratic<p3>(g).tesselateAdaptive(4, 4, 0.5f, pos, nrm, uv, tris);
    EXPECT_EQ(pos.size(), c.positions);
    EXPECT_EQ(tris.size(), c.triangles);
    EXPECT_EQ(tris[0], (Tuple<int, 3>(0, 1, 5)));
    if (c.secondBase > 0) {
      EXPECT_EQ(tris[18].x, c.secondBase);
    }
  }
}

TEST(BezierPatch, ACurvedPatchIsRefined)
{
  Bezier::t_Grid g = flatGrid(3, 3);
  g.raw()[4] = p3(1, 1, 40); // middle point lifted
  std::vector<p3> pos, nrm, uv;
  std::vector<Tuple<int, 3>> tris;
  Bezier::BezierSurfaceQuadratic<p3>(g).tesselateAdaptive(4, 4, 0.5f, pos, nrm, uv, tris);
  EXPECT_GT(pos.size(), 16u);
  EXPECT_LE(pos.size(), 32u * 32u);
}
