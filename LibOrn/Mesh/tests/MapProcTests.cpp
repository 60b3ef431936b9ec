// Doom 3 map (brushes, patches) and proc (area models) files.

#include "LibOrn/Mesh/MeshFormat_proc.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace LibOrn::Mesh;

namespace {

// One brush side "( a b c d ) ( ( 1 0 0 ) ( 0 1 0 ) ) "material" 0 0 0".
std::string side(const char *plane, const char *material)
{
  // The plane text goes in verbatim, so a case can hand the parser an exponent, a "nan" or a value
  // beyond the float range exactly as written. The texture matrix and the three closing numbers
  // are the same for all sides.
  return std::string("  ( ") + plane + " ) ( ( 1 0 0 ) ( 0 1 0 ) ) \"" + material + "\" 0 0 0\n";
}

// The box [1, 11] x [2, 22] x [3, 33], away from the origin so that the
// cuts of the faces' large starting squares must stay exact: in the file
// the brush is where a x + b y + c z + d < 0.
std::string boxBrush(const char *top = "stone", const char *bottom = "stone")
{
  // The sides come in the order +x, -x, +y, -y, top, bottom. With the inside at a x + b y + c z +
  // d < 0, "1 0 0 -11" reads x < 11 and "-1 0 0 1" reads x > 1. The four walls are fixed to
  // "stone"; just the top and bottom materials can be chosen.
  return " {\n brushDef3\n {\n" + side("1 0 0 -11", "stone") + side("-1 0 0 1", "stone") +
         side("0 1 0 -22", "stone") + side("0 -1 0 2", "stone") + side("0 0 1 -33", top) +
         side("0 0 -1 3", bottom) + " }\n }\n";
}

// The bounds of boxBrush by axis; a corner's coordinate must be one value of the pair for its
// axis.
const float c_BoxLo[3] = {1, 2, 3}, c_BoxHi[3] = {11, 22, 33};

// The edges that no triangle runs back along: a closed mesh has none.
// Faces bring their own vertices, so edges are matched by position.
size_t openEdges(const TriangleMesh &m)
{
  // An edge from a to b adds one under (a, b) and takes one under (b, a), so two faces that run
  // along the same edge in opposite directions cancel to zero. The keys compare exactly: corners
  // that differ in the last bit are different corners, which is how a crack between two faces
  // shows up.
  std::map<std::pair<std::vector<float>, std::vector<float>>, int> runs;
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const TriangleMesh::t_Triangle &tri = m.triangleAt(t);
    for (int k = 0; k < 3; ++k) {
      const MeshTest::v3f &a = m.posAt(tri.data()[k]), &b = m.posAt(tri.data()[(k + 1) % 3]);
      const std::vector<float> pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z};
      ++runs[{pa, pb}];
      --runs[{pb, pa}];
    }
  }
  // An unmatched edge leaves +1 under one key and -1 under the reversed one, so it counts twice: a
  // lone triangle gives 6, not 3.
  size_t open = 0;
  for (const auto &r : runs) {
    open += r.second != 0;
  }
  return open;
}

std::string mapOf(const std::string &entityBody)
{
  // The body lands inside the one entity, after its classname, so it may begin with further key
  // lines such as "origin" before the brushes.
  return "Version 2\n// entity 0\n{\n\"classname\" \"worldspawn\"\n" + entityBody + "}\n";
}

// A brush of the given planes ("a b c d" each), all of material "s".
std::string brushOf(const std::vector<std::string> &planes)
{
  // Writes the same wrapper as boxBrush but takes any number of planes, and they need not enclose
  // a volume: one of the refusal cases passes a single plane.
  std::string s = " {\n brushDef3\n {\n";
  for (const std::string &p : planes) {
    s += side(p.c_str(), "s");
  }
  return s + " }\n }\n";
}

// The planes repeated `times` times, each round in the same order.
std::vector<std::string> repeated(const std::vector<std::string> &planes, int times)
{
  // Whole rounds follow one another, so the copies of a side lie planes.size() entries apart, 6
  // for the box, and are not neighbours in the file.
  std::vector<std::string> all;
  for (int k = 0; k < times; ++k) {
    all.insert(all.end(), planes.begin(), planes.end());
  }
  return all;
}

