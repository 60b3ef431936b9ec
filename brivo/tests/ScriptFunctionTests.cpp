// The application's script functions, run in service mode in-process:
// load, bbox, volume_and_com, set_brush_color, clear_brush and the forms of
// set_setting_value.

#include "brivo/BrivoScriptHost.h"

#include "libcsgtree_lua/CSGTree_script.h"

#include "LibOrn/Memory/ArrayHelpers.h"

#include "TestHome.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Each test follows one pattern: write a Lua script into a temporary home, run it in this process,
// then check the exit status, the captured output and the values left in the services. The run
// object has to outlive those checks, because the application, its scene and its services are
// reached through it.
class ScriptFunctions : public ::testing::Test
{
protected:
  // Runs `body` in service mode with TestService selected.
  std::unique_ptr<InProcessRun> run(const std::string &body)
  {
    std::string file = m_Home.write("f.lua", "set_service('TestService')\nemit(Void)\n" + body);
    return std::unique_ptr<InProcessRun>(new InProcessRun({"-s", file}));
  }
  // Looks the key up in TestService, whichever service the body selected later. Tests that switch
  // to another service must go through getServiceByName instead.
  EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> setting(InProcessRun &r,
                                                                         const std::string &key)
  {
    return r.fileService().getSetting(key);
  }
  // Holds the scripts and the mesh files. A script reaches the files written beside it through
  // Path.
  TestHome m_Home;
};

// Loading the same path twice must give equal shapes while the file is read a single time. The
// "[LUA-loading]" line in the log is the evidence for the reading.
TEST_F(ScriptFunctions, LoadGivesAMeshShapeReadOnce)
{
  std::string stl = m_Home.write("part.stl", c_TriangleStl);
  // The triangle's own box runs from (0, 0, 0) to (10, 5, 2), so after translate(1, 2, 3) its
  // corners must be (1, 2, 3) and (11, 7, 5).
  auto r = run("local a = load('" + stl + "')\nlocal b = load('" + stl +
               "')\n"
               "assert(a:toString() == b:toString())\n"
               "local box = bbox(translate(1, 2, 3) * a)\n"
               "local lo, hi = box:min_corner(), box:max_corner()\n"
               "assert(lo.x == 1 and lo.y == 2 and lo.z == 3 and hi.x == 11 and hi.y == 7 and hi.z == 5)\n"
               "emit(a)\n");
  EXPECT_EQ(r->status(), 0) << r->err();
  size_t first = r->err().find("[LUA-loading] " + stl);
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 skips the match already found, so a hit here would mean that the
  // second load read the file again.
  EXPECT_EQ(r->err().find("[LUA-loading] " + stl, first + 1), std::string::npos);
  auto *script = dynamic_cast<CSGTree_script *>(r->app().m_Root.raw());
  ASSERT_NE(script, nullptr);
  // A substring is enough, because the root's text also holds the brush nodes that wrap the mesh.
  EXPECT_TRUE(contains(script->root()->toString(), "<mesh: file," + stl + ">"));
}

// One file that load() must refuse. The content is a std::string, unlike the other fields, because
// one case builds its text at run time with mapPrism.
struct t_RefusedLoad
{
  const char *name;
  const char *file;    // in the home folder
  const char *error;   // follows the file's path; '@' stands for the path
  std::string content; // written to the file when not empty
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const t_RefusedLoad &c, std::ostream *os)
{
  *os << c.name;
}

class RefusedLoads : public ScriptFunctions, public ::testing::WithParamInterface<t_RefusedLoad>
{
};

