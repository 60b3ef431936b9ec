/*
 * Checks the STL readers, binary and ASCII, and the binary writer, using facet lists that the test
 * helpers turn into file bytes. Most loads go through load, which returns the typed mesh, or
 * stlLoadError, which returns the refusal. The central check is expectMatchesFacets: a loaded mesh
 * keeps three vertices of its own for each facet, with a normal computed from the corners. Neither
 * load helper captures stderr, so a test that wants the log, or wants it quiet, must open and
 * close the capture itself.
 */
#include "LibOrn/Mesh/MeshFormat_stl.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;
using MeshTest::t_Facet;
using MeshTest::v3f;

namespace {

typedef MeshFormat_stl::t_Mesh StlMesh;

// The caller owns the result. A mesh of another type gives a recorded failure and null.
StlMesh *load(const std::string &path)
{
  TriangleMesh *m = loadTriangleMesh(path.c_str());
  StlMesh *s = dynamic_cast<StlMesh *>(m);
  EXPECT_NE(s, nullptr);
  return s;
}

// Returns the full message with its caller notes, or "<no error>" if the file loads, in which case
// the mesh is deleted at once.
std::string stlLoadError(const std::string &path)
{
  return MeshTest::fatalMessage([&] { delete loadTriangleMesh(path.c_str()); });
}

// First line of a message (the caller notes follow it).
std::string firstLine(const std::string &msg)
{
  return msg.substr(0, msg.find('\n'));
}

// The name appears only in failure output, to tell which shape a loop was at.
struct t_Shape
{
  const char *name;
  std::vector<t_Facet> facets;
};

// The box with a hole is here because a surface that is not closed must load and save like the
// others.
std::vector<t_Shape> shapes()
{
  return {{"cube", MeshTest::cubeFacets()},
          {"sphere", MeshTest::sphereFacets(8, 12)},
          {"open box (hole)", MeshTest::cubeFacets(false)}};
}

// Vertices are not merged: facet k uses 3k, 3k + 1 and 3k + 2, so a cube of 12 facets has 36
// vertices and its facet 2 uses 6, 7 and 8. The comparisons are exact, so coordinates must survive
// the file format without rounding. A failed ASSERT leaves only this function, and the calling
// test goes on.
void expectMatchesFacets(const StlMesh &m, const std::vector<t_Facet> &facets, const char *name)
{
  // The sizes come first because the loop below uses the triangle number as an index into facets.
  ASSERT_EQ(m.numTriangles(), facets.size()) << name;
  ASSERT_EQ(m.numVertices(), 3 * facets.size()) << name;
  EXPECT_EQ(m.numSurfaces(), 0u) << name;
  ASSERT_FALSE(m.mvf().isNull());
  EXPECT_TRUE(m.mvf()->hasAttr(MVF::Float, MVF::Normal, 3));
  for (unsigned k = 0; k < m.numTriangles(); ++k) {
    EXPECT_EQ(m.triangleAt(k), TriangleMesh::t_Triangle(3 * k, 3 * k + 1, 3 * k + 2)) << name;
    // Computed from the corners and not taken from the facet's stored normal, which the loader
    // ignores.
    const v3f n = facetNormal(facets[k].c[0], facets[k].c[1], facets[k].c[2]);
    for (unsigned j = 0; j < 3; ++j) {
      EXPECT_EQ(m.vertexAt(3 * k + j).pos, facets[k].c[j]) << name << " facet " << k;
      EXPECT_EQ(m.vertexAt(3 * k + j).nrm, n) << name << " facet " << k;
    }
  }
}

} // namespace