// The box [1, 11] x [2, 22] x [3, 33] of boxBrush, as planes.
const std::vector<std::string> c_BoxPlanes = {"1 0 0 -11", "-1 0 0 1",  "0 1 0 -22",
                                              "0 -1 0 2",  "0 0 1 -33", "0 0 -1 3"};

size_t distinctPositions(const TriangleMesh &m)
{
  // The set folds equal positions together: the 24 vertices of a box become 8 corners. Two values
  // a rounding apart stay separate and raise the count.
  std::set<std::vector<float>> corners;
  for (unsigned i = 0; i < m.numVertices(); ++i) {
    corners.insert({m.posAt(i).x, m.posAt(i).y, m.posAt(i).z});
  }
  return corners.size();
}

// A finished load: the mesh, owned here, and what was written to stderr meanwhile, which is where
// the tests find the loader's counts and warnings.
struct t_Loaded
{
  std::unique_ptr<TriangleMesh> mesh;
  std::string log;
};

// For texts that should load; a text that should end in a Fatal goes through failure() instead.
// The extension of the name selects the format.
t_Loaded loadText(const MeshTest::TempDir &dir, const std::string &name, const std::string &text)
{
  MeshTest::writeBytes(dir.file(name), text);
  // gtest allows one stderr capture at a time, so this must be paired with GetCapturedStderr
  // before the next capture starts.
  testing::internal::CaptureStderr();
  t_Loaded r;
  r.mesh.reset(loadTriangleMesh(dir.file(name).c_str()));
  r.log = testing::internal::GetCapturedStderr();
  return r;
}

std::string failure(const MeshTest::TempDir &dir, const std::string &name, const std::string &text)
{
  MeshTest::writeBytes(dir.file(name), text);
  testing::internal::CaptureStderr();
  // The lambda deletes the result, so a load that succeeds against expectation leaves no mesh
  // behind.
  const std::string msg = MeshTest::fatalMessage([&] { delete loadTriangleMesh(dir.file(name).c_str()); });
  // Ends the capture and drops its text; the callers look at the message alone.
  testing::internal::GetCapturedStderr();
  return msg;
}

// A proc area model of one surface: the unit square, two triangles.
std::string procArea(const std::string &name, const std::string &extraSurface = "", int surfaces = 1)
{
  // The caller keeps `surfaces` in step with extraSurface, whose own surfaces are numbered from 1.
  // A vertex is eight numbers: position, two texture coordinates, normal. The indices 0 1 2 0 2 3
  // split the square along the diagonal from corner 0 to corner 2.
  return "model { /* name = */ \"" + name + "\" /* numSurfaces = */ " + std::to_string(surfaces) +
         "\n/* surface 0 */ { \"textures/base/floor\" /* numVerts = */ 4 /* numIndexes = */ 6\n"
         "( 0 0 0 0 0 0 0 1 ) ( 1 0 0 1 0 0 0 1 ) ( 1 1 0 1 1 0 0 1 ) ( 0 1 0 0 1 0 0 1 )\n0 1 2 0 2 3\n}\n" +
         extraSurface + "}\n";
}

} // namespace

