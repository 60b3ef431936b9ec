// Mesh files, messages and outside input of the modelling interface: the
// argument checks of the mesh, offset, hull, Voronoi and file functions,
// meshes written by dump that admesh reads back closed, the console lines
// of nesting and skeletons, and deterministic mutation runs over the font
// and drawing readers.

#include "ScriptTestHarness.h"

#include "libcsgtree_lua/FontFile.h"
#include "libcsgtree_lua/LuaText.h"
#include "libcsgtree_lua/SvgReader.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using LibOrn::Memory::Pointer::AutoPtr;

extern char **environ;

namespace {

const std::string c_Data = std::string(BRIVO_LUA_TEST_SCRIPTS) + "/data/";
const std::string c_Font = std::string(BRIVO_TEST_ASSETS_DIR) + "/Cousine-Regular.ttf";

std::string slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program with an argument vector, its output into `out`; the exit
// status, or -1 when it could not start.
int runProgram(const std::vector<std::string> &args, const std::string &out)
{
  std::vector<char *> argv;
  for (const std::string &a : args) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number after "<label> :" in admesh's report (the Final column for
// the facet rows).
double admeshValue(const std::string &report, const std::string &label)
{
  const size_t at = report.find(label);
  if (at == std::string::npos) {
    return NAN;
  }
  const size_t colon = report.find(':', at);
  std::istringstream s(report.substr(colon + 1, report.find('\n', colon) - colon - 1));
  double first = NAN, last = NAN;
  s >> first;
  last = first;
  s >> last;
  return label == "Volume" ? first : last;
}

} // namespace

class LuaMeshFiles : public ScriptTest
{
};

// Offsets (negative ones too), hulls and dump_union write closed meshes
// whose volume admesh reads back: {script line, file, volume}.
TEST_F(LuaMeshFiles, DumpedMeshesAreClosedForAdmesh)
{
  struct t_Case
  {
    const char *code;
    const char *file;
    double volume;
  };
  const t_Case cases[] = {
      {"dump(linear_offsets(c, {v(1,0,0,0), v(0,1,0,0), v(0,0,1,0)}, {1, 1, 1}), 'grown.stl')", "grown.stl",
       1728.0},
      {"dump(linear_offsets(scale(v(2,2,2,0)) * c, {v(0,0,1,0)}, {1}), 'scaled.stl')", "scaled.stl", 8800.0},
      // A sweep of 2 along the diagonal adds 2 times the cube's shadow across
      // it (10 sqrt(2) by 10).
      {"dump(linear_offsets(c, {v(1,1,0,0)}, {1}), 'diagonal.stl')", "diagonal.stl",
       1000.0 + 200.0 * std::sqrt(2.0)},
      {"dump_union({c, translate(v(20,0,0,0)) * convex_hull(c)}, 'pair.stl')", "pair.stl", 2000.0},
      {"dump(erode(c, 1), 'eroded.stl')", "eroded.stl", 512.0},
      {"dump(linear_offsets(c, {v(1,1,0,0)}, {-1}), 'slanted.stl')", "slanted.stl",
       (10.0 - std::sqrt(2.0)) * (10.0 - std::sqrt(2.0)) * 10.0},
  };
  for (const t_Case &tc : cases) {
    AutoPtr<Script> s = run(std::string("local c = cube(v(10, 10, 10, 0))\n") + tc.code + "\nemit(c, 0)\n");
    ASSERT_FALSE(s->hasErrors()) << s->error();
    const std::string report = m_Dir + tc.file + ".txt";
    const int status = runProgram({"admesh", m_Dir + tc.file}, report);
    if (status == -1) {
      GTEST_SKIP() << "admesh is not installed";
    }
    const std::string text = slurp(report);
    EXPECT_NEAR(admeshValue(text, "Volume"), tc.volume, tc.volume * 1e-4) << tc.code << "\n" << text;
    EXPECT_EQ(admeshValue(text, "Total disconnected facets"), 0.0) << tc.code;
    EXPECT_EQ(admeshValue(text, "Backwards edges"), 0.0) << tc.code;
    EXPECT_EQ(admeshValue(text, "Facets reversed"), 0.0) << tc.code;
  }
}

namespace {

struct t_TextMesh
{
  std::vector<double> points;  // x, y, z of each vertex
  std::vector<long> triangles; // three indices each
};

// The points and faces of a VRML file as the VRML writer lays them out;
// empty when the file does not hold them.
t_TextMesh readVrml(const std::string &text)
{
  t_TextMesh m;
  const size_t points = text.find("point [\n"), index = text.find("coordIndex [\n");
  if (points == std::string::npos || index == std::string::npos) {
    return m;
  }
  std::istringstream p(text.substr(points + 8, text.find(']', points) - points - 8));
  for (double x, y, z; p >> x >> y >> z && p.get() == ',';) {
    m.points.insert(m.points.end(), {x, y, z});
  }
  std::istringstream t(text.substr(index + 13, text.find(']', index) - index - 13));
  for (long a, b, c, end; t >> a >> b >> c >> end && end == -1 && t.get() == ',';) {
    m.triangles.insert(m.triangles.end(), {a, b, c});
  }
  return m;
}

} // namespace

// A VRML dump holds the points and triangles of the moved mesh: the same as
// its binary dump, within the six decimals that VRML writes.
TEST_F(LuaMeshFiles, DumpedVrmlReadsBackToTheSameTriangles)
{
  AutoPtr<Script> s = run("local c = translate(v(100, -20, 3, 0)) * sphere(4)\ndump(c, 'c.wrl')\n"
                          "dump(c, 'c.mesh')\nemit(c, 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  const t_TextMesh wrl = readVrml(slurp(m_Dir + "c.wrl"));
  std::unique_ptr<LibOrn::Mesh::TriangleMesh> bin(LibOrn::Mesh::loadTriangleMesh((m_Dir + "c.mesh").c_str()));
  ASSERT_GT(bin->numTriangles(), 0u);
  ASSERT_EQ(wrl.points.size(), 3 * size_t(bin->numVertices()));
  ASSERT_EQ(wrl.triangles.size(), 3 * size_t(bin->numTriangles()));
  for (unsigned v = 0; v < bin->numVertices(); ++v) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(wrl.points[3 * v + k], bin->posAt(v).data()[k], 1e-4) << "vertex " << v;
    }
  }
  for (unsigned t = 0; t < bin->numTriangles(); ++t) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(wrl.triangles[3 * t + k], long(bin->triangleAt(t).data()[k])) << "triangle " << t;
    }
  }
}