// load() of a FIFO named like a mesh blocked for ever, and of an unknown
// extension gave an empty shape without a word: what is not a regular file
// is refused before anything opens it.  A file its reader refuses fails
// the run with the file and the reader's reason.
TEST_P(RefusedLoads, FailTheRunNamingTheFile)
{
  // The awkward files are made for every case, and each case then names one of them. This keeps
  // the table free of set-up code, at the price of a few unused files per case.
  const t_RefusedLoad &c = GetParam();
  m_Home.write("notes.txt", "x");
  m_Home.write("noextension", "x");
  // Nothing ever writes to this FIFO, so a load that opened it for reading would hang the test
  // rather than fail it.
  ASSERT_EQ(mkfifo((m_Home.path() + "pipe.stl").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((m_Home.path() + "folder.stl").c_str(), 0700), 0);
  // The link has a mesh extension and leads to a device that never ends. The expected message
  // speaks of a device, so the check has to look at what the link points to, not at the link.
  ASSERT_EQ(symlink("/dev/zero", (m_Home.path() + "zero.stl").c_str()), 0);
  // Empty content means "write nothing": that keeps none.stl missing and leaves the files made
  // above as they are. It also means that a case about an existing file of zero bytes cannot be
  // expressed in this table.
  if (!c.content.empty()) {
    m_Home.write(c.file, c.content);
  }
  auto r = run("load('" + m_Home.path() + c.file + "')\n");
  EXPECT_EQ(r->status(), 1);
  const std::string path = m_Home.path() + c.file;
  std::string error = c.error;
  // The search goes on after the inserted path, not at its start. Otherwise a path that itself
  // holds an '@' would be expanded again and again without end. For m.mesh, "file '@' is too
  // short" becomes "file '<home>m.mesh' is too short".
  for (size_t at = error.find('@'); at != std::string::npos; at = error.find('@', at + path.size())) {
    error.replace(at, 1, path);
  }
  // Each expected text begins with the quote that closes the path, so path and error join into one
  // unbroken piece of the message. This also proves that the path stands directly before the
  // reason.
  EXPECT_TRUE(contains(r->err(), path + error)) << r->err();
  // The reader's reason is told once, in the script's error, without the
  // source lines it passed on its way out.
  EXPECT_FALSE(contains(r->err(), "[caller]")) << r->err();
}

// A prism of `sides` sides in a MAP file: its caps are polygons of as many
// corners.
std::string mapPrism(int sides)
{
  // Writes one face of the brush: a plane given as a normal and a distance, then a texture matrix
  // and a material name that are the same for all faces.
  const auto side = [](const std::string &plane) {
    return "  ( " + plane + " ) ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) ) \"m\" 0 0 0\n";
  };
  // The first two planes are the caps. With normal (0, 0, 1) and distance -1 the plane is z = 1,
  // and with (0, 0, -1) and 0 it is z = 0, so the prism is one unit high.
  std::string text = "Version 2\n{\n {\n brushDef3\n {\n" + side("0 0 1 -1") + side("0 0 -1 0");
  for (int i = 0; i < sides; ++i) {
    // The normals are spread evenly round the circle, each side plane lying at distance 1 from the
    // axis. With 100 sides, i = 25 gives a quarter turn and the normal (0, 1, 0). The brush then
    // has 102 planes, and each cap has 100 corners, beyond the 48 that the polygon class accepts.
    const double a = 2.0 * M_PI * i / sides;
    text += side(std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0 -1");
  }
  return text + " }\n }\n}\n";
}

// The first cases fail before any reader runs: missing, not a regular file, or an extension that
// no reader claims. The others reach a reader and must carry its own reason, as in the OFF case,
// where three vertices allow the indices 0 to 2 and the face asks for 7. The lambda turns the name
// field into the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Load, RefusedLoads,
    ::testing::Values(
        t_RefusedLoad{"Missing", "none.stl", "' not found"},
        t_RefusedLoad{"Fifo", "pipe.stl", "': it is not a regular file (a FIFO, device or socket)"},
        t_RefusedLoad{"Device", "zero.stl", "': it is not a regular file (a FIFO, device or socket)"},
        t_RefusedLoad{"Folder", "folder.stl", "': it is a folder, not a file"},
        t_RefusedLoad{"UnknownExtension", "notes.txt",
                      "': no mesh reader knows the extension 'txt' (known extensions: "},
        t_RefusedLoad{"NoExtension", "noextension", "' has no extension (known extensions: "},
        // The reader's reason went to the console only; the script's error
        // said "could not be loaded".
        t_RefusedLoad{"MapPrismOf100Sides", "prism100.map",
                      "' could not be loaded: LibOrn::Geometry::Polygon - a polygon of more than 48 vertices",
                      mapPrism(100)},
        t_RefusedLoad{"StlCutShort", "cut.stl",
                      "' could not be loaded: [MeshFormat_stl::loadASCII] - invalid file format ('vertex' "
                      "expected, got '')",
                      "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n"},
        t_RefusedLoad{"OffIndexPastItsVertices", "tri.off",
                      "' could not be loaded: [MeshFormat_off::load] - face 0 uses vertex 7, outside 0..2",
                      "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n"},
        t_RefusedLoad{"ObjWeightedVertex", "w.obj",
                      "' could not be loaded: [MeshFormat_OBJ::load] - cannot understand string '1', line 2",
                      "v 1 2 3 1\n"},
        t_RefusedLoad{
            "MeshTooShort", "m.mesh",
            "' could not be loaded: [MeshFormat_mesh::load] - file '@' is too short for a mesh header", "xy"},
        t_RefusedLoad{"ProcWithoutArea", "l.proc",
                      "' could not be loaded: [MeshFormat_proc::load] - file '@' holds no triangle",
                      "mapProcFile003\n"},
        t_RefusedLoad{
            "ThreeDsWithoutItsMainChunk", "g.3ds",
            "' could not be loaded: [MeshFormat_3DS::load] - file '@' is damaged: it does not start "
            "with a 3DS main chunk",
            "garbage"},
        t_RefusedLoad{
            "DaeWithoutPositions", "g.dae",
            "' could not be loaded: [MeshFormat_dae::load] - mesh of geometry 'g' has no vertices with "
            "a POSITION input in file '@'",
            "<COLLADA><library_geometries><geometry id=\"g\"><mesh><vertices id=\"v\"/></mesh>"
            "</geometry></library_geometries></COLLADA>"}),
    [](const ::testing::TestParamInfo<t_RefusedLoad> &info) { return std::string(info.param.name); });

// The parameter is a file extension, which selects the writer in dump and the reader in load.
class DumpedMeshes : public ScriptFunctions, public ::testing::WithParamInterface<const char *>
{
};

// What dump writes, load reads back: the same triangles in the same box
// (a .mesh file of the scene's position-only mesh could not be read).
TEST_P(DumpedMeshes, LoadBack)
{
  const std::string file = std::string("ball.") + GetParam();
  // dump takes the bare name and load takes Path .. name, so the test also relies on dump writing
  // beside the script. Triangles are counted rather than vertices, because a format such as STL
  // repeats the vertices of each triangle. The boxes, roughly -4 to 6 in x, may differ by 1e-4 to
  // allow for rounding in the file. The count passed to assert becomes its message on failure.
  auto r = run("local s = translate(1, 2, 3) * sphere(5)\ndump(s, '" + file +
               "')\n"
               "local m = load(Path .. '" +
               file +
               "')\n"
               "assert(#mesh_triangles(m) == #mesh_triangles(s), #mesh_triangles(m))\n"
               "local a, b = bbox(s), bbox(m)\n"
               "for _, k in ipairs({'x', 'y', 'z'}) do\n"
               "  assert(math.abs(a:min_corner()[k] - b:min_corner()[k]) < 1e-4)\n"
               "  assert(math.abs(a:max_corner()[k] - b:max_corner()[k]) < 1e-4)\n"
               "end\nemit(m)\n");
  EXPECT_EQ(r->status(), 0) << r->err();
}

// There is no name generator here, so the four tests are told apart by their index: 0 is stl and 3
// is mesh.
INSTANTIATE_TEST_SUITE_P(EveryReadableFormat, DumpedMeshes, ::testing::Values("stl", "obj", "off", "mesh"));

// One mesh to be grown and eroded after a trip through an STL file. The body is Lua that runs
// before the load, so a case can produce its mesh with the application's own dump functions.
struct t_OffsetOfLoad
{
  const char *name;
  const char *body;  // writes the mesh file 'm.stl' beside the script; empty: one triangle
  const char *error; // empty: the run succeeds
};

void PrintTo(const t_OffsetOfLoad &c, std::ostream *os)
{
  *os << c.name;
}

class OffsetsOfLoads : public ScriptFunctions, public ::testing::WithParamInterface<t_OffsetOfLoad>
{
};

// An STL gives every triangle its own three vertices: linear_offsets and
// erode of a loaded closed mesh failed with "[computeNeighbors] E !=
// edge_to_triangle.end()" unless merge_vertices came first.  Now they join
// the vertices themselves; a mesh that is not a closed surface fails the
// run with what is wrong and where.
TEST_P(OffsetsOfLoads, GrowClosedStlsAndNameTheFaultOfOthers)
{
  const t_OffsetOfLoad &c = GetParam();
  // Wrapping the pointer in a std::string compares the text. Comparing two const char pointers
  // would compare addresses. The triangle must be on disk before run() is called, because the
  // script loads it at once.
  if (std::string(c.body).empty()) {
    m_Home.write("m.stl", c_TriangleStl);
  }
  // The offsets act in both directions of each axis: a 10 mm cube grown by 1 along x and 2 along z
  // measures 12 x 10 x 14, a volume of 1680, checked to within 30. Eroding by 1 takes 1 from every
  // side and leaves 8. For a mesh that is not closed, linear_offsets raises the error, so the
  // assertions after it are not reached.
  auto r =
      run(std::string(c.body) +
          "\nlocal m = load(Path .. 'm.stl')\n"
          "local g = linear_offsets(m, {v(1, 0, 0, 0), v(0, 0, 1, 0)}, {1, 2})\n"
          "local e = bbox(g):extent()\n"
          "assert(math.abs(e.x - 12) < 1e-4 and math.abs(e.y - 10) < 1e-4 and math.abs(e.z - 14) < 1e-4)\n"
          "local vc = volume_and_com(g)\n"
          "assert(math.abs(vc[1] - 12 * 10 * 14) < 30, vc[1])\n"
          "local s = bbox(erode(m, 1)):extent()\n"
          "assert(math.abs(s.x - 8) < 1e-4 and math.abs(s.z - 8) < 1e-4)\n"
          "emit(g)\n");
  if (std::string(c.error).empty()) {
    EXPECT_EQ(r->status(), 0) << r->err();
  } else {
    EXPECT_EQ(r->status(), 1);
    EXPECT_TRUE(contains(r->err(), c.error)) << r->err();
  }
}

// A lone triangle has three edges and each borders one triangle, hence "3 edges". The second cube
// is shifted by (10, 10, 0) and meets the first along the single vertical line x = y = 5. Each
// cube brings two triangles to that edge, which makes the 4 in the message. ClosedCube is the case
// that must succeed although its STL repeats vertices.
INSTANTIATE_TEST_SUITE_P(
    Load, OffsetsOfLoads,
    ::testing::Values(
        t_OffsetOfLoad{"ClosedCube", "dump(cube(10), 'm.stl')", ""},
        t_OffsetOfLoad{
            "OneTriangle", "",
            "[computeNeighbors] E != edge_to_triangle.end(): the mesh is not closed: 3 edges border a "
            "single triangle, the first from (0, 0, 0) to (10, 0, 0)"},
        t_OffsetOfLoad{
            "CubesTouchingAtAnEdge", "dump_union({cube(10), translate(10, 10, 0) * cube(10)}, 'm.stl')",
            "[computeNeighbors] non-manifold mesh: the edge from (5, 5, 0) to (5, 5, 10) is shared by 4 "
            "triangles, where a closed surface has two"}),
    [](const ::testing::TestParamInfo<t_OffsetOfLoad> &info) { return std::string(info.param.name); });

TEST_F(ScriptFunctions, BoxesOfComposedShapesAndVolumes)
{
  // The first cube covers 0 to 10 on each axis, the second 19 to 21 in x and -1 to 1 in y and z,
  // so the union runs from (0, -1, -1) to (21, 10, 10). volume_and_com returns a plain array,
  // volume first and then the centre, which is why vc.volume must be nil. A cube of size 0 must
  // give an empty box, not a point.
  auto r =
      run("local u = union{translate(5, 5, 5) * ccube(10), translate(20, 0, 0) * ccube(2)}\n"
          "local b = bbox(u)\n"
          "local lo, hi = b:min_corner(), b:max_corner()\n"
          "print(string.format('box %.2f %.2f %.2f %.2f %.2f %.2f', lo.x, lo.y, lo.z, hi.x, hi.y, hi.z))\n"
          "local vc = volume_and_com(ccube(10))\n"
          "print(string.format('vc %.1f %.2f %.2f %.2f', vc[1], vc[2], vc[3], vc[4]))\n"
          "assert(vc.volume == nil)\n"
          "local flat = bbox(ccube(0))\n"
          "assert(flat:empty())\n"
          "emit(u)\n");
  // Stops here on a failed run, since the printed lines parsed below would be absent.
  ASSERT_EQ(r->status(), 0) << r->err();
  float lo[3], hi[3];
  const std::string &err = r->err();
  // What the script prints arrives in the captured error text behind a "[lua] " prefix, so the
  // numbers are read back from there.
  size_t p = err.find("[lua] box ");
  ASSERT_NE(p, std::string::npos);
  // sscanf returns how many numbers it filled. Anything below 6 would leave parts of lo and hi
  // uninitialised, so this has to be an ASSERT and not an EXPECT.
  ASSERT_EQ(std::sscanf(err.c_str() + p, "[lua] box %f %f %f %f %f %f", &lo[0], &lo[1], &lo[2], &hi[0],
                        &hi[1], &hi[2]),
            6);
  const float expectLo[3] = {0, -1, -1}, expectHi[3] = {21, 10, 10};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(lo[i], expectLo[i], 0.15f);
    EXPECT_NEAR(hi[i], expectHi[i], 0.15f);
  }
  float v, x, y, z;
  p = err.find("[lua] vc ");
  ASSERT_NE(p, std::string::npos);
  ASSERT_EQ(std::sscanf(err.c_str() + p, "[lua] vc %f %f %f %f", &v, &x, &y, &z), 4);
  // A cube of side 10 has volume 1000; the tolerance of 15 is 1.5 percent of it. The cube is
  // centred, so its centre of mass is the origin.
  EXPECT_NEAR(v, 1000.0f, 15.0f);
  EXPECT_NEAR(x, 0.0f, 0.1f);
  EXPECT_NEAR(y, 0.0f, 0.1f);
  EXPECT_NEAR(z, 0.0f, 0.1f);
}

