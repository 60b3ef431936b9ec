// What the in-view editors compute without a window: the colours of setting
// values, the field painter's smoothing, ratio mixing, angles, log scale and
// export, the field texture's tiling, the per-layer keys and colour map, and
// the picked frame.

#include "brivo/EditingContext.h"
#include "brivo/FieldEditingContext.h"
#include "brivo/PerLayerEditingContext.h"
#include "brivo/PickFrameEditingContext.h"

#include "libcsgtree_lua/Tweak.h"
#include "libcsgtree_lua/TweakSet.h"

#include "TestHome.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

typedef EnumerableSettings E;
typedef LibOrn::Math::Tuple<unsigned char, 4> t_RGBA;
typedef LibOrn::Math::Tuple<float, 5> t_R5;
using LibOrn::Math::v3f;

// Five RGB triples in a row, one for each ratio component. Component 0 alone gives (0.5, 0, 0.5),
// stored as bytes 127, 0, 127, and component 4 alone gives white.
const float c_Base[15] = {0.5f,  0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.45f,
                          0.55f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

// Takes the ratios last, with zeros by default, so that the cases without ratios can leave them
// out. colorValue wants them right after the value.
t_RGBA colour(float v, E::e_Type type, E::e_Units units, float min, float max, t_R5 r = t_R5(0.0f))
{
  return EditingContext::colorValue(c_Base, v, r, type, units, min, max);
}

TEST(SettingColours, ValuesByTypeAndUnit)
{
  struct Case
  {
    float value;
    E::e_Type type;
    E::e_Units units;
    float min, max;
    t_R5 ratios;
    t_RGBA expected;
  } cases[] = {
      {0.0f, E::e_Bool, E::e_NoUnit, 0, 1, t_R5(0.0f), t_RGBA(31, 31, 31, 255)},
      {1.0f, E::e_Bool, E::e_NoUnit, 0, 1, t_R5(0.0f), t_RGBA(191, 15, 15, 255)},
      {0.0f, E::e_Float, E::e_Millimeters, 0, 1, t_R5(0.0f), t_RGBA(68, 1, 84, 255)},
      {1.0f, E::e_Float, E::e_Millimeters, 0, 1, t_R5(0.0f), t_RGBA(253, 231, 36, 255)},
      {7.0f, E::e_Float, E::e_Percent, 0, 5, t_R5(0.0f), t_RGBA(253, 231, 36, 255)}, // above: the end colour
      {-2.0f, E::e_Int, E::e_NoUnit, 0, 5, t_R5(0.0f), t_RGBA(68, 1, 84, 255)},
      {0.7f, E::e_Int, E::e_WholeNumber, 0, 1, t_R5(0.0f), t_RGBA(191, 15, 15, 255)},
      {0.0f, E::e_Ratios, E::e_NoUnit, 0, 1, t_R5(1, 0, 0, 0, 0), t_RGBA(127, 0, 127, 255)},
      {0.0f, E::e_Ratios, E::e_NoUnit, 0, 1, t_R5(0, 0, 0, 0, 1), t_RGBA(255, 255, 255, 255)},
      // min = max: the first entry instead of 0 / 0.
      {3.0f, E::e_Float, E::e_Millimeters, 3, 3, t_R5(0.0f), t_RGBA(68, 1, 84, 255)},
  };
  // The end colours are table entries times 255 with the fraction cut off: the last viridis entry
  // has blue 0.143936, so 36.7 becomes 36. A value outside the range takes the nearer end, as 7 in
  // 0 to 5 does. The whole number 0.7 over 0 to 1 gets the colour of a Bool that is on, while the
  // Int without a unit goes through the viridis table.
  for (const Case &c : cases) {
    EXPECT_EQ(colour(c.value, c.type, c.units, c.min, c.max, c.ratios), c.expected)
        << "value " << c.value << " type " << c.type << " units " << c.units;
  }
}

TEST(SettingColours, PublishedTablesAndTwilightShifted)
{
  // Each row is a table index followed by the red, green and blue expected there, hence the c + 1
  // below. The comparison is exact, as the entries are constants and not computed.
  const double viridis[5][4] = {{0, 0.267004, 0.004874, 0.329415},
                                {64, 0.229739, 0.322361, 0.545706},
                                {128, 0.127568, 0.566949, 0.550556},
                                {192, 0.369214, 0.788888, 0.382914},
                                {255, 0.993248, 0.906157, 0.143936}};
  for (const auto &v : viridis) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(EditingContext::c_Viridis[int(v[0])][c], v[c + 1]);
    }
  }
  // The shifted palette runs through twilight backwards from entry 254 and wraps round: index i
  // holds twilight[(254 - i) mod 510]. So 254 gives 0, 255 gives 509 and 509 gives 255, which are
  // the three samples checked here.
  const auto &palette = EditingContext::s_Palettes.at("twilight_shifted");
  ASSERT_EQ(palette.size(), 510u);
  EXPECT_EQ(EditingContext::s_Palettes.at("viridis").size(), 256u);
  EXPECT_EQ(palette[254][0], 0.8857501584075443);  // twilight[0]
  EXPECT_EQ(palette[255][2], 0.8857253899008712);  // twilight[509]
  EXPECT_EQ(palette[509][1], 0.07942573027972388); // twilight[255]
  EXPECT_EQ(EditingContext::c_Twilight[100][1], 0.5728594162560667);
  EXPECT_EQ(EditingContext::c_Twilight[400][2], 0.34913260148542435);
  double sum = 0.0;
  for (const auto &e : EditingContext::c_Twilight) {
    sum += e[0] + e[1] + e[2];
  }
  EXPECT_NEAR(sum, 767.1852642362104, 1e-9); // every entry, not only the samples
  // Dark at both ends, light in the middle: 0 and 360 degrees look alike.
  const t_RGBA a = colour(0.0f, E::e_Float, E::e_Degrees, 0, 360),
               b = colour(360.0f, E::e_Float, E::e_Degrees, 0, 360),
               m = colour(180.0f, E::e_Float, E::e_Degrees, 0, 360);
  // The palette's two ends are the neighbouring twilight entries 254 and 255, so their colours are
  // close but need not be equal; hence a tolerance instead of EXPECT_EQ.
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(a[c], 80);
    EXPECT_NEAR(a[c], b[c], 12);
    EXPECT_GT(m[c], 200);
  }
  // An unknown palette name raises an exception and does not fall back on another palette.
  EXPECT_THROW(EditingContext::colorMap(0.5f, "jet", false), std::out_of_range);
}

