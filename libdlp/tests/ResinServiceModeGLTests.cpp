// The Brivo program in service mode (a child process with its own HOME):
// a script's set_service("DLPSlicer") and run_service write resin layer
// files; the PNG layers are read back with libpng; failures end the run
// with a non-zero status and leave no output.

#include "DlpTestHelpers.h"

#include "brivo/tests/BrivoProgram.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/System/File.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

typedef t_BrivoRun t_Run;

std::vector<std::string> namesIn(const std::string &folder)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// Brivo -s script, started in `folder`.
t_Run runScript(const TestHome &home, const std::string &script, const std::string &folder)
{
  return runBrivo({"-s", script}, home, folder);
}

// A grey PNG through libpng's own reader; null when it cannot be read.
std::unique_ptr<LibOrn::Image::ImageL8> readPng(const std::string &path)
{
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return nullptr;
  }
  image.format = PNG_FORMAT_GRAY;
  std::unique_ptr<LibOrn::Image::ImageL8> img(new LibOrn::Image::ImageL8(image.width, image.height));
  if (!png_image_finish_read(&image, nullptr, img->raw(), 0, nullptr)) {
    return nullptr;
  }
  return img;
}

size_t countOf(const LibOrn::Image::ImageL8 &img, int v)
{
  size_t n = 0;
  const unsigned char *p = static_cast<const unsigned char *>(img.raw());
  for (size_t i = 0; i < size_t(img.w()) * img.h(); ++i) {
    n += p[i] == v ? 1u : 0u;
  }
  return n;
}

class ResinServiceMode : public ::testing::Test
{
protected:
  t_Run run(const std::string &script)
  {
    return runScript(m_Home, m_Home.write("model.lua", script), m_Home.path());
  }
  TestHome m_Home;
};