TEST_F(ScriptFunctions, AabbMethods)
{
  // enlarge(-1) moves every face inwards by 1. The box is 2 wide in x and y, so nothing is left
  // there and it counts as empty, although 2 of its 4 mm remain in z. The brackets in the last
  // search are escaped with '%' because find reads its text as a pattern unless told otherwise.
  auto r = run("local b = bbox(ccube(v(2, 2, 4, 0)))\n"
               "local c = b:center()\nassert(c.x == 0 and c.y == 0 and c.z == 0 and c.w == 0)\n"
               "local e = b:extent()\nassert(e.x == 2 and e.z == 4)\n"
               "b:enlarge(-1)\nassert(b:empty())\n"
               "local ok, msg = pcall(bbox, nil)\nassert(not ok and msg:find('%[bbox%] nil shape'))\n");
  EXPECT_EQ(r->status(), 0) << r->err();
}

TEST_F(ScriptFunctions, BrushColorsAreClampedAndRangeChecked)
{
  // Colour components are clamped to 0..1, so (2, -1, 0.5) is stored as (1, 0, 0.5). The brush id
  // is treated more strictly: 256, -1, 3.5 and not-a-number all raise an error. The arguments 1,
  // true make find search for plain text, so the '[' in the message needs no escape.
  auto r =
      run("set_brush_color(3, 2, -1, 0.5)\n"
          "local ok = pcall(set_brush_color, 256, 1, 1, 1)\nassert(not ok)\n"
          "ok = pcall(set_brush_color, -1, 1, 1, 1)\nassert(not ok)\n"
          "local msg\nok, msg = pcall(set_brush_color, 0/0, 1, 1, 1)\n"
          "assert(not ok and msg:find('[set_brush_color] brush id must be a whole number', 1, true), msg)\n"
          "ok = pcall(set_brush_color, 3.5, 1, 1, 1)\nassert(not ok)\n");
  ASSERT_EQ(r->status(), 0) << r->err();
  // A dynamic_cast to a reference throws when the host has another type, so no null check is
  // needed after it.
  auto &host = dynamic_cast<BrivoScriptHost &>(*r->app().m_ScriptHost);
  EXPECT_EQ(host.m_BrushColors[3], LibOrn::Math::v3f(1.0f, 0.0f, 0.5f));
}

