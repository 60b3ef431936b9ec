// The Brivo program in service mode (a child process with its own HOME):
// a script's set_service("DLPSlicer") and run_service write resin layer
// files; the PNG layers are read back with libpng; failures end the run
// with a non-zero status and leave no output.

#include "brivo/tests/BrivoProgram.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/System/File.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <memory>

namespace {

typedef t_BrivoRun t_Run;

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
  t_Run run(const std::string &script) { return runScript(m_Home, m_Home.write("model.lua", script), m_Home.path()); }
  TestHome m_Home;
};

// The 10 mm cube as PNG layers at the printer's pixel (0.04725 mm): 200
// images, solid covers of 100 mm^2 and 0.5 mm wall rings of 19 mm^2 around 0.
TEST_F(ResinServiceMode, CubeAsPngLayers)
{
  const std::string out = m_Home.path() + "cube_layers";
  t_Run r = run("emit(cube(10), 0)\nset_service('DLPSlicer')\nset_setting_value('export_format', 'png')\n"
                "run_service('" + out + "')\n");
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
  EXPECT_FALSE(LibOrn::System::File::exists((m_Home.path() + "cube.wow.tmp").c_str()));
}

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
  EXPECT_FALSE(LibOrn::System::File::exists((m_Home.path() + "out.wow.tmp").c_str()));
}

INSTANTIATE_TEST_SUITE_P(
  Cases, ResinServiceModeErrors,
  ::testing::Values(t_ErrorCase{"EmptyScene", "emit(Void)", "Nothing to slice!"},
                    t_ErrorCase{"TooWide", "emit(cube(80, 10, 10), 0)", "Geometry exceeds bed size!"},
                    // The script stops at its error, before its service call.
                    t_ErrorCase{"ScriptError", "emit(cube(10), 0)\nlocal broken = nil\nbroken.x = 1",
                                "Error executing"}),
  [](const ::testing::TestParamInfo<t_ErrorCase> &i) { return std::string(i.param.name); });

// The bundled resin example writes its WOW file where it is run.
TEST_F(ResinServiceMode, BundledExampleWritesAWowFile)
{
  t_Run r = runScript(m_Home, std::string(BRIVO_EXAMPLES_DIR) + "/resin_print.lua", m_Home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string wow = TestHome::read(m_Home.path() + "resin_print.wow");
  EXPECT_GT(wow.size(), 1000u);
  EXPECT_NE(wow.find(";L:"), std::string::npos);
}

} // namespace
