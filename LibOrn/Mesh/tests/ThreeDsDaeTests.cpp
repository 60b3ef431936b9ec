// 3DS files (written for the tests by lib3ds itself, an independent writer)
// and Collada files.

#include "LibOrn/Mesh/MeshFormat_3ds.h"
#include "LibOrn/Mesh/MeshFormat_dae.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace LibOrn::Mesh;

namespace {

// One object to be written: faces index the object's own points from 0, so the same numbers can
// recur in the next object. A materials list shorter than faces is allowed, and the remaining
// faces then get the empty name.
struct t_Object3ds
{
  const char *name;
  std::vector<MeshTest::v3f> points;
  std::vector<std::array<int, 3>> faces;
  std::vector<const char *> materials; // one per face, "" for none
  bool texels;
};

// Builds the whole file in memory with lib3ds, then saves it. Nothing here checks face indices
// against the points, which lets the tests write files that the loader must refuse.
void write3ds(const std::string &path, const std::vector<t_Object3ds> &objects,
              const std::vector<std::pair<const char *, MeshTest::v3f>> &materials)
{
  Lib3dsFile *f = lib3ds_file_new();
  for (const auto &m : materials) {
    Lib3dsMaterial *mat = lib3ds_material_new();
    strcpy(mat->name, m.first);
    mat->diffuse[0] = m.second.x;
    mat->diffuse[1] = m.second.y;
    mat->diffuse[2] = m.second.z;
    // From here the file owns the material, so only lib3ds_file_free releases it. The same goes
    // for each inserted mesh.
    lib3ds_file_insert_material(f, mat);
  }
  for (const t_Object3ds &o : objects) {
    Lib3dsMesh *m = lib3ds_mesh_new(o.name);
    lib3ds_mesh_new_point_list(m, Lib3dsDword(o.points.size()));
    for (size_t i = 0; i < o.points.size(); ++i) {
      // 12 bytes are the three 4-byte floats of one position.
      memcpy(m->pointL[i].pos, o.points[i].data(), 12);
    }
    if (o.texels) {
      lib3ds_mesh_new_texel_list(m, Lib3dsDword(o.points.size()));
      for (size_t i = 0; i < o.points.size(); ++i) {
        // All points share one texel whose v differs from 1 - v. A loader that flips v gives 0.25,
        // one that does not gives 0.75, so the two can be told apart.
        m->texelL[i][0] = 0.25f;
        m->texelL[i][1] = 0.75f;
      }
    }
    lib3ds_mesh_new_face_list(m, Lib3dsDword(o.faces.size()));
    for (size_t j = 0; j < o.faces.size(); ++j) {
      for (int c = 0; c < 3; ++c) {
        // 3DS stores face indices in 16 bits, so test objects must stay below 65536 points.
        m->faceL[j].points[c] = Lib3dsWord(o.faces[j][size_t(c)]);
      }
      strcpy(m->faceL[j].material, j < o.materials.size() ? o.materials[j] : "");
    }
    lib3ds_file_insert_mesh(f, m);
  }
  lib3ds_file_save(f, path.c_str());
  lib3ds_file_free(f);
}

// A unit square in the plane z = 0, so the normal of any triangle cut from it points along z. Its
// faces are given by each test.
const std::vector<MeshTest::v3f> c_Quad = {MeshTest::v3f(0, 0, 0), MeshTest::v3f(1, 0, 0),
                                           MeshTest::v3f(1, 1, 0), MeshTest::v3f(0, 1, 0)};
const std::vector<MeshTest::v3f> c_Tri = {MeshTest::v3f(0, 0, 1), MeshTest::v3f(1, 0, 1),
                                          MeshTest::v3f(0, 1, 1)};

// A loaded mesh, which the result owns, with the text the loader wrote to standard error
// meanwhile.
struct t_Load
{
  std::unique_ptr<TriangleMesh> mesh;
  std::string log;
};

// Captures standard error around the load alone, so the log holds nothing from the rest of the
// test. Meant for files that load; loadFailure handles the refused ones.
t_Load loadLogged(const std::string &path)
{
  t_Load r;
  testing::internal::CaptureStderr();
  r.mesh.reset(loadTriangleMesh(path.c_str()));
  r.log = testing::internal::GetCapturedStderr();
  return r;
}

// Returns the message of the Fatal error thrown by the load. The captured log is read and dropped,
// which also ends the capture: googletest allows only one capture of standard error at a time. The
// delete frees the mesh should the load succeed after all.
std::string loadFailure(const std::string &path)
{
  testing::internal::CaptureStderr();
  const std::string msg = MeshTest::fatalMessage([&] { delete loadTriangleMesh(path.c_str()); });
  testing::internal::GetCapturedStderr();
  return msg;
}

} // namespace

