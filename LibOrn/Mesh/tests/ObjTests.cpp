// OBJ meshes: faces as fans, negative indices, vertex sharing, materials
// and their libraries, the statements refused, and the writer read back.

#include "LibOrn/Mesh/MeshFormat_obj.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace LibOrn::Mesh;

namespace {

// Counter-clockwise seen from +z. It holds no face, so each test appends its own; the file counts
// these positions 1 to 4, the loaded mesh 0 to 3.
const char *const c_Square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// Captures stderr to keep the loader's output out of the test log. Googletest allows one stderr
// capture at a time, so callers must have ended theirs before calling this.
std::unique_ptr<TriangleMesh> loadObjText(const MeshTest::TempDir &dir, const std::string &text,
                                          const char *name = "m.obj")
{
  MeshTest::writeBytes(dir.file(name), text);
  testing::internal::CaptureStderr();
  std::unique_ptr<TriangleMesh> m(loadTriangleMesh(dir.file(name).c_str()));
  testing::internal::GetCapturedStderr();
  return m;
}

std::string objFailure(const MeshTest::TempDir &dir, const std::string &text)
{
  MeshTest::writeBytes(dir.file("bad.obj"), text);
  testing::internal::CaptureStderr();
  // fatalMessage turns the exception into text, so control still reaches the line that ends the
  // capture.
  const std::string msg =
      MeshTest::fatalMessage([&] { delete loadTriangleMesh(dir.file("bad.obj").c_str()); });
  testing::internal::GetCapturedStderr();
  return msg;
}

// Lists corners in stored order, so comparing two of these strings checks the order of triangles,
// their winding and their first corner: (0,1,2) and (1,2,0) differ.
std::string triangles(const TriangleMesh &m)
{
  std::string s;
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const auto &tri = m.triangleAt(t);
    s += "(" + std::to_string(tri.x) + "," + std::to_string(tri.y) + "," + std::to_string(tri.z) + ")";
  }
  return s;
}

} // namespace

TEST(ObjFormat, AQuadBecomesAFanOverItsCorners)
{
  MeshTest::TempDir dir;
  auto m = loadObjText(dir, std::string(c_Square) + "f 1 2 3 4\n");
  EXPECT_EQ(triangles(*m), "(0,1,2)(0,2,3)");
  EXPECT_EQ(m->numVertices(), 4u);
  // Surfaces come from usemtl, and this file has none.
  EXPECT_EQ(m->numSurfaces(), 0u);
  // Computed normals: the square faces +z.
  const auto *d = static_cast<const MeshFormat_OBJ::t_VertexData *>(m->vertexDataAt(0));
  EXPECT_FLOAT_EQ(d->nrm.z, 1.0f);
}

TEST(ObjFormat, NegativeIndicesNameTheLastPositionsReadSoFar)
{
  MeshTest::TempDir dir;
  // When the face is read there are four positions, so -3 is the second, (0, 0, 0). Were the
  // indices resolved only at the end of the file, the fifth position would shift -3 to (1, 0, 0).
  auto m = loadObjText(dir, "v 5 5 5\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 9 9 9\n");
  ASSERT_EQ(m->numTriangles(), 1u);
  EXPECT_EQ(m->posAt(m->triangleAt(0).x), MeshTest::v3f(0, 0, 0));
  EXPECT_EQ(m->posAt(m->triangleAt(0).z), MeshTest::v3f(0, 1, 0));
}

TEST(ObjFormat, CornersShareAVertexOnlyWhenAllIndicesAgree)
{
  MeshTest::TempDir dir;
  const std::string head = std::string(c_Square) + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n";
  // Six corners, but 1/1/1 and 3/3/1 occur twice, which leaves four distinct vertices.
  EXPECT_EQ(loadObjText(dir, head + "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/1/1\n")->numVertices(), 4u);
  // Position 1 now appears with texture coordinates 1 and 2, so it needs two vertices, and the
  // total is five.
  EXPECT_EQ(loadObjText(dir, head + "f 1/1/1 2/2/1 3/3/1\nf 1/2/1 3/3/1 4/1/1\n")->numVertices(), 5u);
  // p//n, blanks around slashes and carriage returns are accepted.
  EXPECT_EQ(loadObjText(dir, head + "f 1//1 2 / 2 / 1 3/3/1\r\n")->numVertices(), 3u);
}

