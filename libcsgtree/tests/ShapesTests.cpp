// The mesh generators: counts, exact vertex and triangle orders at the
// documented points, and closed outward meshes.

#include "TreeFixtures.h"

#include "libcsgtree/shapes.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>
#include <functional>
#include <memory>

using namespace TreeFixtures;

namespace {

typedef LibOrn::Math::Tuple<unsigned, 3> t_Tri;
// The generators hand back raw pointers. Wrapping each result at once frees the mesh even when an
// ASSERT leaves the test early.
typedef std::unique_ptr<LibOrn::Mesh::TriangleMesh> t_Owned;

// One row of the generator table. Rows hold a callable, not a mesh, so a mesh is built when its
// test runs.
struct t_ShapeCase
{
  const char *name;
  std::function<LibOrn::Mesh::TriangleMesh *()> make;
  unsigned vertices;
  unsigned triangles;
  // Zero marks a flat solid and switches the test to an absolute check.
  double volume;    // expected enclosed volume
  // Flat facets cut inside a curved solid, so coarse meshes need more slack: level 4 allows 20 %
  // of 4.18879, level 40 only 0.5 % of 33.5103.
  double tolerance; // relative
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in a failure, not
// its raw bytes.
void PrintTo(const t_ShapeCase &c, std::ostream *os)
{
  *os << c.name;
}

class ShapeCounts : public ::testing::TestWithParam<t_ShapeCase>
{
};

const double c_Pi = 3.14159265358979;

// Every generated mesh is closed (each directed edge paired with its
// reverse) and faces outward (positive volume), with the documented counts.
TEST_P(ShapeCounts, CountsClosedAndOutward)
{
  const t_ShapeCase &c = GetParam();
  t_Owned m(c.make());
  EXPECT_EQ(c.vertices, m->numVertices());
  EXPECT_EQ(c.triangles, m->numTriangles());
  // Three floats take 12 bytes: a position and nothing else.
  EXPECT_EQ(12u, m->sizeOfVertexData());
  EXPECT_TRUE(m->mvf().isNull());
  EXPECT_EQ(0u, m->numSurfaces());
  const double volume = checkClosedOutward(*m);
  // A flat solid would fail the positive-volume check, and a tolerance relative to zero leaves no
  // room for rounding.
  if (c.volume == 0.0) {
    EXPECT_NEAR(0.0, volume, 1e-6);
  } else {
    EXPECT_GT(volume, 0.0);
    EXPECT_NEAR(c.volume, volume, c.volume * c.tolerance);
  }
}

// Closed surfaces without holes have 2V - 4 triangles, which the rows obey: 26 vertices give 48,
// 9602 give 19200. Grid counts are the points of an n by n by m block less its interior: 5*5*3 -
// 3*3*1 = 66. Level 4 spheres match a 5 by 5 by 5 block, 125 - 27 = 98. The cylinder_4 volume is
// the frustum formula, pi / 3 * 0.4375, about 0.458. Row names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Generators, ShapeCounts,
    ::testing::Values(
        t_ShapeCase{"box_2", [] { return shape_box(2); }, 8, 12, 8.0, 1e-6},
        t_ShapeCase{"cube_grid_3_3", [] { return shape_cube_grid(3, 3); }, 26, 48, 1.0, 1e-6},
        t_ShapeCase{"cube_grid_5_3", [] { return shape_cube_grid(5, 3); }, 66, 128, 1.0, 1e-6},
        t_ShapeCase{"cube_grid_4_6", [] { return shape_cube_grid(4, 6); }, 80, 156, 1.0, 1e-6},
        t_ShapeCase{"sphere_level_4", [] { return shape_sphere(1, 4); }, 98, 192, 4.18879, 0.2},
        t_ShapeCase{"sphere_level_9", [] { return shape_sphere(1, 9); }, 386, 768, 4.18879, 0.05},
        t_ShapeCase{"sphere_level_40", [] { return shape_sphere(2, 40); }, 9602, 19200, 33.5103, 0.005},
        t_ShapeCase{"cylinder_4", [] { return shape_cylinder(0.5f, 0.25f, 1, 4); }, 66, 128,
                    c_Pi / 3 * (0.25 + 0.125 + 0.0625), 0.15},
        t_ShapeCase{"cylinder_126", [] { return shape_cylinder(10, 10, 2, 126); }, 32762, 65520,
                    c_Pi * 100 * 2, 0.001},
        t_ShapeCase{"pointed_cone", [] { return shape_cylinder(1, 0, 3, 12); }, 386, 768, c_Pi, 0.02},
        t_ShapeCase{"eliptic_4", [] { return shape_cylinder_eliptic(1, 2, 1, 2, 1, 4); }, 8, 12, 4.0, 1e-5},
        t_ShapeCase{"eliptic_7", [] { return shape_cylinder_eliptic(1, 1, 0.5f, 0.5f, 2, 7); }, 14, 24,
                    2.0 / 3.0 * 7 * 0.5 * std::sin(2 * c_Pi / 7) * (1 + 0.5 + 0.25), 1e-4},
        t_ShapeCase{"eliptic_2_flat", [] { return shape_cylinder_eliptic(1, 1, 1, 1, 1, 2); }, 4, 4, 0.0, 0}),
    [](const ::testing::TestParamInfo<t_ShapeCase> &info) { return std::string(info.param.name); });

// The checked corners fit a numbering by bits, x lowest: corner 5 is binary 101, so x and z are
// high and y is low.
TEST(Shapes, BoxOrder)
{
  t_Owned m(shape_box(2));
  EXPECT_EQ(v3f(-1, -1, -1), m->posAt(0));
  EXPECT_EQ(v3f(1, -1, 1), m->posAt(5));
  EXPECT_EQ(v3f(1, 1, 1), m->posAt(7));
  // Triangle 0 lies in a plane of constant z, so x and y of the normal are exactly zero; a
  // negative z means it faces down, out of the box.
  const v3f n = triangleNormal(*m, 0);
  EXPECT_EQ(0.0f, n.x);
  EXPECT_EQ(0.0f, n.y);
  EXPECT_LT(n.z, 0.0f);
  EXPECT_EQ(t_Tri(0, 5, 4), m->triangleAt(11));
}

// Points come as 8 corners, then one inner point for each of 12 edges (8 to 19), then 6 face
// centres (20 to 25). Corners are not numbered as in the box: corner 7 is (0, 1, 1) here.
TEST(Shapes, CubeGridOrder)
{
  t_Owned m(shape_cube_grid(3, 3));
  EXPECT_EQ(v3f(0, 0, 0), m->posAt(0));
  EXPECT_EQ(v3f(0, 1, 1), m->posAt(7));
  EXPECT_EQ(v3f(0.5f, 0, 0), m->posAt(8));     // first point of edge c0 -> c1
  EXPECT_EQ(v3f(1, 0, 0.5f), m->posAt(9));     // edge c1 -> c2
  EXPECT_EQ(v3f(0, 0.5f, 0), m->posAt(16));    // edge c0 -> c4
  EXPECT_EQ(v3f(0.5f, 0.5f, 0), m->posAt(20)); // centre of face 0
  EXPECT_EQ(v3f(0.5f, 0, 0.5f), m->posAt(25)); // centre of face 5
  // First cell of face 0: a = c0, b = edge point 8, c = edge point 16,
  // d = face centre 20: (a, d, b) then (a, c, d).
  EXPECT_EQ(t_Tri(0, 20, 8), m->triangleAt(0));
  // The two triangles run along the shared diagonal in opposite directions, 0 to 20 and 20 to 0,
  // as a closed mesh requires.
  EXPECT_EQ(t_Tri(0, 16, 20), m->triangleAt(1));
}

TEST(Shapes, SphereLevelsAreMadeOddAndLieOnTheSphere)
{
  t_Owned s4(shape_sphere(3, 4)), s5(shape_sphere(3, 5));
  // Fatal on purpose, since the loop below indexes both meshes with one counter.
  ASSERT_EQ(s4->numVertices(), s5->numVertices());
  for (unsigned v = 0; v < s4->numVertices(); ++v) {
    EXPECT_EQ(s4->posAt(v), s5->posAt(v));
    EXPECT_NEAR(3.0f, LibOrn::Math::length(s4->posAt(v)), 1e-5f);
  }
  for (unsigned t = 0; t < s4->numTriangles(); ++t) {
    EXPECT_EQ(s4->triangleAt(t), s5->triangleAt(t));
  }
  // The first point comes from a cube corner, so its coordinates are equal and negative, near -3 /
  // sqrt(3) = -1.732.
  const v3f p0 = s4->posAt(0);
  EXPECT_NEAR(p0.x, p0.y, 1e-6f);
  EXPECT_NEAR(p0.x, p0.z, 1e-6f);
  EXPECT_LT(p0.x, 0.0f);
}

TEST(Shapes, CylinderRimsCapsAndFlatUpperRow)
{
  t_Owned m(shape_cylinder(0.5f, 0.25f, 1, 4));
  int zeroArea = 0;
  for (unsigned t = 0; t < m->numTriangles(); ++t) {
    // The normal is not normalised; its length is twice the triangle's area, so a collapsed
    // triangle gives about zero.
    if (LibOrn::Math::length(triangleNormal(*m, t)) < 1e-7f) {
      ++zeroArea;
    }
  }
  // Four sides give 16 rim points. The middle and top rows coincide, so the 16 quads between them
  // collapse into 32 triangles without area.
  EXPECT_EQ(32, zeroArea);
  int bottomRim = 0, topRim = 0, bottomCentre = 0, topCentre = 0;
  for (unsigned v = 0; v < m->numVertices(); ++v) {
    const v3f p = m->posAt(v);
    const float r = std::sqrt(p.x * p.x + p.y * p.y);
    ASSERT_TRUE(p.z == 0.0f || p.z == 1.0f);
    if (p.z == 0.0f && std::fabs(r - 0.5f) < 1e-6f) {
      ++bottomRim;
    }
    if (p.z == 1.0f && std::fabs(r - 0.25f) < 1e-6f) {
      ++topRim;
    }
    bottomCentre += (p == v3f(0, 0, 0));
    topCentre += (p == v3f(0, 0, 1));
  }
  EXPECT_EQ(16, bottomRim);
  EXPECT_EQ(2 * 16, topRim); // the middle row of the sides goes to the top too
  EXPECT_EQ(1, bottomCentre);
  EXPECT_EQ(1, topCentre);

  // With an upper radius of 0, every point above the base must be exactly the apex. The points
  // coincide but are not merged.
  t_Owned cone(shape_cylinder(2, 0, 5, 6));
  for (unsigned v = 0; v < cone->numVertices(); ++v) {
    if (cone->posAt(v).z > 0.0f) {
      EXPECT_EQ(v3f(0, 0, 5), cone->posAt(v));
    }
  }
}

TEST(Shapes, ElipticPrismNeedsTwoSides)
{
  // One side, zero and a negative count are refused; two is accepted, as the eliptic_2_flat row
  // shows.
  EXPECT_THROW(shape_cylinder_eliptic(1, 1, 1, 1, 1, 1), LibOrn::Errors::Fatal);
  EXPECT_THROW(shape_cylinder_eliptic(1, 1, 1, 1, 1, 0), LibOrn::Errors::Fatal);
  EXPECT_THROW(shape_cylinder_eliptic(1, 1, 1, 1, 1, -3), LibOrn::Errors::Fatal);
}

} // namespace
