// The k-gon cone, its planes and gauge, and the cell ordering the foam
// infill uploads.

#include "libinfiller/PolyhedralCells.h"

#include <gtest/gtest.h>

namespace {

// Builds k-gon cones, derives their face planes and checks the distance functions that rest on
// them. Each test starts from a cone whose constructor fills vertices, triangles, silhouettes and
// planes. The search bounds and the reflected bounding box are separate later steps, filled in by
// the tests whose functions read them from the record. The gauge is 1 on the cone's surface, and
// the cell ordering sorts grid cells by such a distance up to a limit lambda.
struct t_Cone
{
  t_cone_nfo nfo;
  std::vector<Vec3<int>> triangles;
  double scale = 0.0;
  unsigned count = 0;

  t_Cone(float angleDeg, unsigned k, float alpha, bool halfStep)
  {
    count = kgon_cone(nfo.vertices, triangles, angleDeg * 3.1415927f / 180.0f, k, alpha, scale,
                      nfo.silhouette_xy, nfo.silhouette_yz, nfo.silhouette_zx, halfStep);
    // The count of vertices also limits the planes: an octagonal cone has 9 vertices and 9 faces,
    // but 14 triangles because its flat base is split into 6. With k = 0 there are no triangles,
    // and the minimum is 0.
    get_planes_polyhedron(nfo.vertices, triangles, nfo.planes,
                          std::min<unsigned>(count, unsigned(triangles.size())));
  }
};

TEST(PolyhedralCells, OctagonalConeApexAndUnitGaugeOnItsSurface)
{
  const t_Cone c(45.0f, 8, 0.5f, false);
  ASSERT_EQ(c.count, 9u);
  EXPECT_EQ(c.triangles.size(), 14u);
  EXPECT_NEAR(c.nfo.vertices[0].z, 1.2152504f, 1e-6f);
  EXPECT_NEAR(polyhedral_distance(c.nfo.planes, Vec3<float>(0.0f, 0.0f, -1.0f)), 1.0f, 1e-5f);
  for (const Vec3<float> &v : c.nfo.vertices) {
    EXPECT_NEAR(polyhedral_distance(c.nfo.planes, v), 1.0f, 1e-5f);
  }
  for (const Vec4<float> &p : c.nfo.planes) {
    EXPECT_GT(p.w, 0.0f); // inward normals, origin inside
  }
  // At the origin the result is the lowest float, not 0, so callers must not take it for a
  // distance.
  EXPECT_EQ(polyhedral_distance(c.nfo.planes, Vec3<float>(0.0f)), -3.4028235e38f);
}

TEST(PolyhedralCells, ScaleRatioDependsOnSidesModuloEight)
{
  for (unsigned k : {4u, 12u, 360u}) {
    const t_Cone c(45.0f, k, 0.5f, true);
    const float s2 = 0.5f, cot = 1.0f;
    (void)s2;
    const float F = cot * 1.4142135f, G = F / (c.nfo.vertices[0].z + 1.0f);
    const float cs = float(std::cos(M_PI / double(k)));
    // 4 and 12 leave 4 modulo 8 and use the cosine of half a side's angle; 360 is a multiple of 8
    // and uses 1 in its place.
    EXPECT_NEAR(c.scale, k % 8 == 4 ? F / (cs + G) : F / (1.0f + G), 1e-5) << k;
  }
}

TEST(PolyhedralCells, EmptyConeHasOnlyItsApex)
{
  const t_Cone c(45.0f, 0, 0.5f, false);
  EXPECT_EQ(c.count, 1u);
  EXPECT_EQ(c.nfo.vertices.size(), 1u);
  EXPECT_TRUE(c.triangles.empty());
  EXPECT_TRUE(c.nfo.silhouette_xy.empty());
  EXPECT_EQ(c.nfo.silhouette_yz, (std::vector<Vec2<int>>(3, Vec2<int>(0, 0))));
  EXPECT_EQ(c.nfo.silhouette_zx, (std::vector<Vec2<int>>(3, Vec2<int>(0, 0))));
}

// The 27 cells touching the origin come first, in lexicographic order.
TEST(PolyhedralCells, OrderingStartsWithTheCellsAroundTheOrigin)
{
  t_Cone c(45.0f, 360, 0.5f, true);
  const float lambda = float(2.0 / c.scale);
  bbox_search_bounds_for_given_distance(c.nfo.vertices, lambda, c.nfo.search_min, c.nfo.search_max);
  compute_reflected_bounding_box(c.nfo.vertices, c.nfo.reflected_min, c.nfo.reflected_max);
  std::vector<std::pair<float, Vec3<int>>> ordering;
  set_cell_ordering(c.nfo, ordering, lambda, false);
  ASSERT_GT(ordering.size(), 27u);
  EXPECT_EQ(ordering[0].second, Vec3<int>(-1, -1, -1));
  // Cells -1 to 1 on each axis tie at distance 0, so their lexicographic order decides, and the
  // origin's cell falls in the middle: 9 + 3 + 1 = 13.
  EXPECT_EQ(ordering[13].second, Vec3<int>(0, 0, 0));
  for (size_t i = 0; i < 27; ++i) {
    EXPECT_EQ(ordering[i].first, 0.0f);
  }
  EXPECT_GT(ordering[27].first, 0.0f);
  for (size_t i = 1; i < ordering.size(); ++i) {
    EXPECT_LE(ordering[i - 1].first, ordering[i].first);
    EXPECT_LE(ordering[i].first, lambda);
  }
}

struct t_CubeCase
{
  const char *name;
  Vec3<float> corner;
  float size;
  bool zero;
};

TEST(PolyhedralCells, CubeDistanceIsZeroWhereTheCubeTouchesTheOrigin)
{
  t_Cone c(45.0f, 8, 0.5f, false);
  compute_reflected_bounding_box(c.nfo.vertices, c.nfo.reflected_min, c.nfo.reflected_max);
  const t_CubeCase cases[] = {{"Around", Vec3<float>(-1.0f), 2.0f, true},
                              {"TouchingFace", Vec3<float>(0.0f, -1.0f, -1.0f), 1.0f, true},
                              {"Away", Vec3<float>(3.0f, 3.0f, 3.0f), 1.0f, false}};
  for (const t_CubeCase &k : cases) {
    const float d = polyhedral_distance_if_smaller_than(c.nfo, k.corner, k.size, 1e30f);
    EXPECT_EQ(d == 0.0f, k.zero) << k.name << " " << d;
    // A lower bound of the gauge of the cube's points (reflected).
    if (!k.zero) {
      // The cube spans 3 to 4, so its reflected centre is -3.5 on each axis. The bound may not
      // exceed the gauge there.
      EXPECT_LE(d, polyhedral_distance(c.nfo.planes, Vec3<float>(-3.5f, -3.5f, -3.5f)) + 1e-4f);
    }
  }
}

TEST(PolyhedralCells, EmptyVerticesLeaveTheSearchBoxInverted)
{
  Vec3<int> lo, hi;
  // With lo above hi, a search from lo to hi visits no cell. The ordering then gains nothing, and
  // its two existing entries are merely sorted.
  bbox_search_bounds_for_given_distance({}, 2.0f, lo, hi);
  EXPECT_EQ(lo, Vec3<int>(2147483647));
  EXPECT_EQ(hi, Vec3<int>(-2147483647));
  t_cone_nfo empty;
  empty.search_min = lo;
  empty.search_max = hi;
  std::vector<std::pair<float, Vec3<int>>> ordering{{1.0f, Vec3<int>(1)}, {0.5f, Vec3<int>(2)}};
  set_cell_ordering(empty, ordering, 5.0f, false);
  ASSERT_EQ(ordering.size(), 2u);
  EXPECT_EQ(ordering[0].first, 0.5f);
}

} // namespace