// A failing dump leaves no file, and its message names the file the
// script asked for, never the temporary one.
TEST_F(LuaMeshFiles, AFailedDumpNamesTheScriptsFileAndLeavesNothing)
{
  const char *const cases[][2] = {
      {"dump(c, 'model.lua/c.wrl')", "[dump] cannot write 'model.lua/c.wrl': "},
      {"dump(c, 'c')", "[dump] cannot write 'c': "},
      {"dump_union({c}, 'model.lua/u.ply')", "[dump_mesh_union] cannot write 'model.lua/u.ply': "}};
  for (const auto &c : cases) {
    const char *call = c[0];
    AutoPtr<Script> s = run(std::string("local c = cube(v(1, 1, 1, 0))\n") + call + "\nemit(c, 0)\n");
    ASSERT_TRUE(s->hasErrors()) << call;
    EXPECT_EQ(s->error().rfind(c[1], 0), 0u) << s->error();
    EXPECT_EQ(s->error().find("partial"), std::string::npos) << s->error();
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(m_Dir)) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"model.lua"})) << call;
  }
}

// Missing folders of the output are made, as the services make theirs;
// a name refused leaves none behind.
TEST_F(LuaMeshFiles, DumpMakesTheMissingFoldersOfItsOutput)
{
  AutoPtr<Script> s = run("local c = cube(v(1, 1, 1, 0))\ndump(c, 'made/deep/one.stl')\n"
                          "dump_union({c}, 'made/other/union.obj')\nemit(c, 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  EXPECT_TRUE(std::filesystem::is_regular_file(m_Dir + "made/deep/one.stl"));
  EXPECT_TRUE(std::filesystem::is_regular_file(m_Dir + "made/other/union.obj"));
  AutoPtr<Script> refused = run("local c = cube(v(1, 1, 1, 0))\ndump(c, 'never/x.step')\nemit(c, 0)\n");
  EXPECT_TRUE(refused->hasErrors());
  EXPECT_FALSE(std::filesystem::exists(m_Dir + "never"));
}

// The file appears whole under its name and no temporary file stays.
TEST_F(LuaMeshFiles, DumpWritesOnlyItsFileInTheScriptFolder)
{
  AutoPtr<Script> s =
      run("local c = cube(v(1, 1, 1, 0))\ndump(c, 'one.stl')\ndump_union({c}, 'union.stl')\nemit(c, 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(m_Dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"model.lua", "one.stl", "union.stl"}));
  // dump_union of one shape writes what dump writes.
  EXPECT_EQ(slurp(m_Dir + "one.stl").substr(84), slurp(m_Dir + "union.stl").substr(84));
}

TEST_F(LuaMeshFiles, NestingAndSkeletonsReportOnTheConsole)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s =
      run("local function sq(a, b) return {v(a, a, 0, 0), v(b, a, 0, 0), v(b, b, 0, 0), v(a, b, 0, 0)} "
          "end\ncontours_by_nest_level({sq(0, 10), sq(2, 8), sq(4, 6)})\nload_skeleton('" +
          c_Data + "skeleton.txt')\nemit(Void, 0)\n");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s->hasErrors()) << s->error();
  EXPECT_NE(err.find("level 1, 1 contours.\nlevel 2, 1 contours.\nlevel 3, 1 contours.\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Loaded skeleton (1 edges)\n"), std::string::npos) << err;
  EXPECT_EQ(s->dependencies().count(c_Data + "skeleton.txt"), 1u);
}

