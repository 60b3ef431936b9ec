// Polygons cut by planes, brushes built plane by plane, and quadratic
// Bezier patches tessellated adaptively.

#include "LibOrn/Geometry/BezierPatch.h"
#include "LibOrn/Geometry/Brush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace LibOrn::Geometry;
using LibOrn::Math::Tuple;
namespace Math = LibOrn::Math;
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
std::vector<Plane<3, float>> unitCubePlanes()
{
  return {{p3(1, 0, 0), 0.0f},   {p3(-1, 0, 0), -1.0f}, {p3(0, 1, 0), 0.0f},
          {p3(0, -1, 0), -1.0f}, {p3(0, 0, 1), 0.0f},   {p3(0, 0, -1), -1.0f}};
}

Brush unitCube()
{
  Brush b;
  for (const auto &s : unitCubePlanes()) {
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

namespace {

std::vector<t_BrushSide> sidesOf(const Brush &b)
{
  std::vector<t_BrushSide> sides;
  for (size_t i = 0; i < b.m_Planes.size(); ++i) {
    sides.push_back(t_BrushSide{b.m_Planes[i], b.m_Materials[i], b.m_UVTrsfms[i]});
  }
  return sides;
}

} // namespace

// A brush written with its sides over and over (or with normals of other
// lengths) is the brush of its distinct planes, each side's first material
// kept; building at once and plane by plane agree.
TEST(Brush, RepeatedPlanesAreOneSideTheFirstKept)
{
  const std::vector<t_BrushSide> cube = sidesOf(unitCube());
  std::vector<t_BrushSide> sides;
  for (int round = 0; round < 50; ++round) {
    for (t_BrushSide s : cube) {
      s.material = "round" + std::to_string(round);
      if (round % 2 == 1) {
        s.plane = Plane<3, float>(s.plane.n * 2.0f, s.plane.d * 2.0f);
      }
      sides.push_back(s);
    }
  }
  Brush built, added;
  built.build(sides);
  for (const t_BrushSide &s : sides) {
    added.addPlaneCW(s.plane, s.material, s.uvTransform);
  }
  for (const Brush *b : {&built, &added}) {
    ASSERT_EQ(b->m_Polygons.size(), 6u);
    EXPECT_TRUE(b->closed());
    std::set<std::vector<float>> corners;
    for (size_t f = 0; f < 6; ++f) {
      EXPECT_EQ(b->m_Materials[f], "round0");
      EXPECT_EQ(b->m_Polygons[f].size(), 4);
      EXPECT_EQ(pointsOf(b->m_Polygons[f]), pointsOf(built.m_Polygons[f]));
      for (int i = 0; i < 4; ++i) {
        corners.insert({b->m_Polygons[f][i].x, b->m_Polygons[f][i].y, b->m_Polygons[f][i].z});
      }
    }
    EXPECT_EQ(corners.size(), 8u);
  }
}

// As plane by plane clipping always did: the face a new plane cuts away
// whole leaves the lists, the last entry taking its place.
TEST(Brush, AFaceCutAwayWholeLeavesItsPlaceToTheLastEntry)
{
  Brush b = unitCube(); // x >= 0, x <= 1, y >= 0, y <= 1, z >= 0, z <= 1
  b.addPlaneCW(Plane<3, float>(p3(-1, 0, 0), -0.5f), "half", Tuple<float, 6>(0.0f));
  ASSERT_EQ(b.m_Planes.size(), 6u);
  const p3 normals[6] = {p3(1, 0, 0), p3(0, 0, -1), p3(0, 1, 0), p3(0, -1, 0), p3(0, 0, 1), p3(-1, 0, 0)};
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(b.m_Planes[size_t(f)].n, normals[f]) << "face " << f;
  }
  EXPECT_EQ(b.m_Materials[5], "half");
  for (const Polygon3f &f : b.m_Polygons) {
    for (int i = 0; i < f.size(); ++i) {
      EXPECT_LE(f[i].x, 0.5f);
    }
  }
}

// Which sides bound an open brush is only known once it closes: it keeps
// them all and says it is open.
TEST(Brush, AnOpenBrushKeepsItsSidesAndSaysSo)
{
  Brush b;
  b.addPlaneCW(Plane<3, float>(p3(1, 0, 0), 0.0f), "m", Tuple<float, 6>(0.0f));
  b.addPlaneCW(Plane<3, float>(p3(-1, 0, 0), -2.0f), "m", Tuple<float, 6>(0.0f));
  b.addPlaneCW(Plane<3, float>(p3(-1, 0, 0), -3.0f), "m", Tuple<float, 6>(0.0f));
  EXPECT_FALSE(b.closed());
  EXPECT_EQ(b.m_Planes.size(), 3u);
  for (const Plane<3, float> &p : unitCubePlanes()) {
    b.addPlaneCW(p, "m", Tuple<float, 6>(0.0f));
  }
  EXPECT_TRUE(b.closed());
  EXPECT_EQ(b.m_Planes.size(), 6u); // x <= 2 and x <= 3 bound nothing of the cube
}

struct t_FarBrushCase
{
  const char *name;
  std::vector<Plane<3, float>> planes; // inward normals
  size_t corners;                      // distinct corners of the solid
  int pointsPerFace;
};

void PrintTo(const t_FarBrushCase &c, std::ostream *os)
{
  *os << c.name;
}

class FarBrush : public testing::TestWithParam<t_FarBrushCase>
{
};

namespace {

// The box lo..hi, turned by `angle` about the z axis through `centre`.
std::vector<Plane<3, float>> turnedBox(p3 lo, p3 hi, double angle, p3 centre)
{
  const double c = std::cos(angle), s = std::sin(angle);
  std::vector<Plane<3, float>> planes;
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign : {1, -1}) {
      double n[3] = {0, 0, 0};
      n[axis] = sign;
      const double nx = c * n[0] - s * n[1], ny = s * n[0] + c * n[1];
      const double bound = sign > 0 ? lo.data()[axis] : -hi.data()[axis];
      const double d = bound + nx * centre.x + ny * centre.y + n[2] * centre.z;
      planes.push_back(Plane<3, float>(p3(float(nx), float(ny), float(n[2])), float(d)));
    }
  }
  return planes;
}

