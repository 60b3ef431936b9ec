// Infill from a cell image: tiling, offsets, labels, placement on a
// surface, refused images; the pass count of a custom shader's text.

#include "InfillerTestHelpers.h"

#include "libcore/tests/TestHelpers.h"
#include "libinfiller/CustomInfiller.h"
#include "libinfiller/FromImageLabelInfiller.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"

#include <climits>
#include <filesystem>
#include <functional>

using namespace InfillerTest;
using ClipperLib::Paths;
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Image::ImageRGB::t_Pixel t_Rgb;

namespace {

class ImageLabels : public ::testing::Test
{
protected:
  SettingsTest::TempFolder m_Folder;

  // Writes <folder>/<name>/cells.png of w x h pixels coloured by `colour`.
  std::string writeCells(const std::string &name, int w, int h, const std::function<t_Rgb(int, int)> &colour)
  {
    const std::string folder = m_Folder.path() + "/" + name;
    std::filesystem::create_directories(folder);
    LibOrn::Image::ImageRGB img{uint32_t(w), uint32_t(h)};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        img.pixel(uint32_t(x), uint32_t(y)) = colour(x, y);
      }
    }
    LibOrn::Image::saveImage((folder + "/cells.png").c_str(), &img);
    return folder;
  }
  // The tiled pattern of brush 0 over a processing area of ex x ey mm.
  Paths pattern(const std::string &folder, float ex, float ey, float mmPerPixel, float offsetX = 0.0f)
  {
    t_ImageLabelParameters p;
    p.mmPerPixel = mmPerPixel;
    p.offsetXMm = offsetX;
    FromImageLabelInfiller i(folder, p);
    i.setCoordSpaces(v3f(0.0f), v3f(ex, ey, 10.0f), v3f(0.0f), v3f(1.0f), v3f(0.0f), v3f(1.0f));
    i.prepareInfill(0);
    EXPECT_EQ(i.cellPaths().size(), 1u);
    return i.cellPaths().empty() ? Paths() : i.cellPaths()[0];
  }
  static ClipperLib::cInt minX(const Paths &p)
  {
    ClipperLib::cInt m = LLONG_MAX;
    for (const auto &l : p) {
      for (const auto &q : l) {
        m = std::min(m, q.X);
      }
    }
    return m;
  }
};

// Left half red, right half green: one border per tile, at column 50.
t_Rgb halves(int x, int)
{
  return x < 50 ? t_Rgb(255, 0, 0) : t_Rgb(0, 255, 0);
}

// 100 x 50 pixels at 0.2 mm: 20 x 10 mm tiles; 150 x 55 mm needs 8 x 6,
// and 9 x 7 are laid.
TEST_F(ImageLabels, TilesCoverTheProcessingArea)
{
  const Paths p = pattern(writeCells("halves", 100, 50, halves), 150.0f, 55.0f, 0.2f);
  EXPECT_EQ(p.size(), 63u);
  for (const auto &l : p) {
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].X, l[1].X);
    EXPECT_NEAR(std::remainder(double(l[0].X - 10000), 20000.0), 0.0, 1.0) << l[0].X; // truncated floats
  }
}

struct t_OffsetCase
{
  float offset;
  ClipperLib::cInt firstBorder; // grid units (0.001 mm)
};

// 20 mm tiles: an offset of 45 mm puts the tile origins at -5, 15 ...;
// -45 mm at 5, 25 ... (the border sits 10 mm into each tile).
TEST_F(ImageLabels, OffsetsKeepTheirSign)
{
  const std::string folder = writeCells("halves", 100, 50, halves);
  for (const t_OffsetCase &c :
       {t_OffsetCase{45.0f, 5000}, t_OffsetCase{-45.0f, 15000}, t_OffsetCase{0.0f, 10000}}) {
    EXPECT_EQ(minX(pattern(folder, 60.0f, 10.0f, 0.2f, c.offset)), c.firstBorder) << c.offset;
  }
}

struct t_LabelCase
{
  const char *name;
  std::function<t_Rgb(int, int)> colour;
  bool lines;
};

class ImageLabelCases : public ImageLabels, public testing::WithParamInterface<t_LabelCase>
{
};

TEST_P(ImageLabelCases, BordersSeparateColours)
{
  EXPECT_EQ(!pattern(writeCells(GetParam().name, 20, 20, GetParam().colour), 10.0f, 10.0f, 0.5f).empty(),
            GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageLabelCases,
    testing::Values(t_LabelCase{"OneColour", [](int, int) { return t_Rgb(9, 9, 9); }, false},
                    t_LabelCase{"BlueOnly", [](int x, int) { return t_Rgb(1, 1, x < 10 ? 1 : 2); }, true},
                    t_LabelCase{"Quarters",
                                [](int x, int y) { return t_Rgb(x < 10 ? 0 : 1, y < 10 ? 0 : 1, 0); }, true}),
    [](const testing::TestParamInfo<t_LabelCase> &i) { return std::string(i.param.name); });

// An image under 2 x 2 pixels cannot hold a border: refused with the file.
TEST_F(ImageLabels, ImageNarrowerThanTwoPixelsIsRefused)
{
  const std::string folder = writeCells("thin", 1, 30, [](int, int y) { return t_Rgb(y, 0, 0); });
  try {
    pattern(folder, 10.0f, 10.0f, 0.5f);
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find(folder + "/cells.png"), std::string::npos) << e.message();
  }
}

// The same pattern on two surfaces, moved to each one's lower-left corner
// (plus half a 0.4 mm bead).
TEST_F(ImageLabels, PlacementFollowsTheSurface)
{
  const std::string folder = writeCells("halves", 100, 50, halves);
  t_ImageLabelParameters p;
  p.mmPerPixel = 0.2f;
  FromImageLabelInfiller i(folder, p);
  i.setCoordSpaces(v3f(0.0f), v3f(30.0f, 10.0f, 10.0f), v3f(0.0f), v3f(1.0f), v3f(0.0f), v3f(1.0f));
  i.prepareInfill(0);
  std::vector<Paths> a, b;
  EXPECT_TRUE(i.generateInfill(0, 0.0f, 0.2, 0, {rectangle(3000, 4000, 9000, 9000)}, a));
  EXPECT_TRUE(i.generateInfill(0, 0.0f, 0.2, 0, {rectangle(13000, 4000, 19000, 9000)}, b));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(minX(a[0]), 3000 + 200);
  EXPECT_EQ(minX(b[0]), 13000 + 200);
}

struct t_PassesCase
{
  const char *text;
  int passes;
};

TEST(CustomShaderText, PassCount)
{
  const t_PassesCase cases[] = {{"vec4 cellular(vec3 w);", 1},
                                {"// numPasses = 2\n", 2},
                                {"numPasses=3", 3},
                                {"numPasses \t =\n  4", 4},
                                {"/* numPasses = 5 */ const int numPasses = 6;", 5},
                                {"numPasses: 7 numPasses = 8", 8},
                                {"numPasses = 0", 0},
                                {"numPasses = 99999999999999999999", -1}};
  for (const t_PassesCase &c : cases) {
    EXPECT_EQ(CustomInfiller::passesOf(c.text), c.passes) << c.text;
  }
}

} // namespace