TEST(Stl, RealMeshesLoadBinaryAndAscii)
{
  MeshTest::TempDir dir;
  for (const t_Shape &s : shapes()) {
    MeshTest::writeBytes(dir.file("b.stl"), MeshTest::binaryStl(s.facets));
    MeshTest::writeBytes(dir.file("a.stl"), MeshTest::asciiStl(s.facets));
    // One capture spans both loads, and the log shows that each reader ran: the binary one prints
    // the facet count, the ASCII one the name of the solid.
    testing::internal::CaptureStderr();
    std::unique_ptr<StlMesh> b(load(dir.file("b.stl")));
    std::unique_ptr<StlMesh> a(load(dir.file("a.stl")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[stl] number of triangles: " + std::to_string(s.facets.size()) + "\n[stl done]\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[stl] loading mesh 'part', file '" + dir.file("a.stl") + "'\n"), std::string::npos)
        << log;
    expectMatchesFacets(*b, s.facets, s.name);
    expectMatchesFacets(*a, s.facets, s.name);
  }
  // The cube's recomputed normals are its outward face normals.
  MeshTest::writeBytes(dir.file("c.stl"), MeshTest::binaryStl(MeshTest::cubeFacets()));
  testing::internal::CaptureStderr();
  std::unique_ptr<StlMesh> c(load(dir.file("c.stl")));
  testing::internal::GetCapturedStderr();
  const auto facets = MeshTest::cubeFacets();
  // One corner per facet is enough here, as expectMatchesFacets has already compared all three
  // corners of the same cube.
  for (unsigned k = 0; k < c->numTriangles(); ++k) {
    EXPECT_EQ(c->vertexAt(3 * k).nrm, facets[k].normal) << k;
  }
}

// Golden layout: "LibOrn_STL_1.0" + zeros to 80 bytes, the count, then per
// facet normal, corners and a zero attribute word: 84 + 50 N bytes.  For the
// cube (unit normals) the saved file equals the hand-built one byte for byte.
TEST(Stl, SaveWritesTheBinaryLayoutAndResavesIdentically)
{
  MeshTest::TempDir dir;
  // Each shape goes from ASCII to mesh, to out.stl, to a second mesh, to out2.stl. Equal bytes in
  // both outputs show that loading and saving again changes nothing, normals included.
  for (const t_Shape &s : shapes()) {
    MeshTest::writeBytes(dir.file("in.stl"), MeshTest::asciiStl(s.facets));
    testing::internal::CaptureStderr();
    std::unique_ptr<StlMesh> m(load(dir.file("in.stl")));
    saveTriangleMesh(dir.file("out.stl").c_str(), m.get());
    std::unique_ptr<StlMesh> again(load(dir.file("out.stl")));
    saveTriangleMesh(dir.file("out2.stl").c_str(), again.get());
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string bytes = MeshTest::readBytes(dir.file("out.stl"));
    ASSERT_EQ(bytes.size(), 84 + 50 * s.facets.size()) << s.name;
    // The name has 14 characters, so 66 zeros fill the 80-byte header.
    EXPECT_EQ(bytes.substr(0, 80), std::string("LibOrn_STL_1.0") + std::string(66, '\0')) << s.name;
    EXPECT_NE(log.find("[stl] number of triangles"), std::string::npos) << "re-load took the binary reader";
    EXPECT_EQ(MeshTest::readBytes(dir.file("out2.stl")), bytes) << s.name;
    expectMatchesFacets(*again, s.facets, s.name);
  }
  MeshTest::writeBytes(dir.file("cube.stl"), MeshTest::binaryStl(MeshTest::cubeFacets()));
  testing::internal::CaptureStderr();
  std::unique_ptr<StlMesh> cube(load(dir.file("cube.stl")));
  testing::internal::GetCapturedStderr();
  saveTriangleMesh(dir.file("cube-out.stl").c_str(), cube.get());
  // The expected file is built with the writer's own header text, since the header of the loaded
  // file is not carried over.
  EXPECT_EQ(MeshTest::readBytes(dir.file("cube-out.stl")),
            MeshTest::binaryStl(MeshTest::cubeFacets(), "LibOrn_STL_1.0"));
}

// Golden file: the 80-byte "LibOrn_STL_1.0" header, count 1, the facet's own
// normal (0, 0, 1) for a position-only record, the corners and a zero word.
TEST(Stl, GoldenOneFacet)
{
  std::unique_ptr<TriangleMesh_generic<t_VertexData>> m(MeshTest::positionMesh(
      {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 1, 0)}, {LibOrn::Math::Tuple<unsigned, 3>(0u, 1u, 2u)}));
  MeshTest::TempDir dir;
  saveTriangleMesh(dir.file("one.stl").c_str(), m.get());
  EXPECT_EQ(MeshTest::readBytes(dir.file("one.stl")),
            MeshTest::readBytes(MeshTest::fixture("golden_one_facet.stl")));
}

TEST(Stl, PositionOnlyMeshesGetTheirFacetNormals)
{
  // A scene mesh holds 12-byte records: the writer must not read a normal
  // after the position, it writes the facet's own normal.
  std::unique_ptr<TriangleMesh_generic<t_VertexData>> cube(MeshTest::indexedCube());
  MeshTest::TempDir dir;
  saveTriangleMesh(dir.file("scene.stl").c_str(), cube.get());
  const std::string bytes = MeshTest::readBytes(dir.file("scene.stl"));
  ASSERT_EQ(bytes.size(), 84u + 50u * 12u);
  const auto facets = MeshTest::cubeFacets();
  // The normal of facet k starts at byte 84 + 50k, for example 234 for facet 3. This relies on the
  // indexed cube listing its triangles in the same order as cubeFacets.
  for (unsigned k = 0; k < 12; ++k) {
    v3f n;
    // Copied because these offsets are not all multiples of four: facet 1 starts at 134.
    memcpy(n.data(), bytes.data() + 84 + 50 * k, 12);
    EXPECT_EQ(n, facets[k].normal) << k;
  }
}

TEST(Stl, SizeAloneChoosesTheReader)
{
  MeshTest::TempDir dir;
  const auto cube = MeshTest::cubeFacets();
  // Binary with a header that begins with "solid" is still binary.
  MeshTest::writeBytes(dir.file("solid.stl"), MeshTest::binaryStl(cube, "solid cube"));
  testing::internal::CaptureStderr();
  std::unique_ptr<StlMesh> m(load(dir.file("solid.stl")));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->numTriangles(), 12u);

  struct t_Case
  {
    const char *name;
    std::string bytes;
  };
  // Both are shorter than the 84 bytes of header and count, so there is no facet count to read and
  // the ASCII reader is the one that refuses them.
  const t_Case cases[] = {
      {"empty", ""},
      {"shorter than a header", std::string(40, 'a')},
  };
  for (const t_Case &c : cases) {
    MeshTest::writeBytes(dir.file("t.stl"), c.bytes);
    EXPECT_EQ(firstLine(stlLoadError(dir.file("t.stl"))),
              "[MeshFormat_stl::loadASCII] - file '" + dir.file("t.stl") + "' is not an ascii STL")
        << c.name;
  }
}