// The octahedron |x - cx| + |y - cy| + |z - cz| <= r.  Its normals are not
// of unit length, so that four planes meet exactly at each corner in float.
std::vector<Plane<3, float>> octahedron(p3 centre, float r)
{
  std::vector<Plane<3, float>> planes;
  for (int i = 0; i < 8; ++i) {
    const p3 n(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    planes.push_back(Plane<3, float>(n, Math::dot(n, centre) - r));
  }
  return planes;
}

} // namespace

// Faces start as squares of half size 1e6, where a float step is 1/16: the
// cuts must not lose it.  Every point lies on its own plane and on two more
// within 1e-4, and a corner shared by several faces is the same float point
// in each.
TEST_P(FarBrush, CornersAreExactAndSharedByTheirFaces)
{
  Brush b;
  for (const Plane<3, float> &p : GetParam().planes) {
    b.addPlaneCW(p, "m", Tuple<float, 6>(0.0f));
  }
  ASSERT_EQ(b.m_Polygons.size(), GetParam().planes.size());
  std::set<std::vector<float>> corners;
  for (size_t f = 0; f < b.m_Polygons.size(); ++f) {
    const Polygon3f &face = b.m_Polygons[f];
    EXPECT_EQ(face.size(), GetParam().pointsPerFace) << "face " << f << " " << pointsOf(face);
    for (int i = 0; i < face.size(); ++i) {
      const Tuple<double, 3> q(face[i]);
      int on = 0;
      for (const Plane<3, float> &p : b.m_Planes) {
        const double h = Math::dot(Tuple<double, 3>(p.n), q) - double(p.d);
        EXPECT_GT(h, -1e-4) << "outside a plane: face " << f << " point " << i;
        on += std::fabs(h) <= 1e-4;
      }
      EXPECT_NEAR(Math::dot(Tuple<double, 3>(b.m_Planes[f].n), q), double(b.m_Planes[f].d), 1e-4);
      EXPECT_GE(on, 3) << "face " << f << " point " << i << " is no corner";
      corners.insert({face[i].x, face[i].y, face[i].z});
    }
  }
  EXPECT_EQ(corners.size(), GetParam().corners);
}

INSTANTIATE_TEST_SUITE_P(
    OffTheOrigin, FarBrush,
    testing::Values(t_FarBrushCase{"box", turnedBox(p3(101, 202, 303), p3(111, 222, 333), 0.0, p3(0.0f)), 8,
                                   4},
                    t_FarBrushCase{"turned_box",
                                   turnedBox(p3(-5, -10, -15), p3(5, 10, 15), 0.5, p3(250, -300, 120)), 8, 4},
                    t_FarBrushCase{"octahedron", octahedron(p3(-400, 200, 50), 7.0f), 6, 3}),
    [](const testing::TestParamInfo<t_FarBrushCase> &info) { return std::string(info.param.name); });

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