TEST_F(ScriptFunctions, ClearBrushKeepsTheBrushInTheScene)
{
  // Clearing drops both spheres but keeps the entry for brush 3, so the brush still counts as part
  // of the scene. An id beyond 255 is an error here as well.
  auto r = run("emit(sphere(1), 3)\nemit(sphere(2), 3)\nclear_brush(3)\n"
               "assert(not pcall(clear_brush, 256))\n");
  ASSERT_EQ(r->status(), 0) << r->err();
  auto *script = dynamic_cast<CSGTree_script *>(r->app().m_Root.raw());
  ASSERT_NE(script, nullptr);
  const auto &emitted = script->script()->emitted();
  // Checked first, because at(3) below throws when the brush has no entry.
  ASSERT_EQ(emitted.count(3), 1u);
  EXPECT_TRUE(emitted.at(3).empty());
  // Brush 0 (the harness's Void) and brush 3, over nothing.
  EXPECT_EQ(script->root()->toString(), "( <brush>(empty) || <brush>(empty) )");
}

TEST_F(ScriptFunctions, PlainValuesAndChoices)
{
  // A choice can be set by its text or by its number. 'b' is number 1 and the later 2 selects 'c',
  // so the final value is 2 and the change counter has to show both steps.
  auto r = run("set_setting_value('shells', 7)\n"
               "set_setting_value('layer_height_mm', 0.3)\n"
               "set_setting_value('pattern', 'b')\n"
               "set_setting_value('brim', true)\n"
               "set_setting_value('label', 'text with blanks')\n"
               "set_setting_value('pattern', 2)\n");
  ASSERT_EQ(r->status(), 0) << r->err();
  FileWritingService &s = r->fileService();
  EXPECT_EQ(s.m_Shells, 7);
  EXPECT_FLOAT_EQ(s.m_LayerHeight, 0.3f);
  EXPECT_EQ(s.m_Pattern, 2);
  EXPECT_EQ(s.m_PatternChanges, 2);
  EXPECT_TRUE(s.m_Brim);
  EXPECT_EQ(s.m_Label, "text with blanks");
  // The mark tells a value given by the script from one that merely happens to be equal.
  EXPECT_TRUE(setting(*r, "shells")->set_by_script);
}