TEST(ObjFormat, MaterialsMakeSurfacesInNameOrderWithTheirTextures)
{
  MeshTest::TempDir dir;
  // The keyword is accepted in any mix of cases, and the texture name ends at the first blank, so
  // "my tex.png" is read as "my".
  MeshTest::writeBytes(dir.file("m.mtl"),
                       "newmtl red\nKd 1 0 0\nMap_Kd red.png\nnewmtl blue\nMAP_KD my tex.png\n");
  auto m = loadObjText(dir, std::string("mtllib m.mtl\n") + c_Square +
                                "usemtl red\nf 1 2 3\nusemtl blue\nf 1 3 4\nusemtl red\nf 2 3 4\n");
  // Blue comes first although red is used first. Triangles 0 and 2 are red and 1 is blue, so the
  // second usemtl red adds to the existing surface and does not open a third.
  ASSERT_EQ(m->numSurfaces(), 2u);
  EXPECT_EQ(m->surfaceAt(0).textureName, "my");
  ASSERT_EQ(m->surfaceNumTriangles(0), 1u);
  EXPECT_EQ(m->surfaceTriangleIdAt(0, 0), 1u);
  EXPECT_EQ(m->surfaceAt(1).textureName, "red.png");
  ASSERT_EQ(m->surfaceNumTriangles(1), 2u);
  EXPECT_EQ(m->surfaceTriangleIdAt(1, 1), 2u);
}

