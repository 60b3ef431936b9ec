// Mutated mesh files: every reader either loads a mutant or refuses it with
// a Fatal naming the file; none crashes, hangs, or reads or writes out of
// bounds (the suite runs under AddressSanitizer too).  The seeds are small
// valid files that reach each reader's statements.

#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <cstring>
#include <memory>
#include <string>

using namespace LibOrn::Mesh;

namespace {

// The make function returns the bytes of the main file and may leave companion files in the
// folder; the test writes the main file itself. The extension has no dot and selects the reader.
struct t_MeshSeed
{
  const char *name;
  const char *extension;
  std::string (*make)(const MeshTest::TempDir &);
};

// Found by googletest through argument-dependent lookup, so it must stay in the namespace of
// t_MeshSeed; without it parameters are printed as raw bytes.
void PrintTo(const t_MeshSeed &s, std::ostream *os)
{
  *os << s.name;
}

std::string objSeed(const MeshTest::TempDir &dir)
{
  // Lies beside the mesh so that mtllib finds it; it is not mutated itself.
  MeshTest::writeBytes(dir.file("m.mtl"), "newmtl red\nmap_Kd red.png\n");
  // The first face is a quad with all three indices. The second uses negative ones: with four
  // positions read, -4, -2 and -1 mean 1, 3 and 4. Its material, blue, is absent from the library,
  // which exercises that case as well.
  return "mtllib m.mtl\n# square\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1 0\nvn 0 0 1\n"
         "g part\nusemtl red\nf 1/1/1 2/2/1 3/2/1 4/1/1\ns off\nusemtl blue\nf -4//1 -2//1 -1//1\n";
}

std::string mapSeed(const MeshTest::TempDir &)
{
  std::string s = "Version 2\n{\n\"classname\" \"worldspawn\"\n\"origin\" \"1 2 3\"\n {\n brushDef3\n {\n";
  // Each plane is a normal and an offset: "1 0 0 -2" is x - 2 = 0 and "-1 0 0 0" is x = 0. The six
  // together bound the box from 0 to 2 on each axis.
  const char *planes[] = {"1 0 0 -2", "-1 0 0 0", "0 1 0 -2", "0 -1 0 0", "0 0 1 -2", "0 0 -1 0"};
  for (const char *p : planes) {
    s += std::string("  ( ") + p + " ) ( ( 0.5 0 0 ) ( 0 0.5 0 ) ) \"stone\" 0 0 0\n";
  }
  // The leading 3 3 must agree with the three rows of three points below it.
  return s + " }\n }\n {\n patchDef2\n {\n \"p\"\n ( 3 3 0 0 0 )\n(\n( ( 0 0 0 0 0 ) ( 0 1 0 0 0 ) ( 0 2 1 0 "
             "0 ) )\n"
             "( ( 1 0 0 0 0 ) ( 1 1 3 0 0 ) ( 1 2 0 0 0 ) )\n( ( 2 0 0 0 0 ) ( 2 1 0 0 0 ) ( 2 2 0 0 0 ) "
             ")\n)\n }\n }\n}\n";
}

std::string procSeed(const MeshTest::TempDir &)
{
  // The counts must match the data: surface 0 has four vertices of eight numbers and six indices,
  // that is two triangles. Surface 1 has one vertex and no index, the case of a surface without
  // triangles.
  return "mapProcFile003\nmodel { /* name = */ \"_area0\" /* numSurfaces = */ 2\n"
         "/* surface 0 */ { \"floor\" /* numVerts = */ 4 /* numIndexes = */ 6\n"
         "( 0 0 0 0 0 0 0 1 ) ( 1 0 0 1 0 0 0 1 ) ( 1 1 0 1 1 0 0 1 ) ( 0 1 0 0 1 0 0 1 )\n0 1 2 0 2 3\n}\n"
         "/* surface 1 */ { \"textures/decals/x\" /* numVerts = */ 1 /* numIndexes = */ 0\n( 0 0 0 0 0 0 0 1 "
         ")\n}\n}\n"
         "interAreaPortals { /* numAreas = */ 2 /* numIAP = */ 1\n/* x */\n/* iap 0 */ 3 1 0 ( 0 0 0 ) ( 1 0 "
         "0 ) "
         "( 1 1 0 )\n}\n";
}

std::string threeDsSeed(const MeshTest::TempDir &dir)
{
  Lib3dsFile *f = lib3ds_file_new();
  Lib3dsMaterial *mat = lib3ds_material_new();
  strcpy(mat->name, "red");
  // The file object takes over the material, and later the mesh, so the single lib3ds_file_free
  // below releases them all.
  lib3ds_file_insert_material(f, mat);
  Lib3dsMesh *m = lib3ds_mesh_new("a");
  lib3ds_mesh_new_point_list(m, 4);
  lib3ds_mesh_new_texel_list(m, 4);
  for (int i = 0; i < 4; ++i) {
    // The two bits of i give the corners of a unit square: i = 2 is (0, 1) and i = 3 is (1, 1).
    m->pointL[i].pos[0] = float(i & 1);
    m->pointL[i].pos[1] = float(i >> 1);
    m->texelL[i][0] = 0.5f;
  }
  lib3ds_mesh_new_face_list(m, 2);
  const Lib3dsWord faces[2][3] = {{0, 1, 3}, {0, 3, 2}};
  for (int j = 0; j < 2; ++j) {
    memcpy(m->faceL[j].points, faces[j], sizeof(faces[j]));
    strcpy(m->faceL[j].material, "red");
    m->faceL[j].smoothing = 1;
  }
  lib3ds_file_insert_mesh(f, m);
  lib3ds_file_save(f, dir.file("seed.3ds").c_str());
  lib3ds_file_free(f);
  return MeshTest::readBytes(dir.file("seed.3ds"));
}

std::string daeSeed(const MeshTest::TempDir &)
{
  // The references form chains that the reader has to follow: material m to effect e to image i,
  // and the triangles' VERTEX input through v to source p. With offsets 0 and 1, each corner takes
  // two numbers of the p list, so its six numbers make one triangle.
  return "<?xml version=\"1.0\"?>\n<COLLADA><library_images><image "
         "id=\"i\"><init_from>w.png</init_from></image>"
         "</library_images><library_effects><effect "
         "id=\"e\"><init_from>i</init_from></effect></library_effects>"
         "<library_materials><material id=\"m\" name=\"M\"><instance_effect url=\"#e\"/></material>"
         "</library_materials><library_geometries><geometry id=\"g\"><mesh>"
         "<source id=\"p\"><float_array count=\"9\">0 0 0 1 0 0 0 1 0</float_array></source>"
         "<source id=\"t\"><float_array count=\"6\">0 0 1 0 0 1</float_array></source>"
         "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"1\"/><p>0 0 1 1 2 2</p></triangles>"
         "</mesh></geometry></library_geometries><library_visual_scenes><visual_scene><node>"
         "<instance_geometry url=\"#g\"><instance_material target=\"#m\"/></instance_geometry>"
         "</node></visual_scene></library_visual_scenes></COLLADA>\n";
}

class MutatedMesh : public testing::TestWithParam<t_MeshSeed>
{
};

TEST_P(MutatedMesh, LoadsOrIsRefusedWithAFatalNamingIt)
{
  MeshTest::TempDir dir;
  const std::string seed = GetParam().make(dir);
  const std::string path = dir.file(std::string("m.") + GetParam().extension);
  MeshTest::writeBytes(path, seed);
  // Holds back the readers' warnings for the whole loop; the capture is ended after it.
  testing::internal::CaptureStderr();
  // Stands outside the try block, so a seed that is refused fails the test. Otherwise every mutant
  // might be refused for the seed's own fault and the loop would prove little.
  delete loadTriangleMesh(path.c_str()); // the seed itself loads
  unsigned refused = 0;
  for (const std::string &m : TestFiles::mutants(seed, 400)) {
    MeshTest::writeBytes(path, m);
    try {
      // Owned by a unique_ptr because a failed ASSERT returns from the middle of the loop.
      std::unique_ptr<TriangleMesh> mesh(loadTriangleMesh(path.c_str()));
      for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
        for (int c = 0; c < 3; ++c) {
          // Loading without an error is not enough: with 4 vertices, a corner index of 4 would
          // make later users read past the array.
          ASSERT_LT(mesh->triangleAt(t).data()[c], mesh->numVertices());
        }
      }
    } catch (LibOrn::Errors::Fatal &e) {
      ++refused;
      ASSERT_NE(std::string(e.message()).find("m." + std::string(GetParam().extension)), std::string::npos)
          << e.message();
    }
  }
  testing::internal::GetCapturedStderr();
  // Shows that at least one mutant was damaged enough to reach the catch branch, so the message
  // check really ran.
  EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MutatedMesh,
                         testing::Values(t_MeshSeed{"Obj", "obj", objSeed}, t_MeshSeed{"Map", "map", mapSeed},
                                         t_MeshSeed{"Proc", "proc", procSeed},
                                         t_MeshSeed{"ThreeDs", "3ds", threeDsSeed},
                                         t_MeshSeed{"Dae", "dae", daeSeed}));

} // namespace
