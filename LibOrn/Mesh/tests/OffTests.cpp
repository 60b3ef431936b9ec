/*
 * Checks the OFF reader and writer from outside, by writing text to a file in a temporary folder
 * and loading or saving it through the general mesh functions. The helper loadText hands back the
 * typed mesh of a file that should load, while errorOf gives the first line of the refusal, or
 * "<no error>". Both capture stderr around the load because the reader logs there, and gtest
 * allows one stderr capture at a time, so neither may be called while a capture is open.
 */
#include "LibOrn/Mesh/MeshFormat_off.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;
using MeshTest::v3f;
typedef LibOrn::Math::Tuple<unsigned, 3> tri;

namespace {

typedef MeshFormat_off::t_Mesh OffMesh;

// The caller owns the mesh. A load that yields another mesh type records a failure and returns
// null, but does not end the calling test. Each call overwrites m.off in the given folder.
OffMesh *loadText(const MeshTest::TempDir &dir, const std::string &text)
{
  MeshTest::writeBytes(dir.file("m.off"), text);
  testing::internal::CaptureStderr();
  TriangleMesh *m = loadTriangleMesh(dir.file("m.off").c_str());
  testing::internal::GetCapturedStderr();
  OffMesh *o = dynamic_cast<OffMesh *>(m);
  EXPECT_NE(o, nullptr);
  return o;
}

// The lambda deletes the mesh, so text that does load leaks nothing. A message without a line feed
// comes back whole, since find then gives npos.
std::string errorOf(const MeshTest::TempDir &dir, const std::string &text)
{
  MeshTest::writeBytes(dir.file("m.off"), text);
  testing::internal::CaptureStderr();
  const std::string msg = MeshTest::fatalMessage([&] { delete loadTriangleMesh(dir.file("m.off").c_str()); });
  testing::internal::GetCapturedStderr();
  return msg.substr(0, msg.find('\n'));
}

} // namespace