TEST(FieldPainter, BlurOfOneTexelIsABlockOfTwos)
{
  // The grid is zeroed by hand, so the counts below do not depend on what allocate leaves in it.
  // The lit texel lies more than two texels from every face, so its block is not cut off.
  E::t_Field grid;
  grid.allocate(64, 64, 64);
  std::fill(grid.raw(), grid.raw() + grid.size(), t_RGBA(0));
  grid.at(20, 30, 40) = t_RGBA(255);
  // A width of 5 reaches two texels to each side. The 255 is spread over 5 x 5 x 5 = 125 texels,
  // which makes 2.04 each, stored as 2.
  FieldEditingContext::blurGrid(grid, 5, false);
  // `twos` counts texels of the block that hold exactly 2. `others` counts block texels with
  // another value and texels outside the block that are not zero, so a blur that is too wide, too
  // narrow or uneven shows up in one of them.
  int twos = 0, others = 0;
  for (int z = 0; z < 64; ++z) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const t_RGBA t = grid.at(x, y, z);
        const bool inside = std::abs(x - 20) <= 2 && std::abs(y - 30) <= 2 && std::abs(z - 40) <= 2;
        (inside && t == t_RGBA(2) ? twos : others) += (inside || t != t_RGBA(0)) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(twos, 125);
  EXPECT_EQ(others, 0);
  // A constant grid stays constant, faces included.
  std::fill(grid.raw(), grid.raw() + grid.size(), t_RGBA(63, 10, 200, 7));
  FieldEditingContext::blurGrid(grid, 5, false);
  // At a corner the blur window reaches past three faces. Counting the texels out there as zero
  // would darken this one.
  EXPECT_EQ(grid.at(0, 0, 0), t_RGBA(63, 10, 200, 7));
  EXPECT_EQ(grid.at(63, 31, 63), t_RGBA(63, 10, 200, 7));
}

