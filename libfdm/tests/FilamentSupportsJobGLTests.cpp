// Supports in the filament job of the test's process: the overhang points
// the job keeps in the `overhang_points` setting, read back from an XML
// settings file by a parser of its own, used again when edited for the same
// job and regenerated when made for another; the support extruder checked
// against the printer.

#include "libfdm/BridgeSupportsFDM.h"
#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"
#include "libfdm/PathsPreviewers/FilamentSlicerPreviewer.h"
#include "libfdm/WingsSupportsFDM.h"
#include "libfdm/tests/GCodeReader.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/engine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// The stored list read byte by byte from the layout of the settings files:
// Base64 (RFC 4648) of a zlib stream of 28-byte little-endian records.
struct t_StoredPoint
{
  int32_t x, y, slice;
  float dx, dy, free;
  uint8_t required;
};

std::vector<unsigned char> base64(const std::string &text)
{
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const size_t v = digits.find(c);
    if (v == std::string::npos) {
      break;
    }
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back((unsigned char)((acc >> bits) & 0xFF));
    }
  }
  return out;
}

uint32_t le32(const unsigned char *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float leFloat(const unsigned char *p)
{
  const uint32_t u = le32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The value of attribute `name` of the element `element` in XML text.
std::string attribute(const std::string &xml, const std::string &element, const std::string &name)
{
  const size_t e = xml.find("<" + element + " ");
  if (e == std::string::npos) {
    return std::string();
  }
  const size_t end = xml.find('>', e);
  const size_t a = xml.find(" " + name + "=\"", e);
  if (a == std::string::npos || a > end) {
    return std::string();
  }
  const size_t v = a + name.size() + 3;
  return xml.substr(v, xml.find('"', v) - v);
}

std::vector<t_StoredPoint> parseStoredPoints(const std::string &xml)
{
  const size_t count = size_t(std::stoul(attribute(xml, "overhang_points", "overhang_points_num")));
  const std::vector<unsigned char> packed = base64(attribute(xml, "overhang_points", "overhang_points"));
  std::vector<unsigned char> raw(count * 28);
  uLongf size = uLongf(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
  EXPECT_EQ(size, raw.size());
  std::vector<t_StoredPoint> out;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char *r = raw.data() + 28 * i;
    out.push_back(t_StoredPoint{int32_t(le32(r)), int32_t(le32(r + 4)), int32_t(le32(r + 8)), leFloat(r + 12),
                                leFloat(r + 16), leFloat(r + 20), r[24]});
  }
  return out;
}

} // namespace

class FilamentSupportsJob : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR;
    m_Service.reset(new FilamentSlicer(&m_App));
    m_Service->gen_supports = true;
    m_Service->support_algorithm = 1;
  }
  // A 10 mm pillar under a 30 mm plate at 10 mm.
  static t_CSGTreeHandle tShape()
  {
    t_CSGTreeHandle plate = csgtree_box(30, 10, 3, false);
    plate->m_Transform =
        LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::Tuple<float, 3>(-10.0f, 0.0f, 10.0f));
    return csgtree_wrap_in_brush(csgtree_union(csgtree_box(10, 10, 10, false), plate), 0);
  }
  // Runs a job on the T shape; its standard error.
  std::string slice()
  {
    testing::internal::CaptureStderr();
    m_Job = runServiceJob(*m_Service, tShape(), m_Home.path() + "part.gcode");
    return testing::internal::GetCapturedStderr();
  }
  EnumerableSettings::t_setting_nfo &points() { return *m_Service->getSetting("overhang_points"); }

  TestHome m_Home;
  BrivoSlicerApplication m_App;
  std::unique_ptr<FilamentSlicer> m_Service;
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> m_Job;
};

TEST_F(FilamentSupportsJob, StoredPointsRoundTripThroughAnXmlFileAndAreUsedWhenEdited)
{
  const std::string first = slice();
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_TRUE(contains(first, "regenerating overhang points")) << first;
  EnumerableSettings::t_setting_nfo &rec = points();
  ASSERT_FALSE(rec.rare().overhang_points.empty());
  EXPECT_FALSE(rec.rare().overhang_points_edited);
  EXPECT_FLOAT_EQ(rec.rare().overhang_points_xy_mm_per_int, m_Service->xy_mm_per_int);
  // The user's edit, as the view stores it; one point twice.
  rec.editRare().overhang_points_edited = true;
  rec.editRare().overhang_points.push_back(rec.rare().overhang_points.front());
  const std::vector<t_overhang_point> edited = rec.rare().overhang_points;
  const std::string file = m_Home.path() + "edited.xml";
  ASSERT_TRUE(m_Service->saveSettings(file, ""));
  const std::string xml = TestHome::read(file);
  const std::vector<t_StoredPoint> stored = parseStoredPoints(xml);
  ASSERT_EQ(stored.size(), edited.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].x, edited[i].pos.x);
    EXPECT_EQ(stored[i].y, edited[i].pos.y);
    EXPECT_EQ(stored[i].slice, edited[i].slice);
    EXPECT_EQ(stored[i].dx, edited[i].dir.x);
    EXPECT_EQ(stored[i].dy, edited[i].dir.y);
    EXPECT_EQ(stored[i].free, edited[i].free_distance);
    EXPECT_EQ(stored[i].required, edited[i].required);
  }
  EXPECT_EQ(attribute(xml, "overhang_points", "overhang_points_edited"), "1");
  EXPECT_EQ(std::stoul(attribute(xml, "overhang_points", "overhang_points_slices_num")),
            rec.editRare().overhang_points_slices.size());
  EXPECT_FALSE(attribute(xml, "overhang_points", "overhang_points_world_corner_mm_x").empty());
  // Read back into a cleared list, then sliced again: used as edited (the
  // twice-listed point reaches the supports once).
  rec.editRare().overhang_points.clear();
  rec.editRare().overhang_points_edited = false;
  ASSERT_TRUE(m_Service->loadSettings(file));
  EXPECT_EQ(points().rare().overhang_points.size(), edited.size());
  const std::string second = slice();
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  EXPECT_TRUE(contains(second, "using provided overhang points")) << second;
  EXPECT_FALSE(contains(second, "regenerating overhang points"));
}