TEST(MapFormat, AOneBoxMapGivesTwentyFourVerticesAndTheBoxVolume)
{
  MeshTest::TempDir dir;
  t_Loaded r = loadText(dir, "box.map", mapOf(boxBrush("sky")));
  // Six faces with four corners of their own give 24 vertices, and two triangles on each give 12.
  // Just the top is "sky", so the other five faces put 10 triangles into surface 1.
  EXPECT_EQ(r.mesh->numVertices(), 24u);
  EXPECT_EQ(r.mesh->numTriangles(), 12u);
  ASSERT_EQ(r.mesh->numSurfaces(), 2u); // sky, stone in byte order
  EXPECT_EQ(r.mesh->surfaceAt(0).textureName, "sky");
  EXPECT_EQ(r.mesh->surfaceNumTriangles(1), 10u);
  for (const char *line : {"       -> 1 entities\n", "       -> 1 brushes\n", "       -> 0 portals\n",
                           "       -> 0 patches\n"}) {
    // The arrow in front and the newline behind keep "1 brushes" from matching inside a line such
    // as "11 brushes".
    EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
  }
  // (11 - 1) * (22 - 2) * (33 - 3) = 6000.
  EXPECT_NEAR(MeshTest::signedVolume(*r.mesh), 6000.0, 1e-3);
  // Every vertex is a corner of the box within 1e-4 mm, and the faces meet
  // edge to edge.
  for (unsigned i = 0; i < r.mesh->numVertices(); ++i) {
    for (int k = 0; k < 3; ++k) {
      const float x = r.mesh->posAt(i).data()[k];
      EXPECT_LE(std::min(std::fabs(x - c_BoxLo[k]), std::fabs(x - c_BoxHi[k])), 1e-4f) << "vertex " << i;
    }
  }
  // Being within the tolerance above is not enough here: edges are matched by exact value, so
  // neighbouring faces must arrive at identical coordinates for a shared corner.
  EXPECT_EQ(openEdges(*r.mesh), 0u);
}

TEST(MapFormat, HiddenFacesOriginsPatchesAndUnknownPrimitives)
{
  MeshTest::TempDir dir;
  // A flat patch of 3 x 3 control points with x and y running from 0 to 2. A point is x y z
  // followed by two texture coordinates.
  const std::string patch = " {\n patchDef2\n {\n \"textures/p\"\n ( 3 3 0 0 0 )\n(\n"
                            "( ( 0 0 0 0 0 ) ( 0 1 0 0 0 ) ( 0 2 0 0 0 ) )\n"
                            "( ( 1 0 0 0 0 ) ( 1 1 0 0 0 ) ( 1 2 0 0 0 ) )\n"
                            "( ( 2 0 0 0 0 ) ( 2 1 0 0 0 ) ( 2 2 0 0 0 ) )\n)\n }\n }\n";
  t_Loaded r = loadText(dir, "m.map",
                        mapOf("\"origin\" \"10 0 0\"\n" + boxBrush("common/nodraw", "textures/visportal") +
                              patch + " {\n meshDef\n }\n"));
  // The nodraw top and the visportal bottom give no faces, so the four walls bring 4 * 4 = 16
  // vertices and 4 * 2 = 8 triangles. The patch's 16 and 18 are the numbers of a 4 x 4 grid of
  // points with two triangles in each of its 3 x 3 cells.
  EXPECT_EQ(r.mesh->numVertices(), 16u + 16u);
  EXPECT_EQ(r.mesh->numTriangles(), 8u + 18u);
  ASSERT_EQ(r.mesh->numSurfaces(), 1u);
  EXPECT_EQ(r.mesh->surfaceNumTriangles(0), 8u); // patch triangles in no surface
  EXPECT_NE(r.log.find("       -> 1 portals\n"), std::string::npos);
  // An unknown primitive is reported and passed over; it does not end the load.
  EXPECT_NE(r.log.find("       -> unknown primitive meshDef\n"), std::string::npos);
  // Moved by 10, the box spans x from 11 to 21, so vertex 0 lies 5 away from the middle at 16,
  // whichever side it is on.
  EXPECT_NEAR(r.mesh->posAt(0).x, 16.0f, 5.0f + 1e-4f); // the box moved by +10 in x
  // The brush's 16 vertices come first, so the patch starts at index 16.
  EXPECT_EQ(r.mesh->posAt(16), MeshTest::v3f(0, 0, 0)); // patches are not moved
}