TEST(FieldPainter, RatiosAnglesAndLogScale)
{
  struct Case
  {
    // `n` is the number of components in use, `changed` the one the user moved and `set` its new
    // value.
    t_R5 before;
    int n, changed;
    float set;
    t_R5 after;
  } cases[] = {
      {t_R5(0.5f, 0.3f, 0.2f, 0, 0), 3, 0, 0.8f, t_R5(0.8f, 0.12f, 0.08f, 0, 0)},
      {t_R5(0.2f, 0.2f, 0.2f, 0.2f, 0.2f), 5, 4, 0.6f, t_R5(0.1f, 0.1f, 0.1f, 0.1f, 0.6f)},
      // The others hold nothing: the remainder is shared equally.
      {t_R5(1.0f, 0, 0, 0, 0), 3, 0, 0.4f, t_R5(0.4f, 0.3f, 0.3f, 0, 0)},
      {t_R5(0, 0, 0, 0, 0), 2, 1, 1.0f, t_R5(0, 1.0f, 0, 0, 0)},
  };
  for (const Case &c : cases) {
    t_R5 v = c.before;
    // The new value is written first; rescaleRatios then keeps it and fits the others to the
    // remainder in their old proportions. In the first case 0.2 remains for 0.3 and 0.2, a factor
    // of 0.4, which gives 0.12 and 0.08.
    v[c.changed] = c.set;
    FieldEditingContext::rescaleRatios(v, c.n, c.changed);
    // All five components are compared, so those beyond `n` are shown to stay zero.
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(v[k], c.after[k], 1e-6f) << "component " << k;
    }
  }
  // Angles are kept as a fraction of a full turn, wrapped into it: -30 degrees becomes 330 / 360.
  EXPECT_NEAR(FieldEditingContext::angleFromDegrees(-30.0f) * 360.0f, 330.0f, 1e-3f);
  EXPECT_NEAR(FieldEditingContext::angleFromDegrees(370.0f) * 360.0f, 10.0f, 1e-3f);
  // The scale is log(1 + factor * v) / log(1 + factor), which keeps 0 and 1 in place and gives
  // small values more room: with factor 5, 0.25 moves to about 0.45.
  EXPECT_NEAR(FieldEditingContext::logScale(0.25f, true, 5.0f), std::log(2.25) / std::log(6.0), 1e-6);
  EXPECT_NEAR(FieldEditingContext::logScale(0.5f, true, 5.0f), 0.699f, 1e-3f);
  EXPECT_FLOAT_EQ(FieldEditingContext::logScale(0.25f, false, 5.0f), 0.25f);
  EXPECT_NEAR(FieldEditingContext::invLogScale(FieldEditingContext::logScale(0.3f, true, 5.0f), true, 5.0f),
              0.3f, 1e-5f);
  // The trailing number of a numbered setting is dropped; a key without one comes back unchanged.
  EXPECT_EQ(FieldEditingContext::baseKey("infill_percentage_0"), "infill_percentage");
  EXPECT_EQ(FieldEditingContext::baseKey("angle"), "angle");
}