// Whole numbers beyond an int setting's bounds are clamped, with a warning.
struct t_IntCase
{
  // Pasted into the script as Lua source, which lets the table hold numbers that no int could
  // carry.
  const char *value;
  int expected;
};
class IntLimits : public ScriptFunctions, public ::testing::WithParamInterface<t_IntCase>
{
};
TEST_P(IntLimits, ClampedToTheBounds)
{
  // The setting runs from 1 to 10, so -3 becomes 1 and 1e30 becomes 10. The second case needs the
  // comparison with the bounds to come before the conversion to int, because converting a float
  // beyond the range of int is undefined in C++.
  auto r = run(std::string("set_setting_value('shells', ") + GetParam().value + ")\n");
  ASSERT_EQ(r->status(), 0) << r->err();
  EXPECT_EQ(r->fileService().m_Shells, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, IntLimits,
                         ::testing::Values(t_IntCase{"-3", 1}, t_IntCase{"5", 5}, t_IntCase{"1e30", 10}));

// ---- Values that cannot be applied ----------------------------------------------------

// A value a setting cannot take, in one service: the run fails naming the
// key, the value and what the setting takes, the setting keeps its value,
// and the run_service that follows writes nothing.
struct t_RefusedCase
{
  const char *service;
  // Pasted between the parentheses of the call, so it carries its own Lua quotes. This lets a case
  // pass nil, a table or 0/0 as easily as a number.
  const char *call;   // set_setting_value's arguments
  const char *output; // the name run_service would write
  const char *message;
};

void PrintTo(const t_RefusedCase &c, std::ostream *os)
{
  *os << c.service << " set_setting_value(" << c.call << ")";
}

class RefusedValues : public ScriptFunctions, public ::testing::WithParamInterface<t_RefusedCase>
{
};

TEST_P(RefusedValues, FailTheRunNamingKeyValueAndWhatIsAllowed)
{
  const t_RefusedCase &c = GetParam();
  const std::string file =
      m_Home.write("refused.lua", std::string("set_service('") + c.service + "')\nemit(cube(10), 0)\n" +
                                      "set_setting_value(" + c.call + ")\nrun_service('" + c.output + "')\n");
  InProcessRun r({"-s", file});
  EXPECT_EQ(r.status(), 1);
  EXPECT_TRUE(contains(r.err(), std::string("[set_setting_value] ") + c.message)) << r.err();
  EXPECT_TRUE(contains(r.err(), "refused.lua, line 3")) << r.err();
  // The error must end the script before it reaches run_service, so neither the output file nor
  // the service's message may appear.
  EXPECT_FALSE(std::filesystem::exists(m_Home.path() + c.output));
  EXPECT_FALSE(contains(r.out(), "[run_service] ouput from service"));
}

// Types are not converted: 1 is not true, and the text '0.5' is not a number. Not-a-number and
// infinity are refused, whereas a finite 1e30 given to 'shells' is clamped, as IntLimits shows.
// 'shels' is close enough to a known key to earn a suggestion and 'nope' is not. Some messages
// stop after "from " because the check is a substring match, which leaves the bounds of those
// services free to change.
INSTANTIATE_TEST_SUITE_P(
    Services, RefusedValues,
    ::testing::Values(
        t_RefusedCase{"TestService", "'nope', 1", "out.txt",
                      "unknown setting 'nope' (the number 1 given): service 'TestService' has no setting of "
                      "that key"},
        t_RefusedCase{"TestService", "'shels', 3", "out.txt",
                      "unknown setting 'shels' (the number 3 given): service 'TestService' has no setting of "
                      "that key; did you mean 'shells'?"},
        t_RefusedCase{"TestService", "'brim', 1", "out.txt",
                      "setting 'brim' takes true or false: the number 1 given"},
        t_RefusedCase{"TestService", "'layer_height_mm', true", "out.txt",
                      "setting 'layer_height_mm' takes a number from 0.05 to 1: true given"},
        t_RefusedCase{"TestService", "'layer_height_mm', '0.5'", "out.txt",
                      "setting 'layer_height_mm' takes a number from 0.05 to 1: the text '0.5' given"},
        t_RefusedCase{"TestService", "'shells', nil", "out.txt",
                      "setting 'shells' takes a whole number from 1 to 10: nil given"},
        t_RefusedCase{"TestService", "'label', 5", "out.txt",
                      "setting 'label' takes a text: the number 5 given"},
        t_RefusedCase{"TestService", "'mix', 3", "out.txt",
                      "setting 'mix' takes 4 mixing ratios: the number 3 given"},
        t_RefusedCase{"TestService", "'mix', {0.5, 'x', 0.2}", "out.txt",
                      "setting 'mix' takes mixing ratios as numbers: the text 'x' given"},
        t_RefusedCase{"TestService", "'shells', 12.7", "out.txt",
                      "setting 'shells' takes a whole number from 1 to 10: 12.7 given"},
        t_RefusedCase{"TestService", "'shells', 1/0", "out.txt",
                      "setting 'shells' takes a whole number from 1 to 10: inf given"},
        t_RefusedCase{"TestService", "'layer_height_mm', 0/0", "out.txt",
                      "setting 'layer_height_mm' takes a number from 0.05 to 1: nan given"},
        t_RefusedCase{"TestService", "'layer_height_mm', {[0] = 0.2, [5] = 'x'}", "out.txt",
                      "setting 'layer_height_mm' at height 5 mm takes a number from 0.05 to 1: the text 'x' "
                      "given"},
        t_RefusedCase{"TestService", "'layer_height_mm', {[0] = 0.2, [5] = 0/0}", "out.txt",
                      "setting 'layer_height_mm' at height 5 mm takes a number from 0.05 to 1: nan given"},
        t_RefusedCase{
            "TestService", "'layer_height_mm', {a = 0.2}", "out.txt",
            "setting 'layer_height_mm' takes per-height values keyed by heights in mm: the text 'a' "
            "as a height given"},
        t_RefusedCase{"TestService", "'pattern', 'B'", "out.txt",
                      "setting 'pattern' takes one of 'a', 'b', 'c': 'B' given"},
        t_RefusedCase{"TestService", "'pattern', 7", "out.txt",
                      "setting 'pattern' takes one of 'a', 'b', 'c' (or their numbers 0 to 2): 7 given"},
        t_RefusedCase{"TestService", "'pattern', 2.9", "out.txt",
                      "setting 'pattern' takes one of 'a', 'b', 'c' (or their numbers 0 to 2): 2.9 given"},
        t_RefusedCase{"DLPSlicer", "'export_format', 'xyz'", "part.xyz",
                      "setting 'export_format' takes one of 'wow', 'b9j', 'png': 'xyz' given"},
        t_RefusedCase{"DLPSlicer", "'export_format', 'phz'", "part.phz",
                      "setting 'export_format' takes one of 'wow', 'b9j', 'png' ('phz' needs "
                      "restricted_functionality 1 in the per-user settings): 'phz' given"},
        t_RefusedCase{"DLPSlicer", "'export_format', 'ctb'", "part.ctb",
                      "setting 'export_format' takes one of 'wow', 'b9j', 'png' ('ctb' needs "
                      "restricted_functionality 1 in the per-user settings): 'ctb' given"},
        t_RefusedCase{"MeshExportService", "'meshing_method', 'Voxel magic'", "part.stl",
                      "setting 'meshing_method' takes one of 'Marching cubes', "},
        t_RefusedCase{"FilamentSlicer", "'extruder_temp_degree_c_0', 0/0", "part.gcode",
                      "setting 'extruder_temp_degree_c_0' takes a number from "},
        t_RefusedCase{"FilamentSlicer", "'print_speed_mm_per_sec', -1/0", "part.gcode",
                      "setting 'print_speed_mm_per_sec' takes a number from "},
        // A nozzle has a lower bound only.
        t_RefusedCase{"FilamentSlicer", "'nozzle_diameter_mm_3', 0/0", "part.gcode",
                      "setting 'nozzle_diameter_mm_3' takes a number of at least 0.001: nan given"},
        t_RefusedCase{"FilamentSlicer", "'nozzle_diameter_mm_0', 1/0", "part.gcode",
                      "setting 'nozzle_diameter_mm_0' takes a number of at least 0.001: inf given"}));

// With the Photon family allowed, the restricted formats are choices.
TEST_F(ScriptFunctions, RestrictedFormatsAreChoicesWhenAllowed)
{
  // Must be in place before run(), since the run reads the per-user settings from this home.
  // Without the line, 'phz' is refused, as the RefusedValues table shows.
  m_Home.write(".brivo/brivo_settings.txt", "restricted_functionality 1\n");
  auto r = run("set_service('DLPSlicer')\nset_setting_value('export_format', 'phz')\n");
  EXPECT_EQ(r->status(), 0) << r->err();
  auto format = r->app().getServiceByName("DLPSlicer")->getSetting("export_format");
  // The setting stores an index into its list of choices. Comparing the text at that index keeps
  // the test independent of the order of the formats.
  EXPECT_EQ(format->selections[size_t(*static_cast<int *>(format->rawptr))], "phz");
}

TEST_F(ScriptFunctions, PerHeightValuesAreStoredSorted)
{
  // A Lua table has no defined order of traversal for such keys, so the heights 0, 10, 5 must be
  // sorted into 0, 5, 10 when they are stored. The same holds for the ratios, written here with
  // height 10 first.
  auto r = run("set_setting_value('layer_height_mm', {[0] = 0.2, [10] = 0.3, [5] = 0.25})\n"
               "set_setting_value('mix', {[10] = {0, 1, 0}, [0] = {1, 0, 0}})\n");
  ASSERT_EQ(r->status(), 0) << r->err();
  auto s = setting(*r, "layer_height_mm");
  ASSERT_EQ(s->key_values.size(), 3u);
  // The exact comparison with a double shows that the value was not narrowed to float on its way
  // into the list.
  EXPECT_EQ(s->key_values[0], std::make_pair(0.0, double(0.2)));
  EXPECT_EQ(s->key_values[1].first, 5.0);
  EXPECT_EQ(s->key_values[2].first, 10.0);
  EXPECT_FLOAT_EQ(r->fileService().m_LayerHeight, 0.2f); // the plain value stays
  auto mix = setting(*r, "mix");
  // The per-height ratios sit in the part of the setting reached through rare(), not in
  // key_values, which holds plain numbers.
  ASSERT_EQ(mix->rare().key_ratios.size(), 2u);
  EXPECT_EQ(mix->rare().key_ratios[0].first, 0.0f);
  EXPECT_EQ(mix->rare().key_ratios[0].second[0], 1.0f);
  EXPECT_EQ(mix->rare().key_ratios[1].second[1], 1.0f);
}

TEST_F(ScriptFunctions, RatiosAndTheirErrors)
{
  auto r = run("set_setting_value('mix', {0.5, 0.3, 0.2})\n");
  ASSERT_EQ(r->status(), 0) << r->err();
  EXPECT_EQ(r->fileService().m_Mix[1], 0.3f);
  auto bad = run("set_setting_value('mix', {0.5, 0.5})\n");
  EXPECT_EQ(bad->status(), 1);
  EXPECT_TRUE(contains(bad->err(), "incorrect number of channels for setting 'mix'. Expected 3, given 2."));
  // This is a new run with its own service, so the 0.5 stored by the first run is not carried
  // over. A 0 here means that the first ratio was not written before the count was found to be
  // wrong.
  EXPECT_EQ(bad->fileService().m_Mix[0], 0.0f); // checked before anything is stored
  auto notTable = run("set_setting_value('mix', nil)\n");
  EXPECT_EQ(notTable->status(), 1);
  EXPECT_TRUE(contains(notTable->err(), "[set_setting_value] expecting a table for setting 'mix'"));
}

TEST_F(ScriptFunctions, EncodedFieldIsDecodedBeforeAnythingChanges)
{
  // Two cells along each axis with four bytes per cell make 32 bytes. The values i * 7 all differ
  // and stay below 256, so a misplaced byte would show.
  unsigned char cells[2 * 2 * 2 * 4];
  for (unsigned i = 0; i < sizeof(cells); ++i) {
    cells[i] = static_cast<unsigned char>(i * 7);
  }
  std::string good = LibOrn::ArrayHelpers::packToBase64(cells, sizeof(cells));
  // The first call stores a valid field and the second must fail while unpacking. Their boxes end
  // at 10 and at 20, which tells afterwards whose data the setting holds.
  auto r = run(
      "set_setting_value('density_field', '" + good +
      "', v(2, 2, 2, 0), v(0, 0, 0, 0), v(10, 10, 10, 0))\n"
      "set_setting_value('density_field', 'bm90IHpsaWI=', v(2, 2, 2, 0), v(0, 0, 0, 0), v(20, 20, 20, 0))\n");
  EXPECT_EQ(r->status(), 1);
  EXPECT_TRUE(contains(r->err(), "[ArrayHelpers::unpack] error"));
  auto s = setting(*r, "density_field");
  ASSERT_EQ(s->rare().field.size(), 8u);
  // Cell (1, 1, 1) is the last of the eight and owns bytes 28 to 31, so its fourth component is
  // byte 31, with the value 217.
  EXPECT_EQ(s->rare().field.at(1, 1, 1)[3], static_cast<unsigned char>(31 * 7));
  EXPECT_EQ(s->rare().field_box_mm.maxs[0], 10.0f); // the failed call left the first field whole
  // The same 32 bytes are now declared as 2000 x 2000 x 2000 cells, which is 8,000,000,000. The
  // size must be refused as such, before a field of that size is set up.
  auto sized = run("set_setting_value('density_field', '" + good +
                   "', v(2000, 2000, 2000, 0), v(0, 0, 0, 0), v(1, 1, 1, 0))\n");
  EXPECT_EQ(sized->status(), 1);
  EXPECT_TRUE(contains(sized->err(), "out of range"));
}

TEST_F(ScriptFunctions, FieldsGivenToTheHostAreStoredInTheFieldSetting)
{
  // The empty body serves to get a running application with TestService selected; the field is
  // then handed over from C++.
  auto r = run("");
  ASSERT_EQ(r->status(), 0) << r->err();
  // Three bytes per texel here, so 24 in all, while the stored field has four components per cell.
  // The missing fourth is filled with 0, which is checked below.
  std::vector<uint8_t> texels(2 * 2 * 2 * 3);
  for (size_t i = 0; i < texels.size(); ++i) {
    texels[i] = static_cast<uint8_t>(i * 5);
  }
  const float mn[3] = {-1, -2, -3}, mx[3] = {4, 5, 6};
  r->app().storeFieldSetting("density_field", 2, 2, 2, 3, texels, mn, mx);
  auto s = setting(*r, "density_field");
  ASSERT_EQ(s->rare().field.size(), 8u);
  // The last cell, number 7, starts at byte 7 * 3 = 21, so its first and third components come
  // from bytes 21 and 23.
  EXPECT_EQ(s->rare().field.at(1, 1, 1)[0], static_cast<unsigned char>(21 * 5));
  EXPECT_EQ(s->rare().field.at(1, 1, 1)[2], static_cast<unsigned char>(23 * 5));
  EXPECT_EQ(s->rare().field.at(1, 1, 1)[3], 0);
  EXPECT_EQ(s->rare().field_box_mm.mins[1], -2.0f);
  EXPECT_EQ(s->rare().field_box_mm.maxs[2], 6.0f);
  EXPECT_TRUE(s->set_by_script);
  struct t_Refusal
  {
    const char *key;
    size_t bytes;
    const char *message;
  };
  // An unknown key, a setting that cannot hold a field, and data of the wrong length: 2 x 2 x 2
  // texels of 3 bytes need 24 bytes and 5 are given.
  const t_Refusal refusals[] = {
      {"nope", texels.size(), "[lua_set_setting_value_field] unknown setting 'nope'"},
      {"shells", texels.size(), "[lua_set_setting_value_field] setting 'shells' cannot be a field (?)"},
      {"density_field", 5, "field of setting 'density_field' is 2 x 2 x 2 texels of 3 bytes, but 5 bytes"},
  };
  for (const t_Refusal &c : refusals) {
    try {
      r->app().storeFieldSetting(c.key, 2, 2, 2, 3, std::vector<uint8_t>(c.bytes), mn, mx);
      // Reached when nothing was thrown. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << c.key << " was stored";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_TRUE(contains(e.message(), c.message)) << e.message();
    }
  }
  // After the three refusals the field stored first must still be there, unchanged.
  EXPECT_EQ(setting(*r, "density_field")->rare().field.at(1, 1, 1)[0], static_cast<unsigned char>(21 * 5));
}

TEST_F(ScriptFunctions, TextureFieldCopiesTheTexelsOfAnEightBitTexture)
{
  // The texel is overwritten after the call, so a setting that merely referred to the texture
  // would read 0 below. Of the refused calls, one uses a texture of another format, one a box from
  // (0, 0, 0) to (1, 0, 1), which has no height in y and so no volume, and one an unknown key.
  auto r = run("local t = tex3d_rgba8f(2, 1, 1)\n"
               "t:set(1, 0, 0, v(1, 0.5, 0, 1))\n"
               "set_setting_value('density_field', t, v(0, 0, 0, 0), v(4, 4, 4, 0))\n"
               "t:set(1, 0, 0, v(0, 0, 0, 0))\n" // the setting keeps its own copy
               "local function fails(f, text)\n"
               "  local ok, e = pcall(f)\n"
               "  assert(not ok and e:find(text, 1, true), tostring(e))\n"
               "end\n"
               "fails(function() set_setting_value('density_field', tex3d_r32f(1, 1, 1), v(0,0,0,0), "
               "v(1,1,1,0)) end,\n"
               "      '[bind_tex3d_to_setting] texture format not in r8f')\n"
               "fails(function() set_setting_value('density_field', t, v(0,0,0,0), v(1,0,1,0)) end,\n"
               "      '[lua_set_setting_value_field]: empty field volume')\n"
               "fails(function() set_setting_value('no_such_key', t, v(0,0,0,0), v(1,1,1,0)) end,\n"
               "      \"[lua_set_setting_value_field] unknown setting 'no_such_key'\")\n");
  EXPECT_EQ(r->status(), 0) << r->err();
  auto s = setting(*r, "density_field");
  ASSERT_EQ(s->rare().field.size(), 2u);
  // The component 1.0 becomes the byte 255, and the texel that was never set reads 0. The cast to
  // int makes a failure print a number instead of a character.
  EXPECT_EQ(int(s->rare().field.at(1, 0, 0)[0]), 255);
  EXPECT_EQ(int(s->rare().field.at(0, 0, 0)[0]), 0);
  // The box is still the one of the first call, so the refused calls that followed did not touch
  // the setting.
  EXPECT_EQ(s->rare().field_box_mm.maxs[2], 4.0f);
  EXPECT_TRUE(s->set_by_script);
}

// ---- Values out of range, in every service ---------------------------------------------

// What set_setting_value makes of one number for one setting of one of the
// five services: stored silently, clamped to a bound with a warning, or
// refused (the run fails naming the key and the rule).
enum e_Outcome
{
  e_Stored,
  e_ClampedToMin,
  e_ClampedToMax,
  e_Refused
};

struct t_RangeCase
{
  const char *service;
  const char *key;
  // A float, because the test reads the setting's storage as a float. A setting of another type
  // must not be added to this table.
  float value;
  e_Outcome outcome;
  const char *rule; // of a refused value
};

// GoogleTest prints a parameter through its stream operator when there is one, so a failing case
// shows its service, key and value.
std::ostream &operator<<(std::ostream &o, const t_RangeCase &c)
{
  return o << c.service << " " << c.key << " = " << c.value;
}

class SettingRanges : public ScriptFunctions, public ::testing::WithParamInterface<t_RangeCase>
{
};

TEST_P(SettingRanges, OutOfRangeIsWarnedAndImpossibleSizesFailTheRun)
{
  const t_RangeCase &c = GetParam();
  // The stream prints six significant digits, so 0.0001f reads "0.0001" and not the longer decimal
  // that a float really holds. The same text goes into the script and into the expected message,
  // which keeps the two in step.
  std::ostringstream value;
  value << c.value;
  // The last line prints a marker. Finding it in the output, or not, shows whether the script went
  // on after the setting was given.
  std::string file = m_Home.write("r.lua", std::string("set_service('") + c.service + "')\nemit(Void)\n" +
                                               "set_setting_value('" + c.key + "', " + value.str() + ")\n" +
                                               "print('after')\n");
  InProcessRun r({"-s", file});
  auto s = r.app().getServiceByName(c.service)->getSetting(c.key);
  // The setting is dereferenced next, so a key that the service does not know has to stop the test
  // here.
  ASSERT_FALSE(s.isNull());
  const float stored = *static_cast<const float *>(s->rawptr);
  const std::string prefix = std::string("[set_setting_value] setting '") + c.key + "'";
  switch (c.outcome) {
  case e_Stored:
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_EQ(stored, c.value);
    EXPECT_FALSE(contains(r.err(), "[set_setting_value]")) << r.err();
    break;
  case e_ClampedToMin:
  case e_ClampedToMax: {
    EXPECT_EQ(r.status(), 0) << r.err();
    const bool min = c.outcome == e_ClampedToMin;
    // The bound is read from the service itself, so the table does not repeat it and stays valid
    // when a service changes its limits.
    const float bound = *static_cast<const float *>(min ? s->rawptr_min : s->rawptr_max);
    EXPECT_EQ(stored, bound);
    std::ostringstream warning;
    warning << prefix << ": " << c.value << (min ? " is below its minimum, " : " is above its maximum, ")
            << bound << " is used\n";
    EXPECT_TRUE(contains(r.err(), warning.str())) << r.err();
    EXPECT_TRUE(contains(r.err(), "after"));
    break;
  }
  case e_Refused:
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.err(), prefix + " " + c.rule + ": " + value.str() + " given")) << r.err();
    // Besides ending the run, a refusal must leave the impossible value out of the setting.
    EXPECT_NE(stored, c.value);
    EXPECT_FALSE(contains(r.err(), "[lua] after"));
    break;
  }
}