// Skeleton files that end the base reader with an assertion get an error
// naming the file: {content, message after the file name}.
TEST_F(LuaMeshFiles, MalformedSkeletonsNameTheFile)
{
  const std::pair<std::string, std::string> cases[] = {
      {"v 0 0 0 s 1 0", "': segment 1 refers to point 0"},
      {"v 0 0 0 s -1 1", "': segment 1 refers to point -1"},
      {"v " + std::string(1100, '1') + " 0 0", "': a number of more than 1023 characters"},
      {"v 0 0 0 s 1", "': the file ends inside a segment record"},
  };
  for (const auto &c : cases) {
    const std::string path = write("bad.skel", c.first);
    AutoPtr<Script> s = run("load_skeleton('" + path + "')\nemit(Void, 0)\n");
    ASSERT_TRUE(s->hasErrors()) << c.first;
    const std::string want = "[load_skeleton] '" + path + c.second;
    EXPECT_EQ(s->error().substr(0, want.size()), want);
  }
}

namespace {

// A deterministic generator for the mutation runs.
struct t_Mutator
{
  uint64_t state;
  uint32_t next()
  {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(state >> 33);
  }
  // One to four changes: a byte set, a 32-bit word set (offsets, counts),
  // or the end cut off.
  void mutate(std::string &bytes)
  {
    const int changes = 1 + int(next() % 4);
    for (int k = 0; k < changes && !bytes.empty(); ++k) {
      const size_t at =
          (next() % 4 == 0 ? next() % std::min<size_t>(bytes.size(), 512) : next() % bytes.size());
      switch (next() % 4) {
      case 0:
        bytes[at] = char(next());
        break;
      case 1:
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
          bytes[at + i] = char(next() % 2 ? 0xff : next());
        }
        break;
      case 2:
        bytes[at] = char(bytes[at] ^ (1 << (next() % 8)));
        break;
      default:
        bytes.resize(at);
        break;
      }
    }
  }
};

// Runs per reader: BRIVO_MUTATION_RUNS for longer searches, else `normal`.
int mutationRuns(int normal)
{
  const char *env = std::getenv("BRIVO_MUTATION_RUNS");
  return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : normal;
}

} // namespace

// Mutated fonts load or fail with the loader's message; what loads gives
// letters, kerning and metrics without reading outside the file.
TEST(FontFileMutations, EndInAFontOrItsError)
{
  const std::string original = slurp(c_Font);
  ASSERT_FALSE(original.empty()) << c_Font;
  t_Mutator m{20261218};
  int loaded = 0;
  for (int run = 0; run < mutationRuns(1000); ++run) {
    std::string bytes = original;
    m.mutate(bytes);
    try {
      FontFile font("mutation", std::vector<unsigned char>(bytes.begin(), bytes.end()));
      ++loaded;
      for (wchar_t c : std::wstring(L"AVg%\u00e9")) {
        std::vector<std::vector<LibOrn::Math::Tuple<float, 3>>> contours;
        stb_make_letter(font, c, contours);
        font.kernAdvance('A', int(c));
        int advance = 0, bearing = 0;
        font.horizontalMetrics(int(c), advance, bearing);
      }
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_EQ(std::string(e.message()).substr(0, 23), "Could not load font 'mu") << e.message();
    }
  }
  EXPECT_GT(loaded, 0);
}

TEST(FontFileMutations, DirectoryPastTheEndIsRefused)
{
  std::string bytes = slurp(c_Font);
  ASSERT_GT(bytes.size(), 64u);
  // The first table's offset moved past the end of the file.
  bytes[12 + 8] = char(0x7f);
  try {
    FontFile font("moved", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    FAIL() << "loaded";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "Could not load font 'moved': a table lies past the end of the file");
  }
}