TEST(MapFormat, AnOpenBrushIsSkippedWithAWarning)
{
  MeshTest::TempDir dir;
  // The two sides say x < 2 and x > 0, a slab without bounds in y and z.
  const std::string open =
      " {\n brushDef3\n {\n" + side("1 0 0 -2", "s") + side("-1 0 0 0", "s") + " }\n }\n";
  t_Loaded r = loadText(dir, "m.map", mapOf(open + boxBrush()));
  // The open brush comes first in the map, hence number 0. It still counts among the 2 brushes,
  // but the 12 triangles are those of the box alone.
  EXPECT_NE(r.log.find("       -> warning: brush 0 not closed.\n"), std::string::npos);
  EXPECT_NE(r.log.find("       -> 2 brushes\n"), std::string::npos);
  EXPECT_EQ(r.mesh->numTriangles(), 12u);
}

// One brush and what its mesh must measure. The check for open edges runs on all cases; the others
// can be switched off with a zero.
struct t_ClosedBrush
{
  // Becomes the suffix of the test's name, so gtest needs it to be unique and made of letters,
  // digits and underscores.
  const char *name;
  std::vector<std::string> planes;
  size_t corners;                 // distinct positions; 0: not counted
  size_t faces;                   // each brings its own vertices; 0: not counted
  double volume, volumeTolerance; // tolerance 0: not measured
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// t_ClosedBrush. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const t_ClosedBrush &c, std::ostream *os)
{
  *os << c.name;
}

// Carries no state; it ties the TEST_P body to the cases listed in INSTANTIATE_TEST_SUITE_P.
class ClosedBrush : public testing::TestWithParam<t_ClosedBrush>
{
};

// Faces that meet share their corners, wherever the brush lies and however
// often its sides repeat: every edge runs back along another face, and the
// corners are the solid's own.
TEST_P(ClosedBrush, FacesMeetInSharedCorners)
{
  MeshTest::TempDir dir;
  t_Loaded r = loadText(dir, "m.map", mapOf(brushOf(GetParam().planes)));
  EXPECT_EQ(openEdges(*r.mesh), 0u);
  if (GetParam().corners > 0) {
    EXPECT_EQ(distinctPositions(*r.mesh), GetParam().corners);
  }
  // For the box this is 24 = 12 + 2 * 6. A repeated side that produced a second face of m corners
  // would add m vertices but m - 2 triangles, and the sum would be off by 2.
  if (GetParam().faces > 0) {
    // A fan of m - 2 triangles over each face's m vertices.
    EXPECT_EQ(r.mesh->numVertices(), r.mesh->numTriangles() + 2 * GetParam().faces);
  }
  if (GetParam().volumeTolerance > 0.0) {
    EXPECT_NEAR(MeshTest::signedVolume(*r.mesh), GetParam().volume, GetParam().volumeTolerance);
  }
}

namespace {

// Planes tangent to the sphere of radius 50 about (200, -300, 100), at
// evenly spread (Fibonacci) directions: a brush of that many faces.
std::vector<std::string> tangentPlanes(int n)
{
  std::vector<std::string> planes;
  for (int i = 0; i < n; ++i) {
    // The heights are the middles of n equal slices between 1 and -1; for n = 2000 the first is
    // 0.9995. The poles themselves are not reached, so r stays above zero.
    const double z = 1.0 - (2.0 * i + 1.0) / n, r = std::sqrt(1.0 - z * z);
    // Turning by the golden angle, about 137.5 degrees, from one plane to the next keeps the
    // directions from lining up in columns.
    const double a = i * M_PI * (3.0 - std::sqrt(5.0));
    const double nx = r * std::cos(a), ny = r * std::sin(a), nz = z;
    char b[128];
    // For a unit normal n and centre c, the offset -(n . c) - 50 makes the inside n . (p - c) <
    // 50. A normal of (0, 0, 1) would give -150, that is z < 150, the top of the sphere. Writing
    // seven significant digits rounds the planes slightly.
    snprintf(b, sizeof(b), "%.7g %.7g %.7g %.7g", nx, ny, nz, -(nx * 200 - ny * 300 + nz * 100) - 50);
    planes.push_back(b);
  }
  return planes;
}

} // namespace

// The wedge is half a 10 x 10 square in section and 10 long, so 500; moving it by 100 in x and z
// turns the slanted side's offset into -(7.07107 + 0.707107 * 200) = -148.492. Repeated and scaled
// sides must give the plain box again: "2 0 0 -22" is still x < 11. The pyramid has a base of 100
// and a height of 10, so 1000 / 3. Tangent planes enclose their sphere, so that solid is a little
// larger than the sphere, within the 1 percent allowed.
INSTANTIATE_TEST_SUITE_P(
    Brushes, ClosedBrush,
    testing::Values(
        t_ClosedBrush{"box_off_the_origin", c_BoxPlanes, 8, 6, 6000.0, 1e-3},
        // x >= 0, 0 <= y <= 10, z >= 0, x + z <= 10: corners on the planes
        // x = 0 and z = 0, where a float is much finer than elsewhere.
        t_ClosedBrush{"wedge_on_z0",
                      {"-1 0 0 0", "0 -1 0 0", "0 1 0 -10", "0 0 -1 0", "0.707107 0 0.707107 -7.07107"},
                      6,
                      5,
                      500.0,
                      0.01},
        t_ClosedBrush{"wedge_off_the_origin",
                      {"-1 0 0 100", "0 -1 0 0", "0 1 0 -10", "0 0 -1 100", "0.707107 0 0.707107 -148.492"},
                      6,
                      5,
                      500.0,
                      1.0},
        t_ClosedBrush{"box_sides_repeated_500_times", repeated(c_BoxPlanes, 500), 8, 6, 6000.0, 1e-3},
        // Either exponent letter: the numbers the file writes.
        t_ClosedBrush{
            "box_with_exponents",
            {"1E0 0 0 -1.1E1", "-1 0 0 1", "0 1 0 -2.2e+1", "0 -1 0 2", "0 0 1 -3.3E+01", "0 0 -1 3"},
            8,
            6,
            6000.0,
            1e-3},
        // The same planes with their normals scaled: the same sides.
        t_ClosedBrush{"box_sides_scaled",
                      {"1 0 0 -11", "-1 0 0 1", "0 1 0 -22", "0 -1 0 2", "0 0 1 -33", "0 0 -1 3", "2 0 0 -22",
                       "0 -4 0 8", "0 0 0.5 -16.5"},
                      8,
                      6,
                      6000.0,
                      1e-3},
        // Four sides through the apex (0, 0, 10) of a pyramid over
        // [-5, 5]^2: they meet there within their rounding.
        t_ClosedBrush{"pyramid_of_rounded_planes",
                      {"0 0 -1 0", "0.894427 0 0.447214 -4.47214", "-0.894427 0 0.447214 -4.47214",
                       "0 0.894427 0.447214 -4.47214", "0 -0.894427 0.447214 -4.47214"},
                      5,
                      5,
                      1000.0 / 3.0,
                      0.05},
        // Two sides a rounding apart, 68 m from the origin: faces cut one by
        // one disagree on where they meet there.
        t_ClosedBrush{"near_repeat_far_from_the_origin",
                      {"0.939941585 0.0040279543 -0.341311604 63649.9648",
                       "0.384059101 0.801375389 -0.458580524 25967.8027",
                       "0.0319303572 0.455081016 -0.889877379 2097.20532",
                       "0.637841344 -0.412713528 0.650250673 43170.4375",
                       "-0.774615288 0.501771271 -0.384963274 -52577.7734",
                       "0.0319304429 0.455081046 -0.889877319 2097.21118",
                       "0.607224226 -0.703781605 0.368741423 41094.793"},
                      10,
                      7,
                      0.0,
                      0.0},
        t_ClosedBrush{"two_thousand_tangent_planes", tangentPlanes(2000), 0, 0, 4.0 / 3.0 * M_PI * 125000.0,
                      0.01 * 4.0 / 3.0 * M_PI * 125000.0}),
    [](const testing::TestParamInfo<t_ClosedBrush> &info) { return std::string(info.param.name); });

TEST(MapFormat, ALoadThatItsCallerStopsEndsWithAFatalNamingTheFile)
{
  MeshTest::TempDir dir;
  const std::string path = dir.file("m.map");
  // 1000 rounds of 6 sides make the load long enough for several calls of the callback, while the
  // solid remains the plain box of 12 triangles.
  MeshTest::writeBytes(path, mapOf(brushOf(repeated(c_BoxPlanes, 1000))));
  // Shared by both loads and not reset between them, so the second goes on counting where the
  // first left off.
  int asked = 0;
  testing::internal::CaptureStderr();
  // The count goes up from 0, so ++asked < 0 is false and this load is asked but runs to its end.
  // The second callback answers true once the count has passed 3, and that answer ends its load
  // with a Fatal.
  std::unique_ptr<TriangleMesh> loaded(loadTriangleMesh(path.c_str(), [&asked] { return ++asked < 0; }));
  const std::string msg = MeshTest::fatalMessage(
      [&] { delete loadTriangleMesh(path.c_str(), [&asked] { return ++asked > 3; }); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded->numTriangles(), 12u);
  EXPECT_GT(asked, 3); // 6000 sides are asked about every 1024
  EXPECT_NE(msg.find("[MeshFormat_map::load] - loading file '" + path + "' stopped"), std::string::npos)
      << msg;
}

TEST(ProcFormat, AnAreaOfFourVerticesGivesTwoTrianglesMovedByTheMapOrigin)
{
  MeshTest::TempDir dir;
  // Lies beside level.proc under the same base name and must be there before the load: its entity
  // gives the model "_area0" the origin by which the area's vertices are moved.
  MeshTest::writeBytes(dir.file("level.map"),
                       "Version 2\n{\n\"model\" \"_area0\"\n\"origin\" \"10 0 0\"\n}\n");
  // Surfaces 1 and 2 of the area, after the one that procArea writes: a decal with one vertex and
  // no indices, then a single triangle whose indices start again at 0.
  const std::string second =
      "/* surface 1 */ { \"textures/decals/blood\" /* numVerts = */ 1 /* numIndexes = */ 0\n"
      "( 0 0 0 0 0 0 0 1 )\n}\n/* surface 2 */ { \"wall\" /* numVerts = */ 3 /* numIndexes = */ 3\n( 5 0 0 0 "
      "0 0 0 1 ) "
      "( 6 0 0 1 0 0 0 1 ) ( 6 1 0 1 1 0 0 1 )\n0 1 2\n}\n";
  const std::string text =
      "mapProcFile003\n" + procArea("_area0", second, 3) +
      "model { /* name = */ \"other\" /* numSurfaces = */ 1 }\n"
      "interAreaPortals { /* numAreas = */ 2 /* numIAP = */ 1\n"
      "/* interAreaPortal format is: numPoints positiveSideArea negativeSideArea ( point) ... */\n"
      "/* iap 0 */ 3 1 0 ( 0 0 0 ) ( 1 0 0 ) ( 1 1 0 )\n}\n";
  // A cast to a reference throws std::bad_cast if the plugin is of another type, where a cast to a
  // pointer would give null.
  const MeshFormat_proc &proc = dynamic_cast<const MeshFormat_proc &>(
      *TriangleMeshFormatManager::getUniqueInstance()->getPlugin("proc"));
  // The plugin object is shared and keeps the areas of earlier loads, so the test counts from the
  // size it finds here and not from 0. The area's number in the log follows the same count.
  const size_t areasBefore = proc.m_Areas.size();
  t_Loaded r = loadText(dir, "level.proc", text);
  // Four vertices and three, without the decal's one. The wall's indices 0 1 2 therefore become 4
  // 5 6 in the mesh.
  EXPECT_EQ(r.mesh->numVertices(), 7u);
  EXPECT_EQ(r.mesh->numTriangles(), 3u);
  ASSERT_EQ(r.mesh->numSurfaces(), 3u);
  EXPECT_EQ(r.mesh->surfaceNumTriangles(1), 0u); // the decal keeps its place
  EXPECT_EQ(r.mesh->triangleAt(2), TriangleMesh::t_Triangle(4, 5, 6));
  EXPECT_EQ(r.mesh->posAt(0), MeshTest::v3f(10, 0, 0));
  EXPECT_NE(r.log.find("model " + std::to_string(areasBefore) + ": _area0\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("       -> 3 surfaces\n       -> 7 vertices\n       -> 3 triangles\n"),
            std::string::npos);
  ASSERT_EQ(proc.m_Portals.size(), 1u);
  EXPECT_EQ(proc.m_Portals[0].size(), 3u);
  // Just "_area0" is added; the model "other" does not count as an area.
  EXPECT_EQ(proc.m_Areas.size(), areasBefore + 1);
}

// A file that must be refused, and a piece of the message expected for it.
struct t_LevelRefusal
{
  const char *name;
  // The extension sends the case to the map or to the proc loader.
  const char *fileName;
  std::string text;
  const char *cause;
};

void PrintTo(const t_LevelRefusal &c, std::ostream *os)
{
  *os << c.name;
}

class LevelRefusal : public testing::TestWithParam<t_LevelRefusal>
{
};

TEST_P(LevelRefusal, NamesTheFileAndTheCause)
{
  MeshTest::TempDir dir;
  const std::string msg = failure(dir, GetParam().fileName, GetParam().text);
  // Cause and path are looked for separately, so a case can state its cause without knowing the
  // temporary directory.
  EXPECT_NE(msg.find(GetParam().cause), std::string::npos) << msg;
  EXPECT_NE(msg.find(dir.file(GetParam().fileName)), std::string::npos) << msg;
}

namespace {

// A prism of `n` sides: its two caps are n-gons.
std::string prism(int n)
{
  // The caps, z < 1 and z > 0, come first, then n walls at distance 1 from the z axis.
  std::string s = " {\n brushDef3\n {\n" + side("0 0 1 -1", "s") + side("0 0 -1 0", "s");
  for (int i = 0; i < n; ++i) {
    // For n = 60 and i = 15 this is a quarter turn, and the wall reads y < 1.
    const double a = 2 * M_PI * i / n;
    s += side((std::to_string(cos(a)) + " " + std::to_string(sin(a)) + " 0 -1").c_str(), "s");
  }
  return s + " }\n }\n";
}

// The one-box map cut just before `marker` (or after it, with `after`).
std::string boxMapCut(const std::string &marker, bool after = false)
{
  // The cut is made at the first match, and the marker has to occur in the text. The marker of
  // CutBeforeTheBrushEnds matches at the brace that closes the list of sides; the shorter one of
  // CutBeforeThePrimitiveEnds matches one line later, so the two texts end at different depths.
  const std::string text = mapOf(boxBrush());
  const size_t at = text.find(marker);
  return text.substr(0, at + (after ? marker.size() : 0));
}

std::string procSurface(const std::string &counts, const std::string &indices)
{
  return "model { /* name = */ \"_area0\" /* numSurfaces = */ 1\n/* surface 0 */ { \"t\" /* counts */ " +
         counts + "\n( 0 0 0 0 0 0 0 1 ) ( 1 0 0 1 0 0 0 1 ) ( 1 1 0 1 1 0 0 1 )\n" + indices + "\n}\n}\n";
}

} // namespace

// A 60-sided cap exceeds the limit of 48 points, 1e39 lies beyond the largest float, about 3.4e38,
// and a key of 1500 letters exceeds the token limit. In SurfaceOutOfOrder the 5 stands inside a
// block comment, so the loader has to read surface numbers from those comments and cannot simply
// skip them. EndsInsideSurface keeps 120 characters, which end within the second of the three
// vertices.
INSTANTIATE_TEST_SUITE_P(
    Files, LevelRefusal,
    testing::Values(
        t_LevelRefusal{"BrushSideGarbage", "m.map", mapOf(" {\n brushDef3\n {\n x\n }\n }\n"),
                       "MeshFormat_map::load - error in file"},
        t_LevelRefusal{"FaceOfMoreThan48Points", "m.map", mapOf(prism(60)),
                       "a polygon of more than 48 vertices"},
        t_LevelRefusal{"CutInsideABrushSide", "m.map", boxMapCut("0 1 0 -22", true), "ends inside brush 0"},
        t_LevelRefusal{"CutBeforeTheBrushEnds", "m.map", boxMapCut(" }\n }\n}"), "ends inside brush 0"},
        t_LevelRefusal{"CutBeforeThePrimitiveEnds", "m.map", boxMapCut(" }\n}"), "ends inside brush 0"},
        t_LevelRefusal{"CutBeforeTheBrushBody", "m.map", boxMapCut(" {\n  ( 1"), "ends inside brush 0"},
        t_LevelRefusal{"NanPlane", "m.map", mapOf(brushOf({"1 0 0 -11", "nan 0 0 1", "0 1 0 -22"})),
                       "side 1 of brush 0: plane value 'nan' is not a finite number"},
        t_LevelRefusal{"NegativeNanPlaneOffset", "m.map", mapOf(brushOf({"1 0 0 -nan"})),
                       "side 0 of brush 0: plane value '-nan' is not a finite number"},
        t_LevelRefusal{"PlaneBeyondTheFloatRange", "m.map", mapOf(brushOf({"1 0 0 -11", "1e39 0 0 1"})),
                       "plane value '1e39' is not a finite number"},
        t_LevelRefusal{"PatchLargerThanTheFile", "m.map",
                       mapOf(" {\n patchDef2\n {\n \"t\"\n ( 99999 99999 0 0 0 )\n"),
                       "a patch of 99999 x 99999 points cannot be held"},
        t_LevelRefusal{"PatchCutShort", "m.map",
                       mapOf(" {\n patchDef2\n {\n \"t\"\n ( 3 3 0 0 0 )\n(\n( ( 0 0 0 ) "),
                       "ends inside a patch"},
        t_LevelRefusal{"LongKey", "m.map", mapOf("\"" + std::string(1500, 'k') + "\" \"v\"\n"),
                       "token of 1024 characters or more"},
        t_LevelRefusal{"NoBrush", "m.map", mapOf(""), "holds no triangle"},
        t_LevelRefusal{"IndexBeyondSurface", "l.proc", procSurface("3 /**/ 3", "0 1 3"),
                       "uses vertex 3, outside 0..2"},
        t_LevelRefusal{"NegativeIndex", "l.proc", procSurface("3 /**/ 3", "0 -1 2"), "uses vertex -1"},
        t_LevelRefusal{"IndicesNotInThrees", "l.proc", procSurface("3 /**/ 4", "0 1 2 0"),
                       "4 indices, not a multiple of 3"},
        t_LevelRefusal{"HugeVertexCount", "l.proc", procSurface("2000000000 /**/ 3", "0 1 2"),
                       "vertex count 2000000000 cannot be held"},
        t_LevelRefusal{
            "SurfaceOutOfOrder", "l.proc",
            "model { /* n */ \"_area0\" /* s */ 1\n/* surface 5 */ { \"t\" 3 3 ( 0 0 0 0 0 0 0 1 )\n}\n}\n",
            "surface 0 is numbered 5"},
        t_LevelRefusal{"EndsInsideSurface", "l.proc", procSurface("3 /**/ 3", "0 1 2").substr(0, 120),
                       "ends inside surface 0"},
        t_LevelRefusal{"NoArea", "l.proc", "mapProcFile003\n", "holds no triangle"}));

TEST(LevelFormats, SavingIsRefused)
{
  // An ordinary mesh, so the refusal can come from the format alone. The whole message is compared
  // here, not a part of it.
  std::unique_ptr<TriangleMesh> cube(MeshTest::indexedCube());
  EXPECT_EQ(MeshTest::fatalMessage([&] { saveTriangleMesh("x.map", cube.get()); }),
            "MeshFormat_map::save - Sorry, cannot save in map format: x.map");
  EXPECT_EQ(MeshTest::fatalMessage([&] { saveTriangleMesh("x.proc", cube.get()); }),
            "MeshFormat_proc::save - Sorry, cannot save in proc format: x.proc");
}