// Two rules are told apart. A size that must be positive refuses 0 and negatives but clamps a tiny
// positive number: a layer height of 0 or -0.05 fails, while 0.0001 is raised to the minimum. A
// size that may be absent, such as a cover thickness or a beam diameter, accepts 0 and refuses
// negatives.
INSTANTIATE_TEST_SUITE_P(
    EveryService, SettingRanges,
    ::testing::Values(
        t_RangeCase{"FilamentSlicer", "z_layer_height_mm", 0.25f, e_Stored, ""},
        t_RangeCase{"FilamentSlicer", "z_layer_height_mm", -0.05f, e_Refused, "must be positive"},
        t_RangeCase{"FilamentSlicer", "z_layer_height_mm", 0.0f, e_Refused, "must be positive"},
        t_RangeCase{"FilamentSlicer", "z_layer_height_mm", 0.0001f, e_ClampedToMin, ""},
        t_RangeCase{"FilamentSlicer", "nozzle_diameter_mm_0", -0.4f, e_Refused, "must be positive"},
        t_RangeCase{"FilamentSlicer", "cover_thickness_mm_0", -1.0f, e_Refused, "cannot be negative"},
        t_RangeCase{"FilamentSlicer", "cover_thickness_mm_0", 0.0f, e_Stored, ""},
        t_RangeCase{"FilamentSlicer", "print_speed_mm_per_sec", -5.0f, e_ClampedToMin, ""}, // not a size
        t_RangeCase{"DLPSlicer", "z_layer_height_mm", -0.05f, e_Refused, "must be positive"},
        t_RangeCase{"DLPSlicer", "z_layer_height_mm", 0.0001f, e_ClampedToMin, ""},
        t_RangeCase{"DLPSlicer", "z_layer_height_mm", 0.05f, e_Stored, ""},
        t_RangeCase{"LaserCutSlicer", "beam_diameter_mm", -0.1f, e_Refused, "cannot be negative"},
        t_RangeCase{"LaserCutSlicer", "beam_diameter_mm", 0.0f, e_Stored, ""},
        t_RangeCase{"LaserCutSlicer", "z_slicing_height_mm", 2000.0f, e_ClampedToMax, ""},
        t_RangeCase{"SVGSlicer", "slice_thickness_mm", -1.0f, e_Refused, "must be positive"},
        t_RangeCase{"SVGSlicer", "slice_thickness_mm", 0.0001f, e_ClampedToMin, ""},
        t_RangeCase{"SVGSlicer", "stroke_width_px_0", -1.0f, e_Refused, "cannot be negative"},
        t_RangeCase{"SVGSlicer", "stroke_width_px_0", 0.0f, e_Stored, ""},
        t_RangeCase{"MeshExportService", "voxel_size_mm", 0.001f, e_ClampedToMin, ""},
        t_RangeCase{"MeshExportService", "voxel_size_mm", -0.5f, e_Refused, "must be positive"},
        t_RangeCase{"MeshExportService", "voxel_size_mm", 0.5f, e_Stored, ""}));