TEST(FieldTexture, TilesOfSlices)
{
  struct Case
  {
    int x, y, z, px, py;
  } cases[] = {
      {5, 7, 0, 5, 7}, {5, 7, 9, 69, 71}, {63, 63, 63, 511, 511}, {62, 10, 7, 510, 10}, {62, 10, 8, 62, 74}};
  // The 64 slices lie in 8 rows of 8 tiles, so the pixel is (x + 64 * (z % 8), y + 64 * (z / 8)).
  // Slice 7 ends the first row, and slice 8 starts the second at x offset 0.
  for (const Case &c : cases) {
    EXPECT_EQ(fieldTexelPixel(c.x, c.y, c.z), (LibOrn::Math::Tuple<int, 2>(c.px, c.py)));
  }
}

// A field record of the painter's making: 25 % everywhere.
E::t_setting_nfo percentField(const std::string &key)
{
  E::t_setting_nfo s;
  s.name = key;
  s.type = E::e_Float;
  s.units = E::e_Percent;
  s.editRare().field.allocate(64, 64, 64);
  // A percentage is stored as a byte: 0.25 * 255 = 63.75, kept as 63 in all four channels.
  s.editRare().field.fill(t_RGBA(63));
  s.editRare().field_box_mm = LibOrn::Geometry::AAB<3, float>(v3f(-10, -10, 0), v3f(10, 10, 25.5f));
  return s;
}