// The counts, three vertices and one face all stand on the line of the keyword, and the file stops
// right after the last index without a line end.
TEST(Off, LineEndsCarryNoMeaning)
{
  MeshTest::TempDir dir;
  MeshTest::writeBytes(dir.file("m.off"), "OFF 3 1 0 0 0 0 1 0 0 0 1 0 3 0 1 2");
  testing::internal::CaptureStderr();
  std::unique_ptr<TriangleMesh> m(loadTriangleMesh(dir.file("m.off").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[off] loading mesh 'OFF', file '" + dir.file("m.off") + "'\n");
  ASSERT_EQ(m->numVertices(), 3u);
  ASSERT_EQ(m->numTriangles(), 1u);
  EXPECT_EQ(m->posAt(2), v3f(0, 1, 0));
  EXPECT_EQ(m->triangleAt(0), tri(0, 1, 2));
}

// Other programs write OFF coordinates with either exponent letter; both
// read as the number they write.
TEST(Off, CoordinatesWithEitherExponent)
{
  MeshTest::TempDir dir;
  std::unique_ptr<OffMesh> m(loadText(dir, "OFF\n3 1 0\n1.5E-3 2e1 -4E+2\n1 0 0\n0 1 0\n3 0 1 2\n"));
  ASSERT_NE(m, nullptr);
  // 2e1 reads as 20 and -4E+2 as -400. A reader that stopped at the letter would take the exponent
  // for the next value.
  EXPECT_EQ(m->posAt(0), v3f(1.5e-3f, 20.0f, -400.0f));
}

// Each triangle overwrites the normals of its three corners in file order. Vertex 0 goes from +z
// (0 1 2) to -z (1 0 3) to zero (5 5 0), while vertex 2 keeps the +z of the only triangle that
// uses it. The third count, 99, matches nothing in the file and does no harm, and "+3" is accepted
// as a corner count.
TEST(Off, NormalsOfTheLastTriangleWin)
{
  MeshTest::TempDir dir;
  // Vertex 1 is shared; the second triangle faces -z.  Vertex 4 is unused,
  // triangle 3 is degenerate.
  std::unique_ptr<OffMesh> m(loadText(dir, "OFF\n6 3 99\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n5 5 5\n2 2 2\n"
                                           "3 0 1 2\n+3 1 0 3\n3 5 5 0\n"));
  EXPECT_EQ(m->vertexAt(0).nrm, v3f(0.0f)); // degenerate triangle came last
  EXPECT_EQ(m->vertexAt(1).nrm, v3f(0, 0, -1));
  EXPECT_EQ(m->vertexAt(2).nrm, v3f(0, 0, 1));
  EXPECT_EQ(m->vertexAt(4).nrm, v3f(0.0f));
  EXPECT_FALSE(m->mvf().isNull());
}

TEST(Off, RefusedInput)
{
  struct t_Case
  {
    const char *name;
    std::string text;
    const char *error;
  };
  // Each row expects a piece of the message, not all of it. The two forms of "premature end of
  // file!" differ in what follows: a quote when the vertices run out, a bracket when the faces do.
  // Three vertices allow indices 0..2, so both 3 and -1 must be refused.
  const t_Case cases[] = {
      {"COFF", "COFF\n3 1 0\n", "is not an OFF"},
      {"NOFF", "NOFF\n3 1 0\n", "is not an OFF"},
      {"lower case", "off\n3 1 0\n", "is not an OFF"},
      {"counts glued", "OFF3 1 0\n", "is not an OFF"},
      {"quad", "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n", "face is not a triangle"},
      // Read in part, the rest was left to shift every later value.
      {"glued numbers", "OFF\n3 1 0\n1-2 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "vertex 0 has a bad number '1-2'"},
      {"two vertices short", "OFF\n4 1 0\n0 0 0\n1 0 0\n", "premature end of file! '"},
      {"ends after a face while more are expected", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2",
       "premature end of file! ("},
      {"ends with a line end before a face", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       "premature end of file! ("},
      {"ends inside a face", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1", "premature end of file! ("},
      {"index too large", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "face 0 uses vertex 3, outside 0..2"},
      {"negative index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
       "face 0 uses vertex -1, outside 0..2"},
      {"no vertex", "OFF\n0 1 0\n3 0 0 0\n", "both must be positive"},
      {"no face", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "both must be positive"},
      {"counts beyond the file", "OFF\n2000000000 1 0\n0 0 0\n", "cannot hold 2000000000 vertices"},
      // Once read as one triangle, the second silently dropped.
      {"more faces than declared", "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n3 0 1 3\n",
       "holds more faces than the 1 it declares"},
  };
  MeshTest::TempDir dir;
  for (const t_Case &c : cases) {
    const std::string msg = errorOf(dir, c.text);
    EXPECT_NE(msg.find(c.error), std::string::npos) << c.name << ": " << msg;
    // Whatever the reason for the refusal, the message must also name the file.
    EXPECT_NE(msg.find(dir.file("m.off")), std::string::npos) << c.name << ": " << msg;
  }
  // Extra values behind the last declared face are accepted here, in contrast to the whole extra
  // face in the table above.
  EXPECT_EQ(errorOf(dir, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 255 0 0\n"),
            "<no error>"); // face colour unread
  EXPECT_EQ(errorOf(dir, "OFF\r\n3 1 0\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n"), "<no error>");
}

// Golden text: "OFF", "NV NT 0", %g coordinates, "3 a b c" lines, each
// ending in one line feed.
TEST(Off, WriterText)
{
  std::unique_ptr<TriangleMesh_generic<t_VertexData>> m(
      MeshTest::positionMesh({v3f(0.5f, 1e-7f, 1234567.0f), v3f(1, 0, 0), v3f(0, 1, 0), v3f(-2.25f, 0, 0)},
                             {tri(0, 1, 2), tri(3, 2, 1)}));
  MeshTest::TempDir dir;
  saveTriangleMesh(dir.file("w.off").c_str(), m.get());
  EXPECT_EQ(MeshTest::readBytes(dir.file("w.off")),
            MeshTest::readBytes(MeshTest::fixture("golden_two_triangles.off")));

  // loadText writes its copy to m.off, so w.off stays as saved. Vertex 0 is not compared after the
  // round trip: %g keeps six digits, which turns 1234567 into 1.23457e+06. -2.25 survives exactly.
  std::unique_ptr<OffMesh> back(loadText(dir, MeshTest::readBytes(dir.file("w.off"))));
  EXPECT_EQ(back->numVertices(), 4u);
  EXPECT_EQ(back->triangleAt(1), tri(3, 2, 1));
  EXPECT_EQ(back->posAt(3), v3f(-2.25f, 0, 0));
}