// Per-height values meet the same rules, each entry named by its height.
TEST_F(ScriptFunctions, PerHeightValuesAreCheckedEntryByEntry)
{
  // The entry at height 0 is within the bounds and the one at 5 is below the minimum, so one is
  // stored as given and the other is raised. The warning has to name the height, because the key
  // alone would not tell which entry was changed.
  auto clamped = run("set_service('FilamentSlicer')\n"
                     "set_setting_value('z_layer_height_mm', {[0] = 0.2, [5] = 0.0001})\n");
  ASSERT_EQ(clamped->status(), 0) << clamped->err();
  auto s = clamped->app().getServiceByName("FilamentSlicer")->getSetting("z_layer_height_mm");
  ASSERT_EQ(s->key_values.size(), 2u);
  const float min = *static_cast<const float *>(s->rawptr_min);
  // The minimum is a float and the list holds doubles, so the bound is widened for an exact
  // comparison.
  EXPECT_EQ(s->key_values[1].second, double(min));
  EXPECT_TRUE(contains(clamped->err(),
                       "[set_setting_value] setting 'z_layer_height_mm' at height 5 mm: 0.0001 is "
                       "below its minimum"))
      << clamped->err();
  auto refused = run("set_service('FilamentSlicer')\n"
                     "set_setting_value('z_layer_height_mm', {[0] = 0.2, [5] = -0.1})\n");
  EXPECT_EQ(refused->status(), 1);
  EXPECT_TRUE(contains(refused->err(),
                       "[set_setting_value] setting 'z_layer_height_mm' at height 5 mm must be "
                       "positive: -0.1 given"))
      << refused->err();
  // One bad entry refuses the whole table: the valid 0.2 at height 0 is not kept either.
  EXPECT_TRUE(
      refused->app().getServiceByName("FilamentSlicer")->getSetting("z_layer_height_mm")->key_values.empty());
}

} // namespace