// A binary file cut short or padded is reported as the binary file it is,
// its facet count against its size, not as a file that is no ASCII STL.
TEST(Stl, ABinaryFileOfTheWrongSizeNamesItsCountAndSize)
{
  MeshTest::TempDir dir;
  const std::string cube = MeshTest::binaryStl(MeshTest::cubeFacets());
  struct t_Case
  {
    const char *name;
    std::string bytes;
    const char *message;
  };
  // The whole cube has 84 + 50 * 12 = 684 bytes. One more gives 685, and 20 fewer gives 664, which
  // cuts into the last 50-byte facet. With 84 bytes the count is still readable but no facet
  // follows.
  const t_Case cases[] = {
      {"trailing byte", cube + "x", "facet count 12 does not match the file size 685"},
      {"cut inside the last facet", cube.substr(0, cube.size() - 20),
       "facet count 12 does not match the file size 664"},
      {"header only, one facet declared", cube.substr(0, 84),
       "facet count 12 does not match the file size 84"},
  };
  for (const t_Case &c : cases) {
    MeshTest::writeBytes(dir.file("t.stl"), c.bytes);
    EXPECT_EQ(firstLine(stlLoadError(dir.file("t.stl"))), "[MeshFormat_stl::loadBinary] - " +
                                                              std::string(c.message) + " (file '" +
                                                              dir.file("t.stl") + "')")
        << c.name;
  }
}

TEST(Stl, LoadedNormalsIgnoreTheFile)
{
  std::vector<t_Facet> f = {
      {v3f(0, 0, -1), {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 1, 0)}}, // stored normal points the wrong way
      {v3f(0, 0, 1), {v3f(0, 0, 0), v3f(0, 0, 0), v3f(0, 1, 0)}},  // two equal corners
      {v3f(0, 0, 1), {v3f(1, 0, 0), v3f(0, 1, 0), v3f(0, 0, 0)}},  // shares corner positions with the first
  };
  MeshTest::TempDir dir;
  MeshTest::writeBytes(dir.file("n.stl"), MeshTest::binaryStl(f));
  testing::internal::CaptureStderr();
  std::unique_ptr<StlMesh> m(load(dir.file("n.stl")));
  testing::internal::GetCapturedStderr();
  // The corners give (1, 0, 0) x (0, 1, 0) = (0, 0, 1), against the stored (0, 0, -1).
  EXPECT_EQ(m->vertexAt(0).nrm, v3f(0, 0, 1));
  // Vertex 3 is the first corner of the second facet. Two equal corners span no area, so its
  // normal is zero, and the facet is kept.
  EXPECT_EQ(m->vertexAt(3).nrm, v3f(0.0f));
  // Three facets give nine vertices even though the third repeats the corner positions of the
  // first.
  EXPECT_EQ(m->numVertices(), 9u);
}