// exportField names its files relative to the working folder, so each test runs inside its own
// home folder.
class FieldExportTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_NE(getcwd(m_Cwd, sizeof(m_Cwd)), nullptr);
    ASSERT_EQ(chdir(m_Home.path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the home folder by the time
  // m_Home goes.
  void TearDown() override { EXPECT_EQ(chdir(m_Cwd), 0); }
  TestHome m_Home;
  char m_Cwd[4096];
};

TEST_F(FieldExportTest, ArrayAndBoxFiles)
{
  FieldEditingContext::exportField(percentField("infill_percentage_0"));
  const std::string bytes = TestHome::read(m_Home.path() + "infill_percentage_0.a3d");
  // A header of 12 bytes and 64 * 64 * 64 texels of 4 bytes: 12 + 1048576.
  ASSERT_EQ(bytes.size(), 1048588u);
  // The three dimensions as little-endian 32-bit integers, 64 being 0x40. The length is given
  // because the text holds zero bytes, which would otherwise end it after the first character.
  const std::string header("\x40\0\0\0\x40\0\0\0\x40\0\0\0", 12);
  EXPECT_EQ(bytes.substr(0, 12), header);
  EXPECT_EQ(bytes.find_first_not_of('\x3f', 12), std::string::npos);
  EXPECT_EQ(TestHome::read(m_Home.path() + "infill_percentage_0.a3d.box"), "(-10,-10,0)\n(10,10,25.5)\n");
}

TEST_F(FieldExportTest, FilesThatCannotBeWrittenRaiseFatalNamingThem)
{
  // Opening /dev/full succeeds, but writing to it fails as on a full disk, so these cases reach
  // the write errors and not the open errors.
  if (access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full";
  }
  // The link stands at the temporary name the exporter writes to, while the message must name the
  // final file, which is the one the user knows.
  struct Case
  {
    const char *blocked; // made a link to a full device
    const char *named;
  } cases[] = {{"a.a3d.tmp", "'a.a3d'"}, {"a.a3d.box.tmp", "'a.a3d.box'"}};
  for (const Case &c : cases) {
    ASSERT_EQ(symlink("/dev/full", c.blocked), 0);
    try {
      FieldEditingContext::exportField(percentField("a"));
      ADD_FAILURE() << c.blocked << ": no error";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_NE(std::string(e.message()).find(c.named), std::string::npos) << e.message();
    }
    // Frees the name for later exports. The result is not checked, so it does not matter whether
    // the exporter has already removed the link.
    unlink(c.blocked);
  }
  // A box file that cannot be opened at all.
  ASSERT_EQ(mkdir("b.a3d.box.tmp", 0700), 0);
  // A directory cannot be opened for writing even by root, whom permission bits would not stop.
  EXPECT_THROW(FieldEditingContext::exportField(percentField("b")), LibOrn::Errors::Fatal);
}

TEST(PerLayerKeys, FromAndBackToTheSetting)
{
  float value = 0.3f, lo = 0.05f, hi = 0.5f;
  E::t_setting_nfo s;
  s.name = "z_layer_height_mm";
  s.type = E::e_Float;
  s.rawptr = &value;
  s.rawptr_min = &lo;
  s.rawptr_max = &hi;
  s.key_values_display_only = true;
  // Without keys yet, the setting gets one at the given height with its current value, and the
  // display-only mark is cleared so that the key can be edited.
  auto records = PerLayerEditingContext::recordsFromSetting(s, 12.5f);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(s.key_values, (std::vector<std::pair<double, double>>{{12.5, double(0.3f)}}));
  EXPECT_FALSE(s.key_values_display_only);
  // This record is lower than the first and its 0.9 is above the maximum, so after sorting and
  // storing it comes first, with 0.5.
  records.push_back(PerLayerEditingContext::newRecord(2.0f, 0.9f, t_R5(0.0f)));
  std::sort(records.begin(), records.end(), cmp_perlayer_parameteredit);
  // The editor builds the name of each key's window from this text, so two records must not share
  // it.
  EXPECT_NE(PerLayerEditingContext::idText(records[0].id), PerLayerEditingContext::idText(records[1].id));
  PerLayerEditingContext::storeRecords(s, records);
  EXPECT_EQ(s.key_values, (std::vector<std::pair<double, double>>{{2.0, double(hi)}, {12.5, double(0.3f)}}));

  // Booleans are clamped, ints clamped but not rounded, ratios made to sum to 1.
  bool flag = false;
  int number = 3, nlo = 1, nhi = 10;
  E::t_setting_nfo b, i, r;
  b.type = E::e_Bool;
  b.rawptr = &flag;
  i.type = E::e_Int;
  i.rawptr = &number;
  i.rawptr_min = &nlo;
  i.rawptr_max = &nhi;
  r.type = E::e_Ratios;
  r.num_components = 4;
  PerLayerEditingContext::storeRecords(b, {PerLayerEditingContext::newRecord(1, 1.7f, t_R5(0.0f))});
  PerLayerEditingContext::storeRecords(i, {PerLayerEditingContext::newRecord(1, 2.5f, t_R5(0.0f)),
                                           PerLayerEditingContext::newRecord(2, 12.0f, t_R5(0.0f))});
  PerLayerEditingContext::storeRecords(
      r, {PerLayerEditingContext::newRecord(1, 0, t_R5(0.5f, 0.5f, 0.5f, 0.5f, 0)),
          PerLayerEditingContext::newRecord(2, 0, t_R5(0.2f, 0.2f, 0.2f, 0.2f, 0))});
  EXPECT_EQ(b.key_values[0].second, 1.0);
  EXPECT_EQ(i.key_values[0].second, 2.5);
  EXPECT_EQ(i.key_values[1].second, 10.0);
  ASSERT_EQ(r.rare().key_ratios.size(), 2u);
  // Components are taken in order until the sum reaches 1, and the last takes what is left. Four
  // times 0.5 leaves nothing for the last two; four times 0.2 raises the last to 0.4. Unlike
  // rescaleRatios, nothing is scaled in proportion.
  const float expected[2][4] = {{0.5f, 0.5f, 0, 0}, {0.2f, 0.2f, 0.2f, 0.4f}};
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(r.rare().key_ratios[size_t(k)].second[c], expected[k][c], 1e-6f);
    }
  }
}