namespace {

TEST_F(ScriptFunctions, InstalledEffectsAreListedAndHollowAShape)
{
  // A bare application, without a script host or an environment, is enough for listing the
  // effects.
  BrivoSlicerApplication app;
  std::vector<BrivoSlicerApplication::t_EffectScript> effects;
  LibOrnTest::CaptureStream err(std::cerr);
  app.loadEffectsList(effects);
  // Found by file name rather than by position, so that adding other effects does not disturb the
  // test.
  auto hollow = std::find_if(effects.begin(), effects.end(),
                             [](const auto &e) { return e.path.find("hollow.lua") != std::string::npos; });
  ASSERT_NE(hollow, effects.end());
  EXPECT_EQ(hollow->names.at("en"), "Hollow");
  // The two bytes are the UTF-8 form of the accented capital E. The escape ends after 89 because
  // the 'v' that follows is not a hexadecimal digit.
  EXPECT_EQ(hollow->names.at("fr"), "\xC3\x89vider");
  // A script includes files of its own folder only: a copy of the effect.
  std::ifstream installed(hollow->path, std::ios::binary);
  std::ostringstream text;
  text << installed.rdbuf();
  const std::string copy = m_Home.write("hollow.lua", text.str());
  // Running the file defines the function effect, which is then applied to a 20 mm cube. The
  // volume is printed with one decimal and read back from the log.
  auto r = run("dofile('" + copy +
               "')\nlocal s = effect(cube(20))\nemit(s, 1)\n"
               "print(string.format('hollow %.1f', volume_and_com(s)[1]))\n");
  ASSERT_EQ(r->status(), 0) << r->err();
  float v = 0;
  size_t p = r->err().find("[lua] hollow ");
  ASSERT_NE(p, std::string::npos);
  // Without a parsed number, v would keep its initial 0 and the next check would report a wrong
  // volume instead of a missing line.
  ASSERT_EQ(std::sscanf(r->err().c_str() + p, "[lua] hollow %f", &v), 1);
  // A wall of 2 mm on both sides leaves a cavity of 20 - 4 = 16 mm, so the expected volume is 8000
  // - 4096 = 3904, give or take 40.
  EXPECT_NEAR(v, 8000.0f - 16.0f * 16.0f * 16.0f, 40.0f); // a 2 mm wall
}

} // namespace