// Mutated drawings parse or fail with the reader's message; what parses
// flattens into finite points.
TEST(SvgMutations, EndInADrawingOrItsError)
{
  const std::string original = slurp(c_Data + "shapes.svg");
  ASSERT_FALSE(original.empty());
  t_Mutator m{4600};
  int parsed = 0;
  for (int run = 0; run < mutationRuns(2000); ++run) {
    std::string text = original;
    m.mutate(text);
    try {
      const t_SvgDrawing d = parseSvg(text, 96.0f);
      ++parsed;
      for (const t_SvgShape &shape : d.shapes) {
        for (const auto &path : shape.paths) {
          std::vector<LibOrn::Math::v2f> flat;
          for (size_t s = 0; s + 3 < path.size(); s += 3) {
            svgFlattenCubicBezier(flat, path[s][0], path[s][1], path[s + 1][0], path[s + 1][1],
                                  path[s + 2][0], path[s + 2][1], path[s + 3][0], path[s + 3][1], 0.05f, 0);
          }
          EXPECT_LE(flat.size(), 2048 * path.size());
        }
      }
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_NE(std::string(e.message()).find("(line "), std::string::npos) << e.message();
    }
  }
  EXPECT_GT(parsed, 0);
}

namespace {

// Nonzero winding of the point about the closed polylines.
int winding(const std::vector<std::vector<LibOrn::Math::v2f>> &polys, double x, double y)
{
  int w = 0;
  for (const auto &p : polys) {
    for (size_t i = 0; i < p.size(); ++i) {
      const LibOrn::Math::v2f &a = p[i], &b = p[(i + 1) % p.size()];
      if ((a[1] <= y) != (b[1] <= y)) {
        const double cx = a[0] + (y - a[1]) / (double(b[1]) - a[1]) * (double(b[0]) - a[0]);
        if (cx > x) {
          w += b[1] > a[1] ? 1 : -1;
        }
      }
    }
  }
  return w;
}

double distanceToEdges(const std::vector<std::vector<LibOrn::Math::v2f>> &polys, double x, double y)
{
  double best = 1e30;
  for (const auto &p : polys) {
    for (size_t i = 0; i < p.size(); ++i) {
      const double ax = p[i][0], ay = p[i][1], bx = p[(i + 1) % p.size()][0], by = p[(i + 1) % p.size()][1];
      const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::max(0.0, std::min(1.0, ((x - ax) * dx + (y - ay) * dy) / len2)) : 0.0;
      best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
  }
  return best;
}

} // namespace

// The filled area of every path matches librsvg's raster of the drawing,
// but for a border of a pixel and a half along the outlines.
TEST(SvgRaster, FilledPathsMatchLibrsvg)
{
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string png = dir + "/brivo-fills-" + std::to_string(getpid()) + ".png";
  const int status =
      runProgram({"rsvg-convert", "-w", "200", "-h", "120", "-o", png, c_Data + "fills.svg"}, png + ".log");
  std::filesystem::remove(png + ".log");
  if (status != 0) {
    std::filesystem::remove(png);
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  std::unique_ptr<LibOrn::Image::Image> img(LibOrn::Image::loadImage(png.c_str()));
  std::filesystem::remove(png);
  ASSERT_TRUE(img && img->numComp() == 4 && img->sizeOfComp() == 1);
  // At 96 dpi a user unit (a pixel here) is 25.4 / 96 mm.
  const t_SvgDrawing d = parseSvg(slurp(c_Data + "fills.svg"), 96.0f);
  ASSERT_EQ(d.shapes.size(), 10u);
  const double px = 96.0 / 25.4;
  std::vector<std::vector<std::vector<LibOrn::Math::v2f>>> shapes;
  for (const t_SvgShape &shape : d.shapes) {
    shapes.emplace_back();
    for (const auto &path : shape.paths) {
      std::vector<LibOrn::Math::v2f> flat{path.front()};
      for (size_t s = 0; s + 3 < path.size(); s += 3) {
        svgFlattenCubicBezier(flat, path[s][0], path[s][1], path[s + 1][0], path[s + 1][1], path[s + 2][0],
                              path[s + 2][1], path[s + 3][0], path[s + 3][1], 0.05f, 0);
      }
      for (auto &p : flat) {
        p = LibOrn::Math::v2f(float(p[0] * px), float(p[1] * px));
      }
      shapes.back().push_back(flat);
    }
  }
  int compared = 0;
  for (uint32_t y = 0; y < img->h(); ++y) {
    for (uint32_t x = 0; x < img->w(); ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      bool mine = false, near = false;
      for (const auto &polys : shapes) {
        mine = mine || winding(polys, cx, cy) != 0;
        near = near || distanceToEdges(polys, cx, cy) < 1.5;
      }
      if (near) {
        continue;
      }
      const unsigned char alpha =
          static_cast<const unsigned char *>(img->raw())[(size_t(y) * img->w() + x) * 4 + 3];
      EXPECT_EQ(mine, alpha >= 128) << "pixel " << x << ", " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 20000);
}
