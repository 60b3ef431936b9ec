// PLY and VRML writers: the exact layout of what they write, the colours and
// formats they take from the vertex format, and their refusals.

#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace LibOrn::Mesh;

namespace {

// The members must stay in the order and with the types that the vertex format in colouredTriangle
// declares, because the writers find the colour through that format and know nothing of this
// struct.
struct t_ColourVertex
{
  LibOrn::Math::Tuple<float, 3> pos;
  LibOrn::Math::Tuple<float, 3> rgb;
};

// One triangle whose vertices carry Color0 as three floats.
TriangleMesh_generic<t_ColourVertex> *colouredTriangle()
{
  auto *m = new TriangleMesh_generic<t_ColourVertex>(
      3, 1, 0,
      LibOrn::Memory::Pointer::AutoPtr<MVF>(MVF::make<MVF_POSITION<float, 3>, MVF_COLOR0<float, 3>>()));
  for (unsigned i = 0; i < 3; ++i) {
    // Gives (0, 0, 0.5), (1, 0, 0.5) and (2, 1, 0.5). Only vertex 0 has red, so colours written
    // for the wrong vertex show up.
    m->vertexAt(i).pos = MeshTest::v3f(float(i), float(i == 2), 0.5f);
    m->vertexAt(i).rgb = MeshTest::v3f(i == 0 ? 1.0f : 0.0f, 0.5f, 0.0f);
  }
  m->triangleAt(0) = TriangleMesh::t_Triangle(0, 1, 2);
  return m;
}

// Serves as expected text and, through its length, as the offset of the binary part. The counts 8
// and 12 tie it to the indexed cube.
const char *const c_PlyHeader =
    "ply\nformat binary_little_endian 1.0\nelement vertex 8\nproperty float x\n"
    "property float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
    "property uchar blue\nelement face 12\nproperty list uchar int vertex_indices\n"
    "end_header\n";

} // namespace

// A vertex takes three floats and three colour bytes, 12 + 3 = 15. A triangle takes a count byte
// and three 4-byte indices, 1 + 12 = 13. The body is thus 120 + 156 bytes.
TEST(PlyFormat, IsTheHeaderThenFifteenBytesAVertexAndThirteenATriangle)
{
  MeshTest::TempDir dir;
  std::unique_ptr<TriangleMesh> cube(MeshTest::indexedCube(MeshTest::v3f(2, 0, 0)));
  const std::string path = dir.file("c.ply");
  saveTriangleMesh(path.c_str(), cube.get());
  const std::string file = MeshTest::readBytes(path);
  const size_t header = strlen(c_PlyHeader);
  ASSERT_EQ(file.size(), header + 15 * 8 + 13 * 12);
  EXPECT_EQ(file.substr(0, header), c_PlyHeader);
  float x;
  // Copied out because the offset need not be aligned for a float. The bytes are read in host
  // order, so the comparison presumes a little-endian machine, as does the one for the indices.
  memcpy(&x, &file[header + 15], 4); // vertex 1 is (3, 0, 0)
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(file.substr(header + 12, 3), "\xFF\xFF\xFF"); // no colour: white
  const size_t face = header + 15 * 8;
  int32_t idx[3];
  // Skips the leading count byte, which is checked on its own below.
  memcpy(idx, &file[face + 1], 12);
  EXPECT_EQ(file[face], 3);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 3);
  EXPECT_EQ(idx[2], 2);
}

TEST(PlyFormat, ColoursComeFromTheVertexFormat)
{
  MeshTest::TempDir dir;
  std::unique_ptr<TriangleMesh> m(colouredTriangle());
  saveTriangleMesh(dir.file("t.ply").c_str(), m.get());
  const std::string file = MeshTest::readBytes(dir.file("t.ply"));
  // 11 is the length of "end_header" with its line feed, so body is the first byte of vertex 0.
  const size_t body = file.find("end_header\n") + 11;
  // The length is passed because the last byte is zero and would otherwise end the string after
  // two. Half intensity, 127.5 of 255, is expected rounded up to 0x80.
  EXPECT_EQ(file.substr(body + 12, 3), std::string("\xFF\x80\x00", 3));
  EXPECT_EQ(file.substr(body + 15 + 12, 3), std::string("\x00\x80\x00", 3));
}

// Compares the whole file, so any change of spacing in the writer fails here. Numbers have six
// decimals, the last entry of a list keeps its comma, -1 closes each face, and the colours follow
// vertex order.
TEST(WrlFormat, WritesPointsIndicesAndColours)
{
  MeshTest::TempDir dir;
  std::unique_ptr<TriangleMesh> m(colouredTriangle());
  saveTriangleMesh(dir.file("t.wrl").c_str(), m.get());
  EXPECT_EQ(
      MeshTest::readBytes(dir.file("t.wrl")),
      "#VRML V2.0 utf8\n  \n#Written by LibOrn\n  \nShape {\n  geometry IndexedFaceSet {\n    solid TRUE\n"
      "    coord Coordinate {\n    point [\n0.000000 0.000000 0.500000,\n1.000000 0.000000 0.500000,\n"
      "2.000000 1.000000 0.500000,\n      ]  # end point\n    } # end coord\n    coordIndex [\n0 1 2 -1,\n"
      "    ] # end coordIndex\n\n              colorPerVertex TRUE\n              color Color {\n"
      "              color [\n1.000000 0.500000 0.000000,\n0.000000 0.500000 0.000000,\n"
      "0.000000 0.500000 0.000000,\n              ] # end inner color group\n"
      "              } # end color node\n  } # end geometry\n} # end shape\n");
}

// The refusal comes after the file has been opened, so an existing file at that path would not
// keep its content. The first assertion guards the premise that this cube has no vertex format.
TEST(WrlFormat, AMeshWithoutVertexFormatLeavesAnEmptyFile)
{
  MeshTest::TempDir dir;
  std::unique_ptr<TriangleMesh> cube(MeshTest::indexedCube());
  ASSERT_TRUE(cube->mvf().isNull());
  const std::string path = dir.file("c.wrl");
  EXPECT_EQ(MeshTest::fatalMessage([&] { saveTriangleMesh(path.c_str(), cube.get()); }),
            "[MeshFormat_wrl::save] - mesh has no MVF definition: " + path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(MeshTest::readBytes(path), "");
}

TEST(WriteOnlyFormats, RefuseLoadingAndMissingFolders)
{
  MeshTest::TempDir dir;
  std::unique_ptr<TriangleMesh> m(colouredTriangle());
  const std::string cases[][2] = {{"ply", "[MeshFormat_ply::save] - cannot open file '"},
                                  {"wrl", "[MeshFormat_wrl::save] - cannot open file '"}};
  for (const auto &c : cases) {
    // The folder "no" is never created, so opening the file must fail.
    const std::string path = dir.file("no/t." + c[0]);
    // rfind with position 0 tests whether the message starts with the text; what follows the path
    // is left open.
    EXPECT_EQ(MeshTest::fatalMessage([&] { saveTriangleMesh(path.c_str(), m.get()); }).rfind(c[1] + path, 0),
              0u);
    // The file exists, so the refusal to load cannot come from a failed open.
    MeshTest::writeBytes(dir.file("t." + c[0]), "x");
    EXPECT_NE(MeshTest::fatalMessage([&] {
                delete loadTriangleMesh(dir.file("t." + c[0]).c_str());
              }).find("implemented"),
              std::string::npos);
  }
}