// Two objects become one mesh: 4 + 3 = 7 vertices and 2 + 1 = 3 triangles. Triangles keep the
// object order, while surfaces gather them by material across objects.
TEST(ThreeDsFormat, ObjectsFollowEachOtherAndFacesGoToTheirMaterials)
{
  MeshTest::TempDir dir;
  const std::string path = dir.file("two.3ds");
  write3ds(path,
           {{"a", c_Quad, {{0, 1, 2}, {0, 2, 3}}, {"red", "blue"}, true},
            {"b", c_Tri, {{0, 1, 2}}, {"red"}, false}},
           {{"blue", MeshTest::v3f(0, 0, 1)}, {"red", MeshTest::v3f(1, 0, 0)}});
  t_Load r = loadLogged(path);
  ASSERT_EQ(r.mesh->numVertices(), 7u);
  ASSERT_EQ(r.mesh->numTriangles(), 3u);
  // The face 0, 1, 2 of "b" is shifted by the 4 vertices of "a".
  EXPECT_EQ(r.mesh->triangleAt(2), TriangleMesh::t_Triangle(4, 5, 6));
  const auto *v0 = static_cast<const MeshFormat_3DS::t_VertexData *>(r.mesh->vertexDataAt(0));
  const auto *v4 = static_cast<const MeshFormat_3DS::t_VertexData *>(r.mesh->vertexDataAt(4));
  // The stored v of 0.75 comes back as 1 - 0.75 = 0.25.
  EXPECT_EQ(v0->uv, (LibOrn::Math::Tuple<float, 2>(0.25f, 0.25f)));
  // Object "b" was written without texels. Its coordinates are plain zeros, not a flipped (0, 1).
  EXPECT_EQ(v4->uv, (LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f)));
  // write3ds stores no normals, so this one is derived from the faces. The absolute value accepts
  // either direction along z.
  EXPECT_NEAR(std::fabs(v0->nrm.z), 1.0f, 1e-5f);
  ASSERT_EQ(r.mesh->numSurfaces(), 2u);
  // The order of the surfaces is left open, so red is found by its colour. Were neither surface
  // red, index 1 would be taken and the triangle checks below would have to catch it.
  unsigned red = r.mesh->surfaceAt(0).color.x == 1.0f ? 0 : 1;
  EXPECT_EQ(r.mesh->surfaceNumTriangles(red), 2u);
  // Red holds the first face of "a" and the only face of "b". Its second entry is therefore the
  // mesh-wide triangle number 2, not a number within "b".
  EXPECT_EQ(r.mesh->surfaceTriangleIdAt(red, 1), 2u);
  EXPECT_EQ(r.mesh->surfaceAt(red).textureName, "");
  EXPECT_NE(r.log.find("[3ds] 7 vertices, 3 triangles 2 surfaces\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("[3DS] num materials: 2\n"), std::string::npos);
}

TEST(ThreeDsFormat, BrokenFilesAreRefusedNamingThem)
{
  MeshTest::TempDir dir;
  const std::string bad = dir.file("bad.3ds");
  // The object has points 0 to 2, so index 9 lies outside its list.
  write3ds(bad, {{"a", c_Tri, {{0, 1, 9}}, {}, false}}, {});
  EXPECT_NE(loadFailure(bad).find("a face uses a vertex its object's point list does not hold"),
            std::string::npos);

  const std::string empty = dir.file("empty.3ds");
  // Points without a face: the file is well formed, but there is no triangle to load.
  write3ds(empty, {{"a", c_Tri, {}, {}, false}}, {});
  EXPECT_NE(loadFailure(empty).find("holds no triangle"), std::string::npos);

  const std::string good = dir.file("good.3ds");
  // A sound file whose bytes are the base for the damaged ones. Both faces use "red", so there is
  // a single material group, and the name's length matters for the offset patched below.
  write3ds(good, {{"a", c_Quad, {{0, 1, 2}, {0, 2, 3}}, {"red", "red"}, true}},
           {{"red", MeshTest::v3f(1.0f)}});
  const std::string bytes = MeshTest::readBytes(good);
  // A face-material group naming face 7 of 2 (lib3ds would write past its
  // face list).
  std::string group = bytes;
  // The two bytes are the group's chunk id 0x4130, low byte first.
  const size_t at = group.find(std::string("\x30\x41", 2));
  ASSERT_NE(at, std::string::npos);
  // Skips the 6-byte chunk header (2 for the id, 4 for the length), the 4 bytes of "red" with its
  // terminator, and the 2-byte face count. That is the low byte of the first face number, so face
  // 0 becomes face 7. Another material name would move this offset.
  group[at + 6 + 4 + 2] = 7;
  // The second case cuts the file in half, so the lengths stored in its chunk headers reach past
  // the bytes that are left.
  const std::string cases[][2] = {{group, "names a face beyond"},
                                  {bytes.substr(0, bytes.size() / 2), "runs past its parent"},
                                  {"not a 3ds file", "does not start with a 3DS main chunk"}};
  // Each case overwrites the same path, and its message must give both the cause and that path.
  for (const auto &c : cases) {
    MeshTest::writeBytes(bad, c[0]);
    const std::string msg = loadFailure(bad);
    EXPECT_NE(msg.find(c[1]), std::string::npos) << msg;
    EXPECT_NE(msg.find(bad), std::string::npos) << msg;
  }
  // The mesh is null on purpose: the refusal has to come before any use of it.
  EXPECT_EQ(MeshTest::fatalMessage([&] { saveTriangleMesh("x.3ds", nullptr); }),
            "MeshFormat_3DS::save - Sorry, cannot save in 3DS format (NYI): x.3ds");
}

namespace {

// A Collada document around `geometries` (and `libraries` before them).
std::string dae(const std::string &geometries, const std::string &libraries = "",
                const std::string &scene = "")
{
  // The libraries go in front of the geometries, and the scene text goes inside the only node.
  // With both left empty, no material is defined and no geometry is instantiated.
  return "<?xml version=\"1.0\"?>\n<COLLADA>\n" + libraries + "<library_geometries>\n" + geometries +
         "</library_geometries>\n<library_visual_scenes><visual_scene id=\"s\"><node>" + scene +
         "</node></visual_scene></library_visual_scenes>\n</COLLADA>\n";
}

// The count is the number of floats, not of points, and is written as given. A test can thus
// declare 6 floats and supply 4.
std::string floatSource(const std::string &id, const std::string &values, int count)
{
  return "<source id=\"" + id + "\"><float_array count=\"" + std::to_string(count) + "\">" + values +
         "</float_array></source>";
}

// A geometry with three positions, normals, texture coordinates and the
// given triangles elements.
std::string geometry(const std::string &id, const std::string &triangles)
{
  // All ids derive from the given one: "g" yields g-p, g-n, g-uv and g-v, so several geometries
  // fit in one document. Positions and normals are joined under g-v and share one index, while
  // texture coordinates have an index of their own.
  return "<geometry id=\"" + id + "\"><mesh>" + floatSource(id + "-p", "0 0 0 1 0 0 0 1 0", 9) +
         floatSource(id + "-n", "0 0 1 0 0 1 0 0 1", 9) + floatSource(id + "-uv", "0 0.25 1 0 0 1", 6) +
         "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id +
         "-p\"/><input semantic=\"NORMAL\" source=\"#" + id + "-n\"/></vertices>" + triangles +
         "</mesh></geometry>\n";
}

// Pass the id given to geometry(), as the sources are looked up by it. With texcoords, p holds a
// vertex and a coordinate index per corner, 6 numbers per triangle; without, 3. The count is not
// checked against p, so the refusal cases can declare too much.
std::string triangles(const std::string &geometryId, int count, const std::string &p, bool texcoords = true)
{
  return "<triangles count=\"" + std::to_string(count) + "\"><input semantic=\"VERTEX\" source=\"#" +
         geometryId + "-v\" offset=\"0\"/>" +
         (texcoords ? "<input semantic=\"TEXCOORD\" source=\"#" + geometryId + "-uv\" offset=\"1\"/>" : "") +
         "<p>" + p + "</p></triangles>";
}

// A chain of references: material "wood" names effect "fx", whose surface names image "img", which
// names wood.png. The effect gives no colour.
const char *const c_WoodLibraries =
    "<library_images><image id=\"img\"><init_from>wood.png</init_from></image></library_images>\n"
    "<library_effects><effect "
    "id=\"fx\"><profile_COMMON><newparam><surface><init_from>img</init_from></surface>"
    "</newparam></profile_COMMON></effect></library_effects>\n"
    "<library_materials><material id=\"wood\" name=\"Wood\"><instance_effect url=\"#fx\"/></material>"
    "</library_materials>\n";

} // namespace

// The smallest full document, with no materials and no scene instance: the geometry must load all
// the same.
TEST(DaeFormat, ATexturedTriangleGivesThreeVerticesWithVFlipped)
{
  MeshTest::TempDir dir;
  MeshTest::writeBytes(dir.file("t.dae"), dae(geometry("g", triangles("g", 1, "0 0 1 1 2 2"))));
  t_Load r = loadLogged(dir.file("t.dae"));
  ASSERT_EQ(r.mesh->numVertices(), 3u);
  EXPECT_EQ(r.mesh->triangleAt(0), TriangleMesh::t_Triangle(0, 1, 2));
  const auto *v0 = static_cast<const MeshFormat_dae::t_VertexData *>(r.mesh->vertexDataAt(0));
  // The first coordinate pair is (0, 0.25), and v is stored as 1 - 0.25 = 0.75.
  EXPECT_EQ(v0->uv, (LibOrn::Math::Tuple<float, 2>(0.0f, 0.75f)));
  EXPECT_EQ(v0->nrm, MeshTest::v3f(0, 0, 1));
  ASSERT_EQ(r.mesh->numSurfaces(), 1u);
  // Without a bound material the surface still gets a texture name, "default".
  EXPECT_EQ(r.mesh->surfaceAt(0).textureName, "default");
}

TEST(DaeFormat, VerticesAreSharedWithinOneTrianglesElementOnly)
{
  MeshTest::TempDir dir;
  // The first element lists the same triangle twice, so its six corners need only 3 vertices. The
  // second element names the same positions without texture coordinates and gets 3 vertices of its
  // own, 6 in all.
  MeshTest::writeBytes(dir.file("t.dae"), dae(geometry("g", triangles("g", 2, "0 0 1 1 2 2 0 0 1 1 2 2") +
                                                                triangles("g", 1, "0 1 2", false))));
  t_Load r = loadLogged(dir.file("t.dae"));
  EXPECT_EQ(r.mesh->numVertices(), 6u);
  EXPECT_EQ(r.mesh->numTriangles(), 3u);
  EXPECT_EQ(r.mesh->triangleAt(1), TriangleMesh::t_Triangle(0, 1, 2));
  // Identical positions are not merged across elements, so numbering goes on at 3.
  EXPECT_EQ(r.mesh->triangleAt(2), TriangleMesh::t_Triangle(3, 4, 5));
  EXPECT_EQ(r.mesh->numSurfaces(), 2u);
}

// Only geometry A is instantiated, with the wood material; B is loaded without an instance. The
// triangles carry no material attribute, so the symbol "m" has no counterpart in them, and the
// binding must still reach A's surface.
TEST(DaeFormat, ABoundWoodTextureNamesItsSurfaceAndSiblingsComeLastFirst)
{
  MeshTest::TempDir dir;
  MeshTest::writeBytes(
      dir.file("t.dae"),
      dae(geometry("A", triangles("A", 1, "0 0 1 1 2 2")) + geometry("B", triangles("B", 1, "0 0 1 1 2 2")),
          c_WoodLibraries,
          "<instance_geometry url=\"#A\"><bind_material><technique_common>"
          "<instance_material symbol=\"m\" target=\"#wood\"/></technique_common></bind_material>"
          "</instance_geometry>"));
  t_Load r = loadLogged(dir.file("t.dae"));
  ASSERT_EQ(r.mesh->numSurfaces(), 2u);
  EXPECT_EQ(r.mesh->surfaceAt(0).textureName, "default"); // B first
  EXPECT_EQ(r.mesh->surfaceAt(1).textureName, "wood.png");
  // The effect has no colour, so white (1,1,1) is reported.
  EXPECT_NE(r.log.find("material Wood id: wood effect: fx color: (1,1,1) texture: wood.png\n"),
            std::string::npos)
      << r.log;
}

// One document that must be refused, with a part of the message expected for it.
struct t_DaeRefusal
{
  const char *name;
  std::string text;
  const char *cause;
};

// googletest finds this by argument type, so it must stay in the namespace of t_DaeRefusal.
// Without it a failure would dump the raw bytes of the parameter.
void PrintTo(const t_DaeRefusal &c, std::ostream *os)
{
  *os << c.name;
}

// Adds nothing to the base class; it gives TEST_P a suite that carries the parameter.
class DaeRefusal : public testing::TestWithParam<t_DaeRefusal>
{
};

// Runs once per case, each in a folder of its own. The cause is matched as a part of the message,
// the path in full.
TEST_P(DaeRefusal, NamesTheFileAndTheCause)
{
  MeshTest::TempDir dir;
  MeshTest::writeBytes(dir.file("bad.dae"), GetParam().text);
  const std::string msg = loadFailure(dir.file("bad.dae"));
  EXPECT_NE(msg.find(GetParam().cause), std::string::npos) << msg;
  EXPECT_NE(msg.find(dir.file("bad.dae")), std::string::npos) << msg;
}

// Each source holds three entries, so index 3 is the first one outside. In "0 0 1 1 3 2" it stands
// in a vertex place, in "0 0 1 1 2 3" in a coordinate place. A count of 2 needs 2 x 3 x 2 = 12
// indices where only 6 are given, while 2000000000 must be refused for its value. No name
// generator is passed, so test names end in a number and the case name shows through PrintTo.
INSTANTIATE_TEST_SUITE_P(
    Files, DaeRefusal,
    testing::Values(
        t_DaeRefusal{
            "PolylistOnly",
            dae("<geometry id=\"g\"><mesh>" + floatSource("p", "0 0 0 1 0 0 0 1 0", 9) +
                "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><polylist "
                "count=\"1\"><vcount>3</vcount><p>0 1 2</p></polylist></mesh></geometry>"),
            "holds no triangle"},
        t_DaeRefusal{"VertexIndexBeyondSource", dae(geometry("g", triangles("g", 1, "0 0 1 1 3 2"))),
                     "vertex index 3 lies beyond its source"},
        t_DaeRefusal{"TexcoordIndexBeyondSource", dae(geometry("g", triangles("g", 1, "0 0 1 1 2 3"))),
                     "texture coordinate index 3 lies beyond"},
        t_DaeRefusal{"CountBeyondIndices", dae(geometry("g", triangles("g", 2, "0 0 1 1 2 2"))),
                     "holds fewer numbers than it declares"},
        t_DaeRefusal{"HugeCount", dae(geometry("g", triangles("g", 2000000000, "0 0 1 1 2 2"))),
                     "has count '2000000000'"},
        t_DaeRefusal{"FloatArrayShort",
                     dae("<geometry id=\"g\"><mesh>" + floatSource("p", "0 0 0 1", 6) + "</mesh></geometry>"),
                     "a float_array holds fewer numbers"},
        t_DaeRefusal{
            "MissingSource",
            dae("<geometry id=\"g\"><mesh><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#nope\"/>"
                "</vertices>" +
                triangles("g", 1, "0 1 2", false) + "</mesh></geometry>"),
            "source 'nope' is not defined"},
        t_DaeRefusal{"NoVertices", dae("<geometry id=\"g\"><mesh></mesh></geometry>"), "has no vertices"},
        t_DaeRefusal{"MalformedXml", "<COLLADA><library_geometries>", "cannot load"},
        t_DaeRefusal{"DeepNesting", std::string(5000, '<') + "a", "cannot load"}));

TEST(DaeFormat, SavingIsRefused)
{
  // The whole text is compared, so any change to the message has to be made here too.
  EXPECT_EQ(MeshTest::fatalMessage([&] { saveTriangleMesh("x.dae", nullptr); }),
            "[MeshFormat_dae::save] - not implemented");
}