// The 10 mm cube as PNG layers at the printer's pixel (0.04725 mm): 200
// images, solid covers of 100 mm^2 and 0.5 mm wall rings of 19 mm^2 around 0.
TEST_F(ResinServiceMode, CubeAsPngLayers)
{
  const std::string out = m_Home.path() + "cube_layers";
  t_Run r = run("emit(cube(10), 0)\nset_service('DLPSlicer')\nset_setting_value('export_format', 'png')\n"
                "run_service('cube_layers')\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const double px = 68.04 / 1440.0;
  const double rim = px * px * 2.0;
  for (int L = 0; L < 201; ++L) {
    std::unique_ptr<LibOrn::Image::ImageL8> img = readPng(out + "/slice_" + std::to_string(L) + ".png");
    if (L == 200) {
      EXPECT_EQ(img, nullptr) << "a 201st layer";
      break;
    }
    ASSERT_NE(img, nullptr) << L;
    EXPECT_EQ(img->w(), 1440u);
    EXPECT_EQ(img->h(), 2560u);
    const size_t lit = countOf(*img, 64);
    EXPECT_EQ(lit + countOf(*img, 0), size_t(img->w()) * img->h()) << "values other than 0 and 64 in " << L;
    const double area = double(lit) * px * px;
    if (L < 10 || L >= 190) {
      EXPECT_NEAR(area, 100.0, 40.0 * px + rim) << L;
    } else {
      EXPECT_NEAR(area, 19.0, 76.0 * px + rim) << L;
    }
  }
}

// A script turns the brush's infill on: a middle layer holds the pattern
// (255) and the room between its lines (0) inside the wall ring (64).
TEST_F(ResinServiceMode, CubeWithInfillHasThePatternInsideItsWalls)
{
  const std::string out = m_Home.path() + "infill_layers";
  t_Run r = run("emit(cube(10), 0)\nset_service('DLPSlicer')\nset_setting_value('export_format', 'png')\n"
                "set_setting_value('z_layer_height_mm', 0.2)\nset_setting_value('add_infill_0', true)\n"
                "run_service('infill_layers')\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::unique_ptr<LibOrn::Image::ImageL8> img = readPng(out + "/slice_25.png");
  ASSERT_NE(img, nullptr);
  const double px = 68.04 / 1440.0;
  EXPECT_NEAR(double(countOf(*img, 64)) * px * px, 19.0, 76.0 * px + 2.0 * px * px);
  EXPECT_GT(countOf(*img, 255), 0u);
  EXPECT_EQ(countOf(*img, 0) + countOf(*img, 64) + countOf(*img, 255), size_t(img->w()) * img->h());
  // The pattern covers part of the 81 mm^2 inside, far from all of it.
  EXPECT_GT(double(countOf(*img, 255)) * px * px, 5.0);
  EXPECT_LT(double(countOf(*img, 255)) * px * px, 30.0);
}

TEST_F(ResinServiceMode, CubeAsWowHasTwoHundredLayerBlocks)
{
  t_Run r = run("emit(cube(10), 0)\nset_service('DLPSlicer')\nset_setting_value('export_format', 'wow')\n"
                "run_service('cube.wow')\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string wow = TestHome::read(m_Home.path() + "cube.wow");
  size_t blocks = 0;
  for (size_t at = wow.find(";L:"); at != std::string::npos; at = wow.find(";L:", at + 3)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 200u);
  for (const std::string &n : namesIn(m_Home.path())) {
    EXPECT_EQ(n.find("cube.wow.tmp"), std::string::npos) << n;
  }
}

// The layer files of small scenes keep the bytes the job wrote when it drew
// and wrote its layers one after the other, before it kept them run-length
// coded, encoded them on several threads, drew its rings cut in halves and
// skipped the layers equal to the one below: walls, covers and infill
// zones of a hollow box with a window (GPU slicer), the same anti-aliased
// (polygon slicer), three overlapping brushes one with infill, and two
// solid posts (all layers alike).  The hashes are FNV-1a (64 bits) over the
// file, or over the pixels of the PNG files in layer order (each file's
// width, height and grey bytes): how a PNG file packs its pixels may
// change, its pixels may not.
struct t_LayerFilesCase
{
  const char *name;
  std::string script; // the scene and the settings
  const char *output; // what run_service writes: "out.png" or "out.wow"
  size_t layers;      // the PNG files (0 for a file)
  uint64_t hash;
};

class LayerFiles : public ResinServiceMode, public ::testing::WithParamInterface<t_LayerFilesCase>
{
};

uint64_t fnv1a(const std::string &bytes, uint64_t h = 0xcbf29ce484222325ull)
{
  for (unsigned char c : bytes) {
    h = (h ^ c) * 0x100000001b3ull;
  }
  return h;
}

TEST_P(LayerFiles, KeepTheirBytes)
{
  const t_LayerFilesCase &c = GetParam();
  t_Run r = run(c.script + "\nrun_service('" + c.output + "')\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = m_Home.path() + c.output;
  uint64_t h = 0xcbf29ce484222325ull;
  if (c.layers == 0) {
    h = fnv1a(TestHome::read(out));
  } else {
    for (size_t L = 0; L < c.layers; ++L) {
      const std::string file = out + "/slice_" + std::to_string(L) + ".png";
      std::unique_ptr<LibOrn::Image::Image> image(LibOrn::Image::loadImage(file.c_str()));
      ASSERT_NE(image, nullptr) << file;
      ASSERT_EQ(image->numComp(), 1u) << file;
      const std::string size = std::to_string(image->w()) + "x" + std::to_string(image->h());
      h = fnv1a(size, h);
      h = fnv1a(std::string(static_cast<const char *>(image->raw()), size_t(image->w()) * image->h()), h);
    }
    EXPECT_FALSE(LibOrn::System::File::exists((out + "/slice_" + std::to_string(c.layers) + ".png").c_str()));
  }
  EXPECT_EQ(h, c.hash) << std::hex << h;
}

const std::string c_HollowBox =
    "local box = cube(8, 6, 4)\n"
    "local window = translate(0, -4, 2) * rotate(90, 0, 0) * cylinder(1.5, 8)\n"
    "emit(union{difference{box, window}, translate(0, 0, 4) * cylinder(1.2, 2)}, 0)\n"
    "set_service('DLPSlicer')\nset_setting_value('z_layer_height_mm', 0.1)\n";

INSTANTIATE_TEST_SUITE_P(
    Scenes, LayerFiles,
    ::testing::Values(
        t_LayerFilesCase{"HollowBoxDiscrete",
                         c_HollowBox + "set_setting_value('slicing_algorithm', 1)\n"
                                       "set_setting_value('export_format', 'png')",
                         "out.png", 60, 0xda07bfcb968be615ull},
        t_LayerFilesCase{"HollowBoxPolygonalAntialiased",
                         c_HollowBox + "set_setting_value('slicing_algorithm', 2)\n"
                                       "set_setting_value('export_format', 'png')\n"
                                       "set_setting_value('use_antialiasing', true)\n"
                                       "set_setting_value('antialising_level', 1)",
                         "out.png", 60, 0x6473c425ce936d1bull},
        t_LayerFilesCase{
            "BrushesWithInfill",
            "emit(cylinder(3, 3), 0)\nemit(translate(2.5, 0, 0) * cylinder(3, 4), 1)\n"
            "emit(translate(0, 2, 0) * difference{cube(4, 4, 5), cylinder(1, 6)}, 2)\n"
            "set_service('DLPSlicer')\nset_setting_value('slicing_algorithm', 2)\n"
            "set_setting_value('export_format', 'wow')\nset_setting_value('z_layer_height_mm', 0.1)\n"
            "set_setting_value('add_infill_1', true)",
            "out.wow", 0, 0xa2086a895e36a247ull},
        t_LayerFilesCase{
            "SolidPosts",
            "emit(union{cylinder(2, 3), translate(5, 0, 0) * cylinder(1.5, 2)}, 0)\n"
            "set_service('DLPSlicer')\nset_setting_value('slicing_algorithm', 1)\n"
            "set_setting_value('export_format', 'png')\nset_setting_value('z_layer_height_mm', 0.1)\n"
            "set_setting_value('perimeter_thickness_mm_0', 100)",
            "out.png", 30, 0x24bb9918c1171badull}),
    [](const ::testing::TestParamInfo<t_LayerFilesCase> &i) { return std::string(i.param.name); });

struct t_ErrorCase
{
  const char *name;
  const char *scene; // Lua before the service calls
  const char *message;
};

class ResinServiceModeErrors : public ResinServiceMode, public ::testing::WithParamInterface<t_ErrorCase>
{
};

TEST_P(ResinServiceModeErrors, ExitNonZeroWithoutOutput)
{
  t_Run r = run(std::string(GetParam().scene) + "\nset_service('DLPSlicer')\nrun_service('out.wow')\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_FALSE(LibOrn::System::File::exists((m_Home.path() + "out.wow").c_str()));
  for (const std::string &n : namesIn(m_Home.path())) {
    EXPECT_EQ(n.find("out.wow.tmp"), std::string::npos) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResinServiceModeErrors,
    ::testing::Values(t_ErrorCase{"EmptyScene", "emit(Void)",
                                  "Nothing to slice! (every emitted shape is empty: a size of zero or below "
                                  "gives an empty shape, as does Void)"},
                      // "Nothing to slice!" says why.
                      t_ErrorCase{"NegativeSize", "emit(cube(10, 10, -1), 0)",
                                  "Nothing to slice! (every emitted shape is empty"},
                      t_ErrorCase{"NaNPlacement", "emit(translate(0/0, 0, 0) * cube(10), 0)",
                                  "Nothing to slice! (a transform holds NaN or an infinite number)"},
                      t_ErrorCase{"ScaledToZero", "emit(scale(0) * cube(10), 0)",
                                  "Nothing to slice! (a transform scales a shape to nothing"},
                      t_ErrorCase{"ScaledFlat", "emit(scale(1, 0, 1) * cube(10), 0)",
                                  "Nothing to slice! (a transform scales a shape to nothing"},
                      t_ErrorCase{"TooWide", "emit(cube(80, 10, 10), 0)", "Geometry exceeds bed size!"},
                      // The part's box fits; its pixels of 0.3 mm would pass the edge.  The
                      // refusal comes as the first layer reaches the writer.
                      t_ErrorCase{"CoarsePixelsPastTheBedsEdge",
                                  "emit(cube(68.03, 20, 1), 0)\nset_service('DLPSlicer')\n"
                                  "set_setting_value('xy_mm_per_pixel', 0.3)",
                                  "Geometry exceeds bed size! (layer 0 lights 1441 x "},
                      // The script stops at its error, before its service call.
                      t_ErrorCase{"ScriptError", "emit(cube(10), 0)\nlocal broken = nil\nbroken.x = 1",
                                  "Error executing"}),
    [](const ::testing::TestParamInfo<t_ErrorCase> &i) { return std::string(i.param.name); });

// The bundled resin examples write their WOW files where they are run: a
// hollow box with a peg (280 layers of 0.05 mm) and a mushroom on supports (150
// layers over 20 lift layers).
struct t_ExampleCase
{
  const char *name;
  size_t layers;
};

class ResinExample : public ResinServiceMode, public ::testing::WithParamInterface<t_ExampleCase>
{
};

TEST_P(ResinExample, WritesAWowFile)
{
  const std::string name = GetParam().name;
  const std::string copy =
      m_Home.write(name + ".lua", TestHome::read(std::string(BRIVO_EXAMPLES_DIR) + "/" + name + ".lua"));
  t_Run r = runScript(m_Home, copy, m_Home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string wow = TestHome::read(m_Home.path() + name + ".wow");
  size_t blocks = 0;
  for (size_t at = wow.find(";L:"); at != std::string::npos; at = wow.find(";L:", at + 3)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, GetParam().layers);
}

INSTANTIATE_TEST_SUITE_P(Bundled, ResinExample,
                         ::testing::Values(t_ExampleCase{"resin_print", 280},
                                           t_ExampleCase{"resin_supports", 170}),
                         [](const ::testing::TestParamInfo<t_ExampleCase> &i) {
                           return std::string(i.param.name);
                         });

// ---- Supports --------------------------------------------------------------------

// A T: a 4 mm cube on the plate under a 12 x 4 x 1 mm cap that overhangs
// it by 4 mm on two sides; 100 layers, sliced at the printer's pixel (the
// GPU slicer), so that layers grown by the support margin land on the
// printer's grid exactly where the layers without supports do.
const char *const c_TShape = "emit(union{cube(4, 4, 4), translate(0, 0, 4) * cube(12, 4, 1)}, 0)\n"
                             "set_service('DLPSlicer')\nset_setting_value('export_format', 'png')\n"
                             "set_setting_value('slicing_algorithm', 1)\n";
const char *const c_Supports =
    "set_setting_value('gen_supports', true)\nset_setting_value('lift_print', true)\n"
    "set_setting_value('max_voxelization_res', 100)\n";

typedef std::unique_ptr<LibOrn::Image::ImageL8> t_Png;

std::vector<t_Png> readLayers(const std::string &folder)
{
  std::vector<t_Png> layers;
  while (t_Png img = readPng(folder + "/slice_" + std::to_string(layers.size()) + ".png")) {
    layers.push_back(std::move(img));
  }
  return layers;
}

// The bounding box (min x, max x, min y, max y) of the pixels of `img` for
// which `keep` holds; min > max when there is none.
std::array<uint32_t, 4> boxOf(const LibOrn::Image::ImageL8 &img, const std::function<bool(int)> &keep)
{
  std::array<uint32_t, 4> b = {{img.w(), 0, img.h(), 0}};
  const unsigned char *p = static_cast<const unsigned char *>(img.raw());
  for (uint32_t y = 0; y < img.h(); ++y) {
    for (uint32_t x = 0; x < img.w(); ++x) {
      if (keep(p[size_t(y) * img.w() + x])) {
        b = {{std::min(b[0], x), std::max(b[1], x), std::min(b[2], y), std::max(b[3], y)}};
      }
    }
  }
  return b;
}

// The T with supports, lift and raft against the T without: the lift
// layers come first (the lowest one a solid raft around the print's
// footprint), each print layer keeps every pixel of the print, and support
// pixels (128) stand under the cap beside the stem and in the lift layers.
TEST_F(ResinServiceMode, TShapeWithSupportsLiftAndRaft)
{
  t_Run plainRun = run(std::string(c_TShape) + "run_service('plain')\n");
  ASSERT_EQ(plainRun.status, 0) << plainRun.err;
  t_Run r =
      run(std::string(c_TShape) + c_Supports + "set_setting_value('gen_raft', true)\nrun_service('sup')\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *line : {"[ImageSlicer] supports: original voxel grid size (",
                           "[ImageSlicer] supports: scaled   voxel grid size (", "PHASE 1: Tables",
                           "[P1] FINAL COST:", "PHASE 2: Bridges", "[P2] FINAL COST:"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_LT(r.out.find("PHASE 1: Tables"), r.out.find("[P2] FINAL COST:"));
  for (const std::string &n : namesIn(m_Home.brivoFolder())) {
    EXPECT_EQ(n.find("2p-"), std::string::npos) << n;
  }

  const std::vector<t_Png> plain = readLayers(m_Home.path() + "plain"),
                           sup = readLayers(m_Home.path() + "sup");
  const size_t lift = 10;
  ASSERT_EQ(plain.size(), 100u);
  ASSERT_EQ(sup.size(), plain.size() + lift);
  const auto lit = [](int v) { return v != 0; };
  const std::array<uint32_t, 4> cap = boxOf(*plain.back(), lit), stem = boxOf(*plain.front(), lit);
  ASSERT_LE(cap[0], cap[1]);

  const std::array<uint32_t, 4> raft = boxOf(*sup[0], lit);
  EXPECT_LT(raft[0], cap[0]);
  EXPECT_GT(raft[1], cap[1]);
  EXPECT_LT(raft[2], cap[2]);
  EXPECT_GT(raft[3], cap[3]);
  EXPECT_EQ(countOf(*sup[0], 128), size_t(raft[1] - raft[0] + 1) * (raft[3] - raft[2] + 1)) << "a solid raft";
  EXPECT_EQ(countOf(*sup[0], 128) + countOf(*sup[0], 0), size_t(sup[0]->w()) * sup[0]->h());
  for (size_t i = 1; i < lift; ++i) {
    EXPECT_GT(countOf(*sup[i], 128), 0u) << "lift layer " << i;
    EXPECT_EQ(countOf(*sup[i], 128) + countOf(*sup[i], 0), size_t(sup[i]->w()) * sup[i]->h()) << i;
  }
  size_t besideTheStem = 0;
  for (size_t L = 0; L < plain.size(); ++L) {
    const unsigned char *a = static_cast<const unsigned char *>(plain[L]->raw());
    const unsigned char *s = static_cast<const unsigned char *>(sup[L + lift]->raw());
    size_t replaced = 0, strange = 0;
    for (size_t k = 0; k < size_t(plain[L]->w()) * plain[L]->h(); ++k) {
      if (a[k] != 0) {
        replaced += s[k] != a[k] ? 1 : 0;
      } else if (s[k] == 128) {
        const uint32_t x = uint32_t(k % plain[L]->w());
        besideTheStem += x < stem[0] || x > stem[1] ? 1 : 0;
      } else {
        strange += s[k] != 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(replaced, 0u) << "print pixels replaced in layer " << L;
    EXPECT_EQ(strange, 0u) << "values other than 0 and 128 around the print in layer " << L;
  }
  EXPECT_GT(besideTheStem, 0u);
}

// Service mode never writes the per-user folder, not even for a while: the
// support synthesis makes the folder of its exchange files in the system's
// temporary folder ($TMPDIR), and removes it before the run ends.
TEST_F(ResinServiceMode, SupportsWriteNothingIntoThePerUserFolder)
{
  m_Home.write(".brivo/brivo_settings.txt", "max_number_layers 500\n");
  const std::string script =
      m_Home.write("model.lua", std::string(c_TShape) + c_Supports + "run_service('sup')\n");
  LibOrnTest::TempFolder temporary;
  const std::vector<std::string> before = LibOrnTest::namesIn(m_Home.brivoFolder());
  t_Run r;
  std::vector<std::string> inHome, inTemporary;
  {
    const LibOrnTest::ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
    LibOrnTest::FolderChanges home(m_Home.brivoFolder()), tmp(temporary.path());
    r = runScript(m_Home, script, m_Home.path());
    inHome = home.take();
    inTemporary = tmp.take();
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[P2] FINAL COST:"), std::string::npos) << r.out;
  EXPECT_EQ(LibOrnTest::namesIn(m_Home.brivoFolder()), before);
  EXPECT_TRUE(inHome.empty()) << inHome.front();
  std::vector<std::string> made;
  for (const std::string &change : inTemporary) {
    if (change.rfind("created support-synthesis.tmp-", 0) == 0) {
      made.push_back(change.substr(8));
    }
  }
  ASSERT_EQ(made.size(), 1u) << ::testing::PrintToString(inTemporary);
  EXPECT_NE(std::find(inTemporary.begin(), inTemporary.end(), "removed " + made[0]), inTemporary.end());
  EXPECT_TRUE(LibOrnTest::namesIn(temporary.path()).empty()) << LibOrnTest::namesIn(temporary.path())[0];
}

// A copy of the program (a hard link, else a copy) whose assets folder
// holds a truncated "2p-init" exemplar: the job fails naming that file and
// the run ends with a non-zero status and no output.
TEST_F(ResinServiceMode, ABrokenExemplarFailsTheRunNamingTheFile)
{
  const std::string exe = BRIVO_EXE;
  const std::string build = exe.substr(0, exe.rfind('/', exe.rfind('/') - 1));
  const std::string inst = m_Home.path() + "inst";
  ASSERT_EQ(mkdir(inst.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((inst + "/bin").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((inst + "/assets").c_str(), 0700), 0);
  const std::string copy = inst + "/bin/Brivo";
  if (link(exe.c_str(), copy.c_str()) != 0) {
    std::ifstream in(exe, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    out.close();
    ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
  }
  for (const char *folder : {"brivo-libs", "brivo-printers", "brivo-effects", "brivo-themes", "tooltips"}) {
    const std::string target = build + "/" + folder;
    if (LibOrn::System::File::exists(target.c_str())) {
      ASSERT_EQ(symlink(target.c_str(), (inst + "/" + folder).c_str()), 0) << folder;
    }
  }
  for (const std::string &n : namesIn(build + "/assets")) {
    if (n == "." || n == "..") {
      continue;
    }
    if (n == "2p-init.slab.vox") {
      m_Home.write("inst/assets/" + n, TestHome::read(build + "/assets/" + n).substr(0, 64));
    } else {
      ASSERT_EQ(symlink((build + "/assets/" + n).c_str(), (inst + "/assets/" + n).c_str()), 0) << n;
    }
  }
  t_Run r =
      runBrivo({"-s", m_Home.write("model.lua", std::string(c_TShape) + c_Supports + "run_service('out')\n")},
               m_Home, m_Home.path(), copy);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("assets/2p-init.slab.vox"), std::string::npos) << r.err;
  EXPECT_TRUE(namesIn(m_Home.path() + "out").empty());
  for (const std::string &n : namesIn(m_Home.path())) {
    EXPECT_EQ(n.find("out.tmp"), std::string::npos) << n;
  }
  for (const std::string &n : namesIn(m_Home.brivoFolder())) {
    EXPECT_EQ(n.find("2p-"), std::string::npos) << n;
    EXPECT_EQ(n.find("png-layers.tmp"), std::string::npos) << n;
  }
}

// ---- The part against the bed ----------------------------------------------------

// The room on the bed is its width (depth) less a positive offset: a part
// exactly that wide passes, a wider one is refused, in every format and by
// both slicers, before anything is written (60 mm at 10 mm was printed
// centred).  A negative offset gives no room past the bed: a part wider
// than the bed is refused whatever its offset (75 mm at -10 mm came out cut
// to the printer's 1440 columns, exit status 0), and one that fits the bed
// but not at its offset is centred, with the warning.  A scene measured on
// the GPU (an implicit box, its frame 5 mm larger all round) is refused at
// the size its layers measure: 68.5 and 69 mm wide ones passed the
// construction's estimate and were written as B9J files, which place
// nothing on the printer's grid, and a 70 mm one was named at 71.25 mm,
// the estimate's upper end.
struct t_BedRunCase
{
  const char *name;
  std::string part; // a Lua expression
  int algorithm;    // slicing_algorithm: 0 "Auto select" (polygonal for meshes), 1 "Discrete"
  float offsetX, offsetY;
  const char *format;
  // Refused: the size the message names (within 0.05 mm) and what follows
  // it; 0: written.
  float measures;
  const char *why;
  // Written: whether the offset was dropped, with the warning (B9J places
  // nothing), and for PNG, when not 0, the lit columns of every layer and
  // the first of them.
  bool centred;
  uint32_t litColumns, firstColumn;
};

std::string implicitBox(double width)
{
  std::ostringstream lua;
  lua.imbue(std::locale::classic());
  lua << "implicit(v(-5, -5, -5, 0), v(" << width + 5.0 << ", 25, 6, 0), [[\n"
      << "float solid(vec3 p) { vec3 h = vec3(" << width / 2.0 << ", 10.0, 0.5);\n"
      << "  vec3 q = abs(p - h) - h; return max(q.x, max(q.y, q.z)); }\n]], 0.5, true)";
  return lua.str();
}

t_BedRunCase refused(const char *name, std::string part, int algorithm, float offsetX, float offsetY,
                     const char *format, float measures, const char *why)
{
  return t_BedRunCase{name, std::move(part), algorithm, offsetX, offsetY, format, measures, why, false, 0, 0};
}

t_BedRunCase written(const char *name, std::string part, int algorithm, float offsetX, float offsetY,
                     const char *format, bool centred, uint32_t litColumns = 0, uint32_t firstColumn = 0)
{
  return t_BedRunCase{name, std::move(part), algorithm, offsetX,    offsetY,    format,
                      0.0f, nullptr,         centred,   litColumns, firstColumn};
}

class ResinServiceModeBed : public ResinServiceMode, public ::testing::WithParamInterface<t_BedRunCase>
{
};

TEST_P(ResinServiceModeBed, RefusesWhatTheBedCannotHold)
{
  const t_BedRunCase &c = GetParam();
  const std::string format = c.format;
  const std::string out = format == "png" ? "layers" : "layers." + format;
  std::ostringstream lua;
  lua.imbue(std::locale::classic());
  lua << "emit(" << c.part << ", 0)\nset_service('DLPSlicer')\nset_setting_value('export_format', '" << format
      << "')\nset_setting_value('slicing_algorithm', " << c.algorithm
      << ")\nset_setting_value('z_layer_height_mm', 0.25)\nset_setting_value('bed_part_offset_x_mm', "
      << c.offsetX << ")\nset_setting_value('bed_part_offset_y_mm', " << c.offsetY << ")\nrun_service('"
      << out << "')\n";
  t_Run r = run(lua.str());
  if (c.measures > 0.0f) {
    EXPECT_NE(r.status, 0);
    const std::string head = "Geometry exceeds bed size! (the part measures ";
    const size_t at = r.err.find(head);
    ASSERT_NE(at, std::string::npos) << r.err;
    std::istringstream size(r.err.substr(at + head.size()));
    size.imbue(std::locale::classic());
    double mm = 0.0;
    size >> mm;
    EXPECT_NEAR(mm, c.measures, 0.05) << r.err;
    EXPECT_EQ(r.err.compare(at + head.size() + size_t(size.tellg()), std::strlen(c.why), c.why), 0) << r.err;
    EXPECT_EQ(r.err.find("Bed position offset not applied!"), std::string::npos) << r.err;
    EXPECT_FALSE(LibOrn::System::File::exists((m_Home.path() + out).c_str()));
    for (const std::string &folder : {m_Home.path(), m_Home.brivoFolder()}) {
      for (const std::string &n : namesIn(folder)) {
        EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
      }
    }
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Bed position offset not applied! (exceeds limits)") != std::string::npos, c.centred)
      << r.err;
  EXPECT_TRUE(LibOrn::System::File::exists((m_Home.path() + out).c_str()));
  if (format != "png") {
    return;
  }
  const std::vector<t_Png> layers = readLayers(m_Home.path() + out);
  ASSERT_EQ(layers.size(), 4u);
  for (size_t L = 0; L < layers.size() && c.litColumns > 0; ++L) {
    const std::array<uint32_t, 4> box = boxOf(*layers[L], [](int v) { return v != 0; });
    EXPECT_EQ(box[1] - box[0] + 1, c.litColumns) << "layer " << L;
    EXPECT_EQ(box[0], c.firstColumn) << "layer " << L;
  }
}

const char *const c_PastX = " mm along x, more than bed_size_x_mm 68.04 less bed_part_offset_x_mm 10)";
const char *const c_PastBedX = " mm along x, more than bed_size_x_mm 68.04)";

INSTANTIATE_TEST_SUITE_P(
    Cases, ResinServiceModeBed,
    ::testing::Values(
        // A positive offset takes its room from the bed.
        refused("PositiveOffsetPastTheEdge_Png", "cube(60, 20, 1)", 0, 10.0f, 0.0f, "png", 60.0f, c_PastX),
        refused("PositiveOffsetPastTheEdge_Wow", "cube(60, 20, 1)", 0, 10.0f, 0.0f, "wow", 60.0f, c_PastX),
        refused("PositiveOffsetPastTheEdge_B9j", "cube(60, 20, 1)", 0, 10.0f, 0.0f, "b9j", 60.0f, c_PastX),
        refused("PositiveOffsetPastTheEdgeDiscrete_B9j", "cube(60, 20, 1)", 1, 10.0f, 0.0f, "b9j", 60.0f,
                c_PastX),
        refused("PositiveOffsetAHairPastTheEdge_Png", "cube(58.1, 20, 1)", 0, 10.0f, 0.0f, "png", 58.1f,
                c_PastX),
        refused("PositiveOffsetPastTheEdgeInYDiscrete_Wow", "cube(20, 111, 1)", 1, 0.0f, 10.0f, "wow", 111.0f,
                " mm along y, more than bed_size_y_mm 120.96 less bed_part_offset_y_mm 10)"),
        // Exactly the room: it passes, and is centred, as it cannot stand at
        // its offset (58.04 mm is 1228 pixels).
        written("PositiveOffsetToTheEdge_Png", "cube(58.04, 20, 1)", 0, 10.0f, 0.0f, "png", true, 1228, 106),
        written("PositiveOffsetToTheEdgeDiscrete_B9j", "cube(58.04, 20, 1)", 1, 10.0f, 0.0f, "b9j", false),
        written("PositiveOffsetToTheEdgeInY_Wow", "cube(20, 110.96, 1)", 0, 0.0f, 10.0f, "wow", true),
        written("FitsAtAPositiveOffset_Png", "cube(40, 20, 1)", 0, 10.0f, 0.0f, "png", false, 847, 508),
        // A negative offset gives no room past the bed.
        refused("WiderThanTheBedAtANegativeOffset_Png", "cube(75, 20, 1)", 0, -10.0f, 0.0f, "png", 75.0f,
                c_PastBedX),
        refused("WiderThanTheBedAtANegativeOffsetDiscrete_B9j", "cube(75, 20, 1)", 1, -10.0f, 0.0f, "b9j",
                75.0f, c_PastBedX),
        // 60 mm is 1270 pixels: 85 .. 1354, about the middle of 1440.
        written("FitsCentredNotAtANegativeOffset_Png", "cube(60, 20, 1)", 0, -10.0f, 0.0f, "png", true, 1270,
                85),
        // Measured on the GPU, refused at the size of its layers.
        refused("ImplicitOf68_5mm_B9j", implicitBox(68.5), 0, 0.0f, 0.0f, "b9j", 68.5f, c_PastBedX),
        refused("ImplicitOf68_5mm_Wow", implicitBox(68.5), 0, 0.0f, 0.0f, "wow", 68.5f, c_PastBedX),
        refused("ImplicitOf68_5mm_Png", implicitBox(68.5), 0, 0.0f, 0.0f, "png", 68.5f, c_PastBedX),
        refused("ImplicitOf69mm_B9j", implicitBox(69.0), 0, 0.0f, 0.0f, "b9j", 69.0f, c_PastBedX),
        refused("ImplicitOf70mm_B9j", implicitBox(70.0), 1, 0.0f, 0.0f, "b9j", 70.0f, c_PastBedX),
        refused("ImplicitPastTheEdgeAtAPositiveOffset_B9j", implicitBox(58.6), 0, 10.0f, 0.0f, "b9j", 58.6f,
                c_PastX),
        written("ImplicitThatFits_B9j", implicitBox(60.0), 0, 0.0f, 0.0f, "b9j", false),
        written("ImplicitThatFits_Png", implicitBox(60.0), 1, 0.0f, 0.0f, "png", false),
        written("ImplicitToTheEdgeAtAPositiveOffset_B9j", implicitBox(58.04), 0, 10.0f, 0.0f, "b9j", false)),
    [](const ::testing::TestParamInfo<t_BedRunCase> &i) { return std::string(i.param.name); });

// ---- Part sizes ------------------------------------------------------------------

// A part keeps its size wherever it stands in the scene: blocks 1 mm tall,
// solid (walls of 50 mm), cut into four layers and written as PNG layers on
// the default printer (0.04725 mm pixels).  Each edge of each block is
// found to a fraction of a pixel from the coverage across it (value over
// the layer's lit value, so that anti-aliased greys count in part) and set
// against the model's edge.  The writers centre the layers on the printer,
// so the placement is free: every edge along an axis must lie within half a
// pixel of the model's once one shift is chosen for that axis, that is the
// edges' offsets from the model may spread over one pixel at most (and a
// hundredth or two for the polygon slicer's micrometre grid).
struct t_Block
{
  double x0, y0, x1, y1; // mm
};

struct t_PartSizeCase
{
  const char *name;
  std::vector<t_Block> blocks;
};

const double c_PrinterPixel = 68.04 / 1440.0;

std::string partSizeScript(const std::vector<t_Block> &blocks, int algorithm, const std::string &format,
                           const std::string &output)
{
  std::ostringstream lua;
  lua.imbue(std::locale::classic());
  lua.precision(10);
  lua << "emit(union{";
  for (const t_Block &b : blocks) {
    lua << "translate(" << (b.x0 + b.x1) / 2.0 << ", " << (b.y0 + b.y1) / 2.0 << ", 0) * cube(" << b.x1 - b.x0
        << ", " << b.y1 - b.y0 << ", 1), ";
  }
  lua << "}, 0)\nset_service('DLPSlicer')\nset_setting_value('export_format', '" << format
      << "')\nset_setting_value('z_layer_height_mm', 0.25)\nset_setting_value('perimeter_thickness_mm_0', "
         "50)\n"
      << "set_setting_value('slicing_algorithm', " << algorithm << ")\nrun_service('" << output << "')\n";
  return lua.str();
}

// The edges of the blocks in one layer, in pixels along x (left, right of
// each block) and along y (bottom, top), minus the model's edges in pixels.
// The image is a PNG layer: its first row is the highest y.
struct t_EdgeOffsets
{
  std::vector<double> x, y;
  std::string sizes; // measured width x height of each block, mm
  size_t stray = 0;  // lit pixels outside every block
};

double median(std::vector<double> v)
{
  if (v.empty()) {
    return 0.0;
  }
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

t_EdgeOffsets edgeOffsets(const LibOrn::Image::ImageL8 &png, const std::vector<t_Block> &blocks)
{
  const int W = int(png.w()), H = int(png.h());
  const unsigned char *raw = static_cast<const unsigned char *>(png.raw());
  auto value = [&](int x, int y) { return int(raw[size_t(H - 1 - y) * size_t(W) + size_t(x)]); };
  int lit = 0, minX = W, minY = H;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (value(x, y) != 0) {
        lit = std::max(lit, value(x, y));
        minX = std::min(minX, x);
        minY = std::min(minY, y);
      }
    }
  }
  t_EdgeOffsets out;
  if (lit == 0) {
    return out;
  }
  auto coverage = [&](int x, int y) { return double(value(x, y)) / double(lit); };
  // Where the model's origin lands, to a pixel or so: enough to find each
  // block, not used for the offsets.
  double sx = 1e30, sy = 1e30;
  for (const t_Block &b : blocks) {
    sx = std::min(sx, b.x0);
    sy = std::min(sy, b.y0);
  }
  const double ox = double(minX) - sx / c_PrinterPixel, oy = double(minY) - sy / c_PrinterPixel;
  std::vector<std::array<int, 4>> found; // x0, x1, y0, y1 with a margin
  std::ostringstream sizes;
  sizes.precision(4);
  for (const t_Block &b : blocks) {
    const double X0 = b.x0 / c_PrinterPixel + ox, X1 = b.x1 / c_PrinterPixel + ox;
    const double Y0 = b.y0 / c_PrinterPixel + oy, Y1 = b.y1 / c_PrinterPixel + oy;
    const int a = std::max(0, int(std::floor(X0)) - 3), e = std::min(W, int(std::ceil(X1)) + 3);
    const int c = std::max(0, int(std::floor(Y0)) - 3), f = std::min(H, int(std::ceil(Y1)) + 3);
    found.push_back({{a, e, c, f}});
    const int mx = int(std::lround((X0 + X1) / 2.0)), my = int(std::lround((Y0 + Y1) / 2.0));
    // Across the middle of the block, clear of its corners: the median of
    // the rows (columns), so that a row cut short by a lost corner pixel
    // does not count.
    std::vector<double> lefts, rights, bottoms, tops;
    for (int y = int(std::ceil(Y0 + 2.0)); y <= int(std::floor(Y1 - 2.0)); ++y) {
      double before = 0.0, after = 0.0;
      for (int x = a; x < e; ++x) {
        (x < mx ? before : after) += coverage(x, y);
      }
      lefts.push_back(double(mx) - before);
      rights.push_back(double(mx) + after);
    }
    for (int x = int(std::ceil(X0 + 2.0)); x <= int(std::floor(X1 - 2.0)); ++x) {
      double before = 0.0, after = 0.0;
      for (int y = c; y < f; ++y) {
        (y < my ? before : after) += coverage(x, y);
      }
      bottoms.push_back(double(my) - before);
      tops.push_back(double(my) + after);
    }
    EXPECT_FALSE(lefts.empty() || bottoms.empty()) << "a block too small to measure";
    const double left = median(lefts), right = median(rights), bottom = median(bottoms), top = median(tops);
    out.x.push_back(left - b.x0 / c_PrinterPixel);
    out.x.push_back(right - b.x1 / c_PrinterPixel);
    out.y.push_back(bottom - b.y0 / c_PrinterPixel);
    out.y.push_back(top - b.y1 / c_PrinterPixel);
    sizes << " " << (right - left) * c_PrinterPixel << " x " << (top - bottom) * c_PrinterPixel
          << " mm (model " << b.x1 - b.x0 << " x " << b.y1 - b.y0 << ");";
  }
  out.sizes = sizes.str();
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      bool inside = false;
      for (const std::array<int, 4> &r : found) {
        inside = inside || (x >= r[0] && x < r[1] && y >= r[2] && y < r[3]);
      }
      out.stray += value(x, y) != 0 && !inside ? 1u : 0u;
    }
  }
  return out;
}

double spread(const std::vector<double> &v)
{
  return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

class PartSize : public ResinServiceMode,
                 public ::testing::WithParamInterface<std::tuple<t_PartSizeCase, int>>
{
};

TEST_P(PartSize, EveryEdgeWithinHalfAPixelOfTheModel)
{
  const std::vector<t_Block> &blocks = std::get<0>(GetParam()).blocks;
  t_Run r = run(partSizeScript(blocks, std::get<1>(GetParam()), "png", "layers"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<t_Png> layers = readLayers(m_Home.path() + "layers");
  ASSERT_EQ(layers.size(), 4u);
  for (size_t L = 0; L < layers.size(); ++L) {
    ASSERT_EQ(layers[L]->w(), 1440u);
    ASSERT_EQ(layers[L]->h(), 2560u);
    const t_EdgeOffsets e = edgeOffsets(*layers[L], blocks);
    ASSERT_EQ(e.x.size(), 2 * blocks.size()) << "nothing lit in layer " << L;
    const double c_Slack = 0.05;
    EXPECT_LE(spread(e.x), 1.0 + c_Slack) << "layer " << L << ":" << e.sizes;
    EXPECT_LE(spread(e.y), 1.0 + c_Slack) << "layer " << L << ":" << e.sizes;
    EXPECT_EQ(e.stray, 0u) << "layer " << L;
  }
}

const t_PartSizeCase c_PartSizeCases[] = {
    {"TwoBlocks67mmApart", {{0, 0, 10, 2}, {65, 0, 67, 2}}},
    {"ThreeCornersOfThePlate", {{0, 0, 3, 2}, {64, 0, 67, 3}, {0, 117, 2.5, 120}}},
    {"BlockAtACornerOfAWideScene", {{0, 0, 10, 10}, {66, 119, 67, 120}}},
    {"SinglePartOffTheGrid", {{0.31, 0.77, 12.31, 7.77}}},
    {"Plate60x110", {{0.3, 0.7, 60.3, 110.7}}},
    {"PlateAsWideAsTheBed", {{0, 0, 68, 120.9}}},
};

INSTANTIATE_TEST_SUITE_P(Scenes, PartSize,
                         ::testing::Combine(::testing::ValuesIn(c_PartSizeCases), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<t_PartSizeCase, int>> &i) {
                           return std::string(std::get<0>(i.param).name) +
                                  (std::get<1>(i.param) == 1 ? "_Discrete" : "_Polygonal");
                         });

// Another writer puts the same pixels on the printer: the WOW masks of the
// two blocks are the lit pixels of the PNG layers.
TEST_F(ResinServiceMode, WowLayersLightThePixelsOfThePngLayers)
{
  const std::vector<t_Block> blocks = c_PartSizeCases[0].blocks;
  t_Run png = run(partSizeScript(blocks, 2, "png", "layers"));
  ASSERT_EQ(png.status, 0) << png.err;
  t_Run wow = run(partSizeScript(blocks, 2, "wow", "layers.wow"));
  ASSERT_EQ(wow.status, 0) << wow.err;
  const std::vector<t_Png> layers = readLayers(m_Home.path() + "layers");
  const DlpTest::t_WowFile f = DlpTest::readWow(TestHome::read(m_Home.path() + "layers.wow"), 1440, 2560);
  ASSERT_EQ(layers.size(), 4u);
  ASSERT_EQ(f.layers.size(), layers.size());
  for (size_t L = 0; L < layers.size(); ++L) {
    const DlpTest::t_Image mask = DlpTest::decodeWowBitmap(f.layers[L].bitmap, 1440, 2560);
    size_t differ = 0, lit = 0;
    for (uint32_t y = 0; y < 2560; ++y) {
      for (uint32_t x = 0; x < 1440; ++x) {
        const bool a = layers[L]->pixel(x, 2559 - y)[0] != 0, b = mask.pixel(x, y)[0] != 0;
        differ += a != b ? 1u : 0u;
        lit += a ? 1u : 0u;
      }
    }
    EXPECT_GT(lit, 0u) << L;
    EXPECT_EQ(differ, 0u) << "layer " << L;
  }
}

} // namespace