TEST(PerLayerKeys, ColourMapAlongTheHeight)
{
  E::t_setting_nfo s;
  s.type = E::e_Float;
  s.units = E::e_DegreesCelsius;
  const PerLayerEditingContext::t_Records keys = {PerLayerEditingContext::newRecord(10, 200, t_R5(0.0f)),
                                                  PerLayerEditingContext::newRecord(20, 220, t_R5(0.0f))};
  // z from 0 to 30 over the 1024 texels.
  auto map = PerLayerEditingContext::colorMapTexels(c_Base, s, keys, 0.0f, 30.0f);
  // The texel nearest to a height: z = 10 is texel 341, and one texel covers about 0.03 mm.
  auto texel = [](float z) { return size_t(std::lround(z / 30.0f * 1023.0f)); };
  // Between keys the value is interpolated, 210 half-way, and the colours span the keys' own range
  // of 200 to 220. Below the first key and above the last, the nearest key's value holds.
  EXPECT_EQ(map[texel(15.0f)], colour(210, s.type, s.units, 200, 220));
  EXPECT_EQ(map[texel(5.0f)], colour(200, s.type, s.units, 200, 220));
  EXPECT_EQ(map[texel(10.0f) + 1], t_RGBA(0, 0, 0, 255)); // the mark above a key
  EXPECT_EQ(map[texel(25.0f)], colour(220, s.type, s.units, 200, 220));
  // Display-only keys have no marks; reversed colours for the fan.
  s.key_values_display_only = true;
  s.name = "fan_speed_percent";
  map = PerLayerEditingContext::colorMapTexels(c_Base, s, keys, 0.0f, 30.0f);
  EXPECT_NE(map[texel(10.0f) + 1], t_RGBA(0, 0, 0, 255));
  // The value here is still 220, but with the palette reversed it gets the colour that 200 had.
  EXPECT_EQ(map[texel(25.0f)], colour(200, s.type, s.units, 200, 220));
}

// The window named a tweak by its key, the name encoded for the settings
// files ("_UGVnIGZyYW1l"), instead of the name the script gave it.
TEST(PickFrame, TitleIsTheLabelNotTheEncodedKey)
{
  TweakPick peg;
  peg.m_SettingNfo->name = tweakKey("Peg frame");
  peg.m_SettingNfo->label = "Peg frame";
  EXPECT_EQ(PickFrameEditingContext::title(*peg.m_SettingNfo), "Peg frame");
  EnumerableSettings::t_setting_nfo hole;
  hole.name = "drainage_hole_0";
  // With an empty label the title falls back on the name.
  EXPECT_EQ(PickFrameEditingContext::title(hole), "drainage_hole_0");
  hole.label = "Drainage hole 1";
  EXPECT_EQ(PickFrameEditingContext::title(hole), "Drainage hole 1");
}

TEST(PickFrame, TangentsOfTheNormal)
{
  struct Case
  {
    v3f n, u, v;
  } cases[] = {{v3f(0, 0, 1), v3f(1, 0, 0), v3f(0, 1, 0)}, {v3f(0, 0, -1), v3f(-1, 0, 0), v3f(0, 1, 0)}};
  // The columns are the two tangents, the normal and the point. When the normal flips, u flips
  // with it and v stays, so u x v still equals n and the frame remains right-handed: (-1, 0, 0) x
  // (0, 1, 0) = (0, 0, -1).
  for (const Case &c : cases) {
    const auto m = PickFrameEditingContext::frameMatrix(v3f(1, 2, 3), c.n);
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(m.at(r, 0), c.u[r], 1e-6f);
      EXPECT_NEAR(m.at(r, 1), c.v[r], 1e-6f);
      EXPECT_NEAR(m.at(r, 2), c.n[r], 1e-6f);
    }
    EXPECT_EQ(m.at(0, 3), 1.0f);
    EXPECT_EQ(m.at(2, 3), 3.0f);
    EXPECT_EQ(m.at(3, 3), 1.0f);
  }
}

} // namespace