// An edited list made for other slices used to be taken as it stood, its
// slice indices past the job's.
TEST_F(FilamentSupportsJob, EditedPointsMadeForAnotherJobAreRegenerated)
{
  slice();
  ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
  const EnumerableSettings::t_setting_nfo good = points();
  struct t_case
  {
    const char *name;
    std::function<void(EnumerableSettings::t_setting_nfo &)> change;
  };
  const t_case cases[] = {
      {"a point past the last slice",
       [](EnumerableSettings::t_setting_nfo &r) { r.editRare().overhang_points[0].slice = 100000; }},
      {"fewer slices",
       [](EnumerableSettings::t_setting_nfo &r) { r.editRare().overhang_points_slices.pop_back(); }},
      {"another grid step",
       [](EnumerableSettings::t_setting_nfo &r) { r.editRare().overhang_points_xy_mm_per_int *= 2.0f; }},
      {"another corner",
       [](EnumerableSettings::t_setting_nfo &r) { r.editRare().overhang_points_world_corner_mm.x += 5.0f; }},
  };
  for (const t_case &c : cases) {
    EnumerableSettings::t_setting_nfo &rec = points();
    rec.editRare().overhang_points = good.rare().overhang_points;
    rec.editRare().overhang_points_slices = good.rare().overhang_points_slices;
    rec.editRare().overhang_points_xy_mm_per_int = good.rare().overhang_points_xy_mm_per_int;
    rec.editRare().overhang_points_world_corner_mm = good.rare().overhang_points_world_corner_mm;
    rec.editRare().overhang_points_edited = true;
    c.change(rec);
    const std::string err = slice();
    ASSERT_FALSE(m_Job->error()) << c.name << ": " << m_Job->errorString();
    EXPECT_TRUE(contains(err, "regenerating overhang points")) << c.name;
    EXPECT_FALSE(contains(err, "using provided overhang points")) << c.name;
    EXPECT_FALSE(points().rare().overhang_points_edited) << c.name;
    EXPECT_EQ(points().rare().overhang_points_slices.size(), good.rare().overhang_points_slices.size())
        << c.name;
  }
}

// The setting's bounds come from the extruders the printer may have; a
// printer with fewer used to pass the index on to the G-code writer.
TEST_F(FilamentSupportsJob, SupportExtruderPastThePrintersExtrudersIsRefused)
{
  ASSERT_EQ(m_Service->extruder_count, 1);
  m_Service->support_extruder = 1;
  for (int algorithm : {1, 0}) { // "Wings", "Bridges"
    m_Service->support_algorithm = algorithm;
    slice();
    ASSERT_TRUE(m_Job->error()) << algorithm;
    EXPECT_TRUE(contains(m_Job->errorString(), "support_extruder")) << m_Job->errorString();
  }
}

// The track preview draws five of the bridge scaffold's lists, anchors not
// among them, and nothing of another structure.
TEST(FilamentSupportsPreview, ScaffoldListsOfTheBridgeSupportsAreDrawn)
{
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  BridgeSupportsFDM b;
  b.m_BridgeSegments.push_back(std::make_pair(v3f(0, 0, 5), v3f(0, 10, 5)));
  b.m_PillarSegments.push_back(std::make_pair(v3f(1, 0, 5), v3f(1, 0, 0)));
  LibOrn::Memory::Pointer::AutoPtr<t_connector> c(new t_connector);
  c->supported = v3f(2, 0, 8);
  c->base = v3f(2, 0, 6);
  b.m_Connectors.push_back(c);
  b.m_TipSegments.push_back(
      std::make_pair(std::make_pair(v3f(3, 0, 8), v3f(3, 0, 5)), LibOrn::Math::Tuple<float, 2>(1, 0)));
  b.m_DiagonalSegments.push_back(std::make_pair(v3f(4, 0, 5), v3f(5, 0, 4)));
  b.m_Anchors.push_back(v3f(1, 0, 0));
  const std::vector<FilamentSlicerPreviewer::t_SupportSegment> segs =
      FilamentSlicerPreviewer::scaffoldSegments(&b);
  ASSERT_EQ(segs.size(), 5u);
  for (size_t i = 0; i < segs.size(); ++i) {
    EXPECT_FLOAT_EQ(segs[i].a.x, float(i)) << "in the order bridges, pillars, connectors, tips, diagonals";
  }
  EXPECT_FLOAT_EQ(segs[4].b.z, 4.0f);
  WingsSupportsFDM w;
  EXPECT_TRUE(FilamentSlicerPreviewer::scaffoldSegments(&w).empty());
  EXPECT_TRUE(FilamentSlicerPreviewer::scaffoldSegments(nullptr).empty());
}