TEST(Stl, AsciiGrammar)
{
  // Must not end in a line feed. The file may stop right after "endfacet", but with a line end
  // there the reader looks for another facet and finds an empty word; the table has a case for
  // each.
  const std::string facet =
      "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet";
  struct t_Case
  {
    const char *name;
    std::string text;
    const char *error; // null: loads
  };
  // Keywords are case-sensitive, and most refused texts stop at or soon after the wrong word. In
  // the capital E case the number ends at 1.0, and the left-over E+00 is met where "outer" should
  // stand. With "solid" alone, the line "facet normal 0 0 1" is consumed as the name, so the next
  // word is "outer".
  const t_Case cases[] = {
      {"no endsolid, file ends after endfacet", "solid s\n" + facet, nullptr},
      {"text after endsolid ignored", "solid s\n" + facet + "\nendsolid s\nsolid t\ngarbage", nullptr},
      {"CR LF line ends",
       "solid s\r\nfacet normal 0 0 1\r\nouter loop\r\nvertex 0 0 0\r\nvertex 1 0 0\r\n"
       "vertex 0 1 0\r\nendloop\r\nendfacet\r\nendsolid s\r\n",
       nullptr},
      {"no endsolid, line end after endfacet", "solid s\n" + facet + "\n",
       "invalid file format ('facet' expected, got '')"},
      {"capital E ends a number", "solid s\nfacet normal 1.0E+00 0 0\nouter loop",
       "invalid file format ('outer' expected, got 'E+00')"},
      {"solid alone names the next line", "solid\n" + facet + "\nendsolid",
       "invalid file format ('facet' expected, got 'outer')"},
      {"Solid", "Solid s\n" + facet, "is not an ascii STL"},
      {"FACET", "solid s\nFACET normal 0 0 1", "invalid file format ('facet' expected, got 'FACET')"},
      {"Normal", "solid s\nfacet Normal 0 0 1", "invalid file format ('normal' expected, got 'Normal')"},
      {"Loop", "solid s\nfacet normal 0 0 1 outer Loop", "invalid file format ('loop' expected, got 'Loop')"},
      {"Vertex", "solid s\nfacet normal 0 0 1 outer loop Vertex",
       "invalid file format ('vertex' expected, got 'Vertex')"},
      {"Endloop", "solid s\nfacet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 Endloop",
       "invalid file format ('endloop' expected, got 'Endloop')"},
      {"Endfacet",
       "solid s\nfacet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop end",
       "invalid file format ('endfacet' expected, got 'end')"},
  };
  MeshTest::TempDir dir;
  for (const t_Case &c : cases) {
    MeshTest::writeBytes(dir.file("g.stl"), c.text);
    testing::internal::CaptureStderr();
    const std::string msg = stlLoadError(dir.file("g.stl"));
    testing::internal::GetCapturedStderr();
    // Rows without an error text must load, which stlLoadError reports as "<no error>".
    if (c.error == nullptr) {
      EXPECT_EQ(msg, "<no error>") << c.name;
    } else {
      EXPECT_NE(firstLine(msg).find(c.error), std::string::npos) << c.name << ": " << msg;
    }
  }
}

// In "vertex 1 2" the third number is missing and the next word is "vertex". The coordinate
// becomes zero and the word is still there for the next corner, which is why vertex 1 is checked
// too: it must not be shifted.
TEST(Stl, MissingCoordinateReadsAsZero)
{
  MeshTest::TempDir dir;
  MeshTest::writeBytes(dir.file("z.stl"),
                       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 1 2\nvertex 1 0 0\n"
                       "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n");
  testing::internal::CaptureStderr();
  std::unique_ptr<StlMesh> m(load(dir.file("z.stl")));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->posAt(0), v3f(1, 2, 0));
  EXPECT_EQ(m->posAt(1), v3f(1, 0, 0));
}

// Each frame that an error passes adds a line starting with a line feed, so counting line feeds
// counts the notes. A failed open is raised in load itself and gets one; text refused by the ASCII
// reader gets two. Tests that compare a message exactly cut it with firstLine for this reason.
TEST(Stl, ErrorsCarryTheCallerNotes)
{
  // A reader's error passes two frames (reader, load), load's own one.
  const std::string missing = stlLoadError("/nonexistent/part.stl");
  EXPECT_EQ(firstLine(missing), "[MeshFormat_stl::load] - cannot open file '/nonexistent/part.stl'");
  EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1);
  MeshTest::TempDir dir;
  MeshTest::writeBytes(dir.file("x.stl"), "not an stl at all");
  const std::string bad = stlLoadError(dir.file("x.stl"));
  EXPECT_EQ(std::count(bad.begin(), bad.end(), '\n'), 2);
  EXPECT_NE(bad.find("\n  [caller] file "), std::string::npos);
}