TEST(ObjFormat, AMissingMaterialLibraryOnlyWarns)
{
  MeshTest::TempDir dir;
  MeshTest::writeBytes(dir.file("m.obj"),
                       std::string("mtllib gone.mtl\nusemtl red\n") + c_Square + "f 1 2 3\n");
  // Captured here and not through loadObjText, which discards the text this test needs.
  testing::internal::CaptureStderr();
  std::unique_ptr<TriangleMesh> m(loadTriangleMesh(dir.file("m.obj").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING material library 'gone.mtl' not found"), std::string::npos) << err;
  // The usemtl statement alone creates the surface, even when no library describes the material.
  ASSERT_EQ(m->numSurfaces(), 1u);
  EXPECT_EQ(m->surfaceAt(0).textureName, "");
}

TEST(ObjFormat, SixteenCornersLoadAndSeventeenFail)
{
  MeshTest::TempDir dir;
  std::string v, f16 = "f";
  for (int i = 1; i <= 17; ++i) {
    // Points (i, i * i) lie on a parabola, so no three are in line and each triangle of the fan
    // has an area.
    v += "v " + std::to_string(i) + " " + std::to_string(i * i) + " 0\n";
    if (i <= 16) {
      f16 += " " + std::to_string(i);
    }
  }
  // A fan over n corners has n - 2 triangles, so 16 corners give 14.
  EXPECT_EQ(loadObjText(dir, v + f16 + "\n")->numTriangles(), 14u);
  // 65 is the length of the expected text; what follows it in the message is not compared.
  EXPECT_EQ(objFailure(dir, v + f16 + " 17\n").substr(0, 65),
            "[MeshFormat_OBJ::load] - unsupported number of faces 17 (max. 16)");
}

// Points and edges written as faces (other programs' files hold them) were
// once refused with the whole file: each is dropped with a warning, and
// the faces around them load as they would without them.
TEST(ObjFormat, FacesOfOneOrTwoCornersAreDroppedWithAWarningEach)
{
  MeshTest::TempDir dir;
  // The short faces stand between and before good ones, so a drop that disturbed the neighbouring
  // triangles would show in the comparison.
  MeshTest::writeBytes(dir.file("m.obj"), std::string(c_Square) + "f 1 2 3\nf 1 2\nf 1 3 4\nf 4\nf 2 3 4\n");
  testing::internal::CaptureStderr();
  std::unique_ptr<TriangleMesh> m(loadTriangleMesh(dir.file("m.obj").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(triangles(*m),
            triangles(*loadObjText(dir, std::string(c_Square) + "f 1 2 3\nf 1 3 4\nf 2 3 4\n")));
  EXPECT_EQ(m->numTriangles(), 3u);
  const std::string warning = "[MeshFormat_OBJ::load] - WARNING face has less than 3 vertices\n";
  const size_t first = err.find(warning);
  // The three searches together demand exactly two warnings, one for each short face: a first,
  // another after it, and no third.
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find(warning, first + 1), std::string::npos) << err;
  EXPECT_EQ(err.find(warning, err.find(warning, first + 1) + 1), std::string::npos) << err;
  // The dropped faces are not counted.
  EXPECT_NE(err.find(", 3 faces, "), std::string::npos) << err;
}

// One refused file: the cause is a part of the expected message, not the whole of it.
struct t_ObjRefusal
{
  const char *name;
  std::string text;
  const char *cause;
};

// Lets googletest show the case's name when a parameter is printed.
void PrintTo(const t_ObjRefusal &c, std::ostream *os)
{
  *os << c.name;
}

class ObjRefusal : public testing::TestWithParam<t_ObjRefusal>
{
};

TEST_P(ObjRefusal, NamesTheFileAndTheCause)
{
  MeshTest::TempDir dir;
  const std::string msg = objFailure(dir, GetParam().text);
  EXPECT_NE(msg.find(GetParam().cause), std::string::npos) << msg;
  // The full path is looked for, so the message must tell which file was at fault and not just its
  // cause.
  EXPECT_NE(msg.find(dir.file("bad.obj")), std::string::npos) << msg;
}

// Some cases sit right at a limit. With four positions, 5 is one past the end, -5 is one before
// the start, and 0 names nothing because counting starts at 1. A v statement takes three numbers,
// so a fourth is read as the next statement and refused. OnlyShortFaces loses both faces to the
// warning rule and ends like a file with none. In InfinitePosition, 1e39 exceeds the largest
// float, about 3.4e38, and becomes infinite.
INSTANTIATE_TEST_SUITE_P(
    Statements, ObjRefusal,
    testing::Values(
        t_ObjRefusal{"WeightedVertex", "v 1 2 3 1\n", "cannot understand string '1', line 2"},
        t_ObjRefusal{"LineStatement", std::string(c_Square) + "l 1 2\n", "cannot understand string 'l'"},
        t_ObjRefusal{"IndexZero", std::string(c_Square) + "f 0 1 2\n",
                     "names a position the file does not hold"},
        t_ObjRefusal{"IndexPastTheList", std::string(c_Square) + "f 1 2 5\n", "names a position"},
        t_ObjRefusal{"TooFarBack", std::string(c_Square) + "f -5 1 2\n", "names a position"},
        t_ObjRefusal{"TextureIndexPastTheList", std::string(c_Square) + "vt 0 0\nf 1/2 2/1 3/1\n",
                     "names a texture coordinate the file does not hold (1 read)"},
        t_ObjRefusal{"NormalIndexZero", std::string(c_Square) + "vn 0 0 1\nf 1//0 2//1 3//1\n",
                     "names a normal"},
        t_ObjRefusal{"NoFace", c_Square, "holds no triangle"},
        t_ObjRefusal{"OnlyShortFaces", std::string(c_Square) + "f 1 2\nf 3\n", "holds no triangle"},
        t_ObjRefusal{"LongToken", "v 1 2 3\n" + std::string(1100, 'x') + "\n",
                     "token of 1024 characters or more"},
        t_ObjRefusal{"InfinitePosition", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                     "non-finite coordinate"}));

TEST(ObjFormat, WriterRecordsComputedNormalsForPositionOnlyMeshesAndReadsBack)
{
  MeshTest::TempDir dir;
  std::unique_ptr<TriangleMesh> cube(MeshTest::indexedCube());
  const std::string path = dir.file("cube.obj");
  saveTriangleMesh(path.c_str(), cube.get());
  const std::string text = MeshTest::readBytes(path);
  EXPECT_EQ(text.substr(0, 8), "v 0 0 0\n");
  // Three faces meet at the corner (0, 0, 0), facing -x, -y and -z, with two triangles each. Their
  // sum points along (-1, -1, -1), and at unit length each component is -1 / sqrt(3) = -0.57735.
  EXPECT_NE(text.find("vn -0.57735 -0.57735 -0.57735\n"), std::string::npos) << text;
  // The cube's first triangle is (0, 3, 2). The writer adds 1 to each index and repeats it for
  // position, texture coordinate and normal.
  EXPECT_NE(text.find("f 1/1/1 4/4/4 3/3/3\n"), std::string::npos);
  testing::internal::CaptureStderr();
  std::unique_ptr<TriangleMesh> back(loadTriangleMesh(path.c_str()));
  testing::internal::GetCapturedStderr();
  // Still eight, since the three indices of a corner are equal and no position is split into
  // several vertices. It is an ASSERT because the loop below indexes up to 7.
  ASSERT_EQ(back->numVertices(), 8u);
  ASSERT_EQ(back->numTriangles(), 12u);
  for (unsigned i = 0; i < 8; ++i) {
    // Exact comparison works here because coordinates of 0 and 1 survive the trip through text
    // unchanged.
    EXPECT_EQ(back->posAt(i), cube->posAt(i));
  }
  EXPECT_EQ(triangles(*back), triangles(*cube));
  // A positive volume of 1 confirms that the faces still point outwards.
  EXPECT_NEAR(MeshTest::signedVolume(*back), 1.0, 1e-6);
}

TEST(ObjFormat, SaveIntoAMissingFolderNamesTheFile)
{
  MeshTest::TempDir dir;
  std::unique_ptr<TriangleMesh> cube(MeshTest::indexedCube());
  // The folder "no" is never created, so the file cannot be opened for writing.
  const std::string path = dir.file("no/cube.obj");
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(MeshTest::fatalMessage([&] {
              saveTriangleMesh(path.c_str(), cube.get());
            }).rfind("MeshFormat_OBJ::save - cannot create '" + path + "'", 0),
            0u);
}
