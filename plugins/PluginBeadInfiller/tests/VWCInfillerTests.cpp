// The slice infill driver with a settings registry of the tests' own: the
// clamping of the bead widths, the rings it lays in a square and a strip,
// the perimeter-replacing mode and the host settings it overrides, and
// regions it has to give up; and that the same regions always give the same
// paths.

#include "plugins/PluginBeadInfiller/VWCGeometry.h"
#include "plugins/PluginBeadInfiller/VWCInfiller.h"

#include "plugins/PluginBeadInfiller/tests/FakeFilamentHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace {

// The step is a power of two, so whole millimetres land exactly on the grid: 10 mm is 40960 units,
// while 1.2 mm is 4915.2 and gets rounded to 4915.
const double c_Unit = 1.0 / 4096.0; // mm per grid unit

// Corners run counter-clockwise with y up, and the first point is not repeated at the end.
// Contours meant as holes have to run the other way.
ClipperLib::Path rectangleMm(double x0, double y0, double x1, double y1)
{
  auto u = [](double mm) { return ClipperLib::cInt(std::llround(mm / c_Unit)); };
  return {ClipperLib::IntPoint(u(x0), u(y0), 0), ClipperLib::IntPoint(u(x1), u(y0), 0),
          ClipperLib::IntPoint(u(x1), u(y1), 0), ClipperLib::IntPoint(u(x0), u(y1), 0)};
}

// Move-only, because it owns the paths through unique_ptr; a second result can still be assigned
// from the temporary that fill returns.
struct t_Output
{
  bool result = false;
  std::vector<std::unique_ptr<BrivoInterface::IPath>> paths;
  ClipperLib::Paths fallback;
  std::string err;
};

// GoogleTest builds a new fixture for each test, so settings changed in one test do not reach the
// next. Infillers keep a pointer to m_Host and therefore have to be destroyed before the fixture,
// which holds for locals of a test body.
class VWCDriver : public ::testing::Test
{
protected:
  FakeFilamentHost m_Host;
  PluginBeadInfiller m_Plugin;

  // A fatal failure here makes GoogleTest skip the test body, so no test runs without the plugin's
  // settings registered.
  void SetUp() override { ASSERT_TRUE(m_Plugin.addPluginSettings(m_Host)); }

  std::unique_ptr<BrivoInterface::IInfillerInterface> infiller()
  {
    std::unique_ptr<BrivoInterface::IInfillerInterface> i = m_Plugin.createInfiller();
    // The registry has to be attached before any prepare call, since those calls read and override
    // settings through it.
    i->m_Settings = &m_Host;
    return i;
  }

  // Runs one region through the per-slice calls in the order they need: prepareInfillForSlice
  // first, then generateInfill with the same slice, heights and brush. prepareInfill for the whole
  // job is left to the caller. The slice number 7 turns up again in the messages that tests look
  // for.
  t_Output fill(BrivoInterface::IInfillerInterface &inf, const ClipperLib::Paths &surface, int brush = 0)
  {
    t_Output out;
    inf.prepareInfillForSlice(7, LibOrn::Geometry::AAB<2, int>(), 1.0f, 0.2, brush);
    bool keep = false;
    // Only generateInfill is captured, so err holds nothing that the preparation printed.
    // GoogleTest allows one stderr capture at a time, which is why it ends right after the call.
    testing::internal::CaptureStderr();
    out.result = inf.generateInfill(7, 1.0f, 0.2, brush, surface, out.paths, keep, out.fallback);
    out.err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(keep);
    return out;
  }
};

TEST_F(VWCDriver, BeadWidthsAreClampedToTheNozzleAndWrittenBack)
{
  struct t_Case
  {
    float minIn, maxIn;
    double minOut, maxOut;
  };
  // The cases after the first each push one limit: a minimum of 0.2 rises to 0.3 and 0.5 falls to
  // 0.4, a maximum of 1.5 falls to 1.2 and 0.6 rises to 0.8. Both inputs are set again in each
  // round because the previous round left its clamped values in the host.
  for (const t_Case &c :
       {t_Case{0.3f, 0.8f, 0.3, 0.8}, t_Case{0.2f, 0.8f, 0.3, 0.8}, t_Case{0.5f, 0.8f, 0.4, 0.8},
        t_Case{0.3f, 1.5f, 0.3, 1.2}, t_Case{0.4f, 0.6f, 0.4, 0.8}}) {
    m_Host.set("vwc_bead_min_width_mm_0", c.minIn);
    m_Host.set("vwc_bead_max_width_mm_0", c.maxIn);
    auto inf = infiller();
    // The slice preparation alone does the clamping here; prepareInfill has not been called. Brush
    // 0 selects the settings ending in _0.
    inf->prepareInfillForSlice(0, LibOrn::Geometry::AAB<2, int>(), 0.0f, 0.2, 0);
    // The cast is unchecked and holds only as long as createInfiller returns a VWCInfiller.
    const VWCInfiller &v = static_cast<const VWCInfiller &>(*inf);
    // The tolerance absorbs the float settings: 0.3f differs from the double 0.3 by about 1e-8.
    EXPECT_NEAR(v.minimalWidth(), c.minOut, 1e-6) << c.minIn << " " << c.maxIn;
    EXPECT_NEAR(v.maximalWidth(), c.maxOut, 1e-6) << c.minIn << " " << c.maxIn;
    EXPECT_NEAR(m_Host.value<float>("vwc_bead_min_width_mm_0"), c.minOut, 1e-6);
    EXPECT_NEAR(m_Host.value<float>("vwc_bead_max_width_mm_0"), c.maxOut, 1e-6);
  }
}

TEST_F(VWCDriver, MissingHostSettingsEndTheJob)
{
  // The helper infiller() would attach m_Host, so this test wires an infiller to a registry
  // without any settings by hand.
  EnumerableSettings empty;
  auto inf = m_Plugin.createInfiller();
  inf->m_Settings = &empty;
  try {
    inf->prepareInfillForSlice(0, LibOrn::Geometry::AAB<2, int>(), 0.0f, 0.2, 0);
    // Reached only if nothing was thrown; FAIL records the failure and returns from the test. An
    // exception of another type passes the handler and fails the test too.
    FAIL();
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "This plugin is only for FDM");
  }
  try {
    inf->prepareInfill(0);
    FAIL();
  } catch (const LibOrn::Errors::Fatal &e) {
    // The reported name is the prefix without the brush number, so the comparison ends at the
    // underscore.
    EXPECT_STREQ(e.message(), "Missing setting vwc_overtakes_brivo_");
  }
}

// Every vertex of every path lies inside the region (grid units, a unit of slack).
void expectInside(const std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths,
                  const ClipperLib::Path &region)
{
  for (const auto &p : paths) {
    for (int i = 0; i < p->getNumVertices(); ++i) {
      const ClipperLib::IntPoint q = p->getVertexPos(i);
      // PointInPolygon gives 0 outside, 1 inside and -1 on the contour, so a vertex on the
      // boundary counts as inside.
      bool inside = ClipperLib::PointInPolygon(q, region) != 0;
      // Rounding to the grid can push a point of a slanted side just outside. The eight neighbours
      // are tried as well, and one hit is enough.
      for (long long dx = -1; dx <= 1 && !inside; ++dx) {
        for (long long dy = -1; dy <= 1 && !inside; ++dy) {
          inside = ClipperLib::PointInPolygon(ClipperLib::IntPoint(q.X + dx, q.Y + dy, 0), region) != 0;
        }
      }
      // A failed ASSERT leaves this helper only; the calling test carries on. Just the vertices
      // are checked, not the segments between them.
      ASSERT_TRUE(inside) << q.X * c_Unit << "," << q.Y * c_Unit;
    }
  }
}

TEST_F(VWCDriver, TwoBeadsInASquareGiveTwoRingsAndLeaveTheMiddle)
{
  // With two beads per side the centre of a 10 mm square stays uncovered, which is why the
  // fallback must not be empty below.
  m_Host.set("vwc_num_beads_0", 2);
  auto inf = infiller();
  inf->prepareInfill(0);
  const ClipperLib::Path square = rectangleMm(0, 0, 10, 10);
  const t_Output out = fill(*inf, {square});
  ASSERT_TRUE(out.result) << out.err;
  ASSERT_GE(out.paths.size(), 2u) << out.err;
  EXPECT_FALSE(out.fallback.empty());
  expectInside(out.paths, square);
  // Two rings: the outer one nearer the boundary than the inner one.
  std::vector<double> distances;
  for (const auto &p : out.paths) {
    EXPECT_EQ(p->getPathType(), 8u);
    EXPECT_TRUE(p->isCyclic());
    EXPECT_EQ(p->getTool(), 0);
    const int n = p->getNumVertices();
    // Keeps the index n - 2 valid and demands at least two points besides the doubled closing one.
    ASSERT_GE(n, 4);
    const ClipperLib::IntPoint a = p->getVertexPos(0), b = p->getVertexPos(n - 1), c = p->getVertexPos(n - 2);
    EXPECT_TRUE(a.X == b.X && a.Y == b.Y && a.X == c.X && a.Y == c.Y); // the first point twice at the end
    const int flow = p->getPerVertexAttributeIndex("flow_multiplier");
    ASSERT_GE(flow, 0);
    // The last vertex is left out, being a repeat of the first position. With the 1% slack the
    // accepted multipliers run from 0.7425 to 2.02.
    for (int i = 0; i + 1 < n; ++i) {
      double f = 0.0;
      p->getPerVertexAttributeValue(flow, i, f);
      EXPECT_GE(f, 0.75 * 0.99);
      EXPECT_LE(f, 2.0 * 1.01);
    }
    // Smallest distance from any vertex of the ring to one of the four sides: a vertex at (0.3, 5)
    // gives min(0.3, 5, 9.7, 5) = 0.3.
    double nearest = 1e9;
    for (int i = 0; i < n; ++i) {
      const ClipperLib::IntPoint q = p->getVertexPos(i);
      nearest = std::min({nearest, q.X * c_Unit, q.Y * c_Unit, 10 - q.X * c_Unit, 10 - q.Y * c_Unit});
    }
    distances.push_back(nearest);
  }
  // The outer ring half a bead from the sides, the inner one a bead further in.
  std::sort(distances.begin(), distances.end());
  // Half of a bead between 0.3 and 0.8 mm wide is 0.15 to 0.4 mm. The 0.01 mm of slack covers
  // rounding and sampling.
  EXPECT_GE(distances.front(), 0.15 - 0.01);
  EXPECT_LE(distances.front(), 0.4 + 0.01);
  // Only the extremes are compared, so a ring split into several paths does no harm. The gap
  // between them has to be one bead width, 0.3 to 0.8 mm.
  EXPECT_GE(distances.back() - distances.front(), 0.3 - 0.01);
  EXPECT_LE(distances.back() - distances.front(), 0.8 + 0.01);
}

TEST_F(VWCDriver, UnlimitedBeadsFillAThinStripCompletely)
{
  // Zero lifts the limit on the number of beads. The width of 1.2 mm can be shared by, say, two
  // beads of 0.6 or three of 0.4, so nothing may be left to the fallback.
  m_Host.set("vwc_num_beads_0", 0);
  auto inf = infiller();
  inf->prepareInfill(0);
  const ClipperLib::Path strip = rectangleMm(0, 0, 20, 1.2);
  const t_Output out = fill(*inf, {strip});
  ASSERT_TRUE(out.result) << out.err;
  EXPECT_FALSE(out.paths.empty());
  EXPECT_TRUE(out.fallback.empty());
  expectInside(out.paths, strip);
}

TEST_F(VWCDriver, ReplacingPerimetersTypesTheRingsAndRestoresTheHostSettings)
{
  // In this mode the infiller also prints what the host would print as perimeters and shells, so
  // prepareInfill has to switch those off or the walls would be laid twice.
  m_Host.set("vwc_overtakes_brivo_0", true);
  m_Host.set("vwc_num_beads_0", 3);
  {
    auto inf = infiller();
    inf->prepareInfill(0);
    EXPECT_FALSE(m_Host.value<bool>("print_perimeter_0"));
    EXPECT_EQ(m_Host.value<int>("num_shells_0"), 0);
    EXPECT_EQ(m_Host.value<float>("cover_thickness_mm_0"), 0.0f);
    EXPECT_FALSE(m_Host.value<bool>("path_priority_use_default"));
    // The overriding priorities put bridges first (1), then perimeters (2), shells (3) and infill
    // (4).
    EXPECT_EQ(m_Host.value<int>("path_priority_perimeter"), 2);
    EXPECT_EQ(m_Host.value<int>("path_priority_shell"), 3);
    EXPECT_EQ(m_Host.value<int>("path_priority_infill"), 4);
    EXPECT_EQ(m_Host.value<int>("path_priority_bridge"), 1);
    const ClipperLib::Path square = rectangleMm(0, 0, 10, 10);
    const t_Output out = fill(*inf, {square});
    ASSERT_TRUE(out.result) << out.err;
    ASSERT_GE(out.paths.size(), 2u);
    // The first path has to be of type 0x4 and the rest may be 0x4 or 0x20. Unlike the rings of
    // the normal mode, which are cyclic and of type 8, these are not marked cyclic.
    EXPECT_EQ(out.paths.front()->getPathType(), 0x4u);
    size_t shells = 0;
    for (const auto &p : out.paths) {
      EXPECT_FALSE(p->isCyclic());
      EXPECT_TRUE(p->getPathType() == 0x4u || p->getPathType() == 0x20u);
      shells += p->getPathType() == 0x20u;
    }
    EXPECT_GT(shells, 0u);
    expectInside(out.paths, square);
    inf->terminateInfill(0);
  }
  // The infiller has been both terminated and destroyed by now, so a destructor that restored
  // wrongly a second time would show as well. The four priorities differ from each other, which
  // exposes a mix-up between them.
  EXPECT_TRUE(m_Host.value<bool>("print_perimeter_0"));
  EXPECT_EQ(m_Host.value<int>("num_shells_0"), 2);
  EXPECT_EQ(m_Host.value<float>("cover_thickness_mm_0"), 0.8f);
  EXPECT_TRUE(m_Host.value<bool>("path_priority_use_default"));
  EXPECT_EQ(m_Host.value<int>("path_priority_perimeter"), 7);
  EXPECT_EQ(m_Host.value<int>("path_priority_shell"), 6);
  EXPECT_EQ(m_Host.value<int>("path_priority_infill"), 5);
  EXPECT_EQ(m_Host.value<int>("path_priority_bridge"), 9);
}

TEST_F(VWCDriver, SeveralReplacingInfillersGiveBackThePreJobValues)
{
  m_Host.set("vwc_overtakes_brivo_0", true);
  m_Host.set("vwc_overtakes_brivo_1", true);
  // Main and fallback of brush 0, main of brush 1; the host terminates the
  // mains in brush order, then the fallbacks.
  auto main0 = infiller(), fallback0 = infiller(), main1 = infiller();
  // Only the first prepareInfill sees the pre-job priority 7; the later ones already find the
  // overriding 2. An infiller that simply saved what it found and put that back could leave 2
  // behind.
  main0->prepareInfill(0);
  fallback0->prepareInfill(0);
  main1->prepareInfill(1);
  main0->terminateInfill(0);
  EXPECT_EQ(m_Host.value<int>("path_priority_perimeter"), 2); // still in the job
  main1->terminateInfill(1);
  // The last infiller to finish brings the old values back, for both brushes, whatever the order
  // in which they were prepared.
  fallback0->terminateInfill(0);
  EXPECT_EQ(m_Host.value<int>("path_priority_perimeter"), 7);
  EXPECT_TRUE(m_Host.value<bool>("path_priority_use_default"));
  EXPECT_TRUE(m_Host.value<bool>("print_perimeter_0"));
  EXPECT_TRUE(m_Host.value<bool>("print_perimeter_1"));
  EXPECT_EQ(m_Host.value<int>("num_shells_0"), 2);
}

// An exception that ends the job skips terminateInfill, so the destructor has to undo the
// overrides, or they would stay in the host's settings.
TEST_F(VWCDriver, AnInfillerDestroyedWithoutTerminateRestoresTheHostSettings)
{
  m_Host.set("vwc_overtakes_brivo_0", true);
  {
    auto inf = infiller();
    inf->prepareInfill(0);
    EXPECT_FALSE(m_Host.value<bool>("print_perimeter_0"));
  } // a failed job: no terminateInfill
  EXPECT_TRUE(m_Host.value<bool>("print_perimeter_0"));
  EXPECT_EQ(m_Host.value<int>("num_shells_0"), 2);
  EXPECT_EQ(m_Host.value<int>("path_priority_perimeter"), 7);
  EXPECT_EQ(m_Host.value<float>("cover_thickness_mm_0"), 0.8f);
}

TEST_F(VWCDriver, EmptyAndOversizedRegionsAreRefused)
{
  auto inf = infiller();
  inf->prepareInfill(0);
  // A region without contours yields false and no output at all, not even for the fallback.
  t_Output out = fill(*inf, {});
  EXPECT_FALSE(out.result);
  EXPECT_TRUE(out.paths.empty());
  EXPECT_TRUE(out.fallback.empty());
  // The cast comes before the shift because shifting a plain int by 40 is undefined. Only X
  // exceeds 32 bits; the height of 40000 units is about 9.8 mm.
  const ClipperLib::cInt big = ClipperLib::cInt(1) << 40;
  out = fill(*inf, {{ClipperLib::IntPoint(0, 0, 0), ClipperLib::IntPoint(big, 0, 0),
                     ClipperLib::IntPoint(big, 40000, 0), ClipperLib::IntPoint(0, 40000, 0)}});
  EXPECT_FALSE(out.result);
  EXPECT_TRUE(out.paths.empty());
  EXPECT_NE(out.err.find("slice 7: region refused, its coordinates do not fit 32 bits"), std::string::npos)
      << out.err;
}

// An infiller whose medial-axis stages meet an internal inconsistency.
class InconsistentInfiller : public VWCInfiller
{
protected:
  bool fillRegion(int slice, const ClipperLib::Paths &surface,
                  std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths,
                  ClipperLib::Paths &fallback) override
  {
    // The real filling runs first so that the output vectors already hold results when the
    // exception leaves, which lets the test see whether generateInfill discards them.
    VWCInfiller::fillRegion(slice, surface, paths, fallback); // some rings made...
    std::cerr << "TWIN NOT FOUND !\n";
    throw VWCInconsistency{"TWIN NOT FOUND !"}; // ...then the stage gives up
  }
};

TEST_F(VWCDriver, AnInternalInconsistencyGivesTheWholeRegionToTheFallbackInfiller)
{
  // Built directly, since the plugin would create the ordinary infiller; the settings pointer
  // therefore has to be set here.
  InconsistentInfiller inf;
  inf.m_Settings = &m_Host;
  inf.prepareInfill(0);
  const ClipperLib::Path square = rectangleMm(0, 0, 10, 10);
  const t_Output out = fill(inf, {square});
  // Handing the region over counts as success. The rings already made must go, or the fallback
  // would print over them, and the fallback receives the untouched input contour.
  EXPECT_TRUE(out.result);
  EXPECT_TRUE(out.paths.empty());
  ASSERT_EQ(out.fallback.size(), 1u);
  EXPECT_EQ(out.fallback[0], square);
  EXPECT_NE(
      out.err.find(
          "[Variable-width contouring] slice 7: TWIN NOT FOUND !: region left to the fallback infiller"),
      std::string::npos)
      << out.err;
}

} // namespace

namespace {

TEST_F(VWCDriver, RandomRegionsAreFilledFromInsideWithoutBeingGivenUp)
{
  // The fixed seed repeats the same regions on each run with a given standard library. The
  // generator is not reseeded between bead counts, so 0 and 3 beads see different regions.
  std::mt19937 gen(51);
  std::uniform_real_distribution<double> radius(0.5, 6.0);
  for (int beads : {0, 3}) {
    m_Host.set("vwc_num_beads_0", beads);
    auto inf = infiller();
    inf->prepareInfill(0);
    for (int round = 0; round < 40; ++round) {
      // The corner count runs from 3 to 27 and starts again at round 25.
      const int n = 3 + round % 25;
      ClipperLib::Path region;
      for (int k = 0; k < n; ++k) {
        // Evenly rising angles with positive radii give a star-shaped contour around (10, 10),
        // counter-clockwise and without crossings apart from grid rounding.
        const double a = 2 * M_PI * k / n, r = radius(gen);
        region.push_back(ClipperLib::IntPoint(std::llround((10 + r * std::cos(a)) / c_Unit),
                                              std::llround((10 + r * std::sin(a)) / c_Unit), 0));
      }
      const t_Output out = fill(*inf, {region});
      EXPECT_TRUE(out.result) << "round " << round;
      // The result alone would not tell: an abandoned region also returns true, and only the
      // message gives it away.
      EXPECT_EQ(out.err.find("region left"), std::string::npos) << "round " << round << out.err;
      expectInside(out.paths, region);
      // With three beads a middle may rightly remain for the fallback, so emptiness is required
      // only without a limit.
      if (beads == 0) {
        EXPECT_TRUE(out.fallback.empty()) << "round " << round;
      }
    }
  }
}

} // namespace

namespace {

TEST_F(VWCDriver, APlateWithHolesIsFilledAroundThem)
{
  m_Host.set("vwc_num_beads_0", 0);
  auto inf = infiller();
  inf->prepareInfill(0);
  // Holes of radius 2.5 centred at 4 and 12 leave walls of 1.5 mm towards the sides and 3 mm
  // between neighbouring holes.
  ClipperLib::Paths plate{rectangleMm(0, 0, 16, 16)};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      ClipperLib::Path hole; // clockwise
      // Counting down reverses the direction of the outer contour, which marks the contour as a
      // hole.
      for (int k = 47; k >= 0; --k) {
        const double a = 2 * M_PI * k / 48;
        hole.push_back(ClipperLib::IntPoint(std::llround((4 + 8 * i + 2.5 * std::cos(a)) / c_Unit),
                                            std::llround((4 + 8 * j + 2.5 * std::sin(a)) / c_Unit), 0));
      }
      plate.push_back(hole);
    }
  }
  const t_Output out = fill(*inf, plate);
  ASSERT_TRUE(out.result) << out.err;
  EXPECT_EQ(out.err.find("region left"), std::string::npos) << out.err;
  EXPECT_TRUE(out.fallback.empty());
  ASSERT_FALSE(out.paths.empty());
  expectInside(out.paths, plate[0]);
  for (const auto &p : out.paths) {
    for (int v = 0; v < p->getNumVertices(); ++v) {
      const ClipperLib::IntPoint q = p->getVertexPos(v);
      // Starts at 1 because plate[0] is the outer contour. Only a strict interior hit (1) fails; a
      // vertex on the rim of a hole (-1) is accepted.
      for (size_t h = 1; h < plate.size(); ++h) {
        ASSERT_NE(ClipperLib::PointInPolygon(q, plate[h]), 1) << q.X * c_Unit << "," << q.Y * c_Unit;
      }
    }
  }
}

} // namespace

namespace {

// Every number the infiller hands back for one region, the flow multipliers
// by their bits: equal fingerprints mean the same G-code.
std::vector<int64_t> fingerprint(const t_Output &out)
{
  // Counts are written before the lists they describe, so different splits into paths or contours
  // cannot flatten into the same sequence.
  std::vector<int64_t> f{out.result ? 1 : 0, int64_t(out.paths.size())};
  for (const auto &p : out.paths) {
    f.insert(f.end(), {int64_t(p->getPathType()), int64_t(p->getTool()), int64_t(p->isCyclic()),
                       int64_t(p->getNumVertices())});
    const int flow = p->getPerVertexAttributeIndex("flow_multiplier");
    for (int i = 0; i < p->getNumVertices(); ++i) {
      const ClipperLib::IntPoint q = p->getVertexPos(i);
      double m = 0.0;
      p->getPerVertexAttributeValue(flow, i, m);
      int64_t bits = 0;
      // Copying the bits makes the comparison exact, where a tolerance would hide a difference in
      // the last digit; memcpy avoids an aliasing violation.
      std::memcpy(&bits, &m, sizeof bits);
      f.insert(f.end(), {int64_t(q.X), int64_t(q.Y), bits});
    }
  }
  f.push_back(int64_t(out.fallback.size()));
  for (const ClipperLib::Path &c : out.fallback) {
    f.push_back(int64_t(c.size()));
    for (const ClipperLib::IntPoint &q : c) {
      f.insert(f.end(), {int64_t(q.X), int64_t(q.Y)});
    }
  }
  return f;
}

// Seeded random regions: stars, and squares pierced by a few round holes.
std::vector<ClipperLib::Paths> randomRegions()
{
  std::mt19937 gen(4051);
  std::uniform_real_distribution<double> radius(0.5, 6.0), unit(0.0, 1.0);
  std::vector<ClipperLib::Paths> regions;
  auto u = [](double mm) { return ClipperLib::cInt(std::llround(mm / c_Unit)); };
  for (int k = 0; k < 12; ++k) {
    // The stars have 5 to 38 corners, in steps of three.
    const int n = 5 + 3 * k;
    ClipperLib::Path star;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n, r = radius(gen);
      star.push_back(ClipperLib::IntPoint(u(10 + r * std::cos(a)), u(10 + r * std::sin(a)), 0));
    }
    regions.push_back({star});
  }
  for (int k = 0; k < 4; ++k) {
    ClipperLib::Paths plate{rectangleMm(0, 0, 12, 12)};
    for (int h = 0; h < 3; ++h) {
      // The centres start from (3, 3), (9, 3) and (3, 9) and move by less than 1 mm; radii stay
      // below 2 mm. Holes thus keep at least about 1 mm between them, while the wall to the right
      // or top side can become very thin. The three initialisers run in order, which keeps the
      // draws reproducible.
      const double cx = 3 + 6 * (h % 2) + unit(gen), cy = 3 + 6 * (h / 2) + unit(gen), r = 1 + unit(gen);
      ClipperLib::Path hole; // clockwise
      for (int i = 31; i >= 0; --i) {
        const double a = 2 * M_PI * i / 32;
        hole.push_back(ClipperLib::IntPoint(u(cx + r * std::cos(a)), u(cy + r * std::sin(a)), 0));
      }
      plate.push_back(hole);
    }
    regions.push_back(plate);
  }
  return regions;
}

TEST_F(VWCDriver, TheSameRegionsGiveTheSamePathsWhereverTheGraphIsAllocated)
{
  const std::vector<ClipperLib::Paths> regions = randomRegions();
  for (int beads : {0, 3}) {
    m_Host.set("vwc_num_beads_0", beads);
    // Each run creates a new infiller, so no state of an earlier run can influence the result.
    auto run = [&]() {
      std::vector<std::vector<int64_t>> prints;
      auto inf = infiller();
      inf->prepareInfill(0);
      for (const ClipperLib::Paths &r : regions) {
        prints.push_back(fingerprint(fill(*inf, r)));
      }
      return prints;
    };
    const std::vector<std::vector<int64_t>> first = run();
    // Blocks of the sizes of the graph's nodes, every other one freed again,
    // so that the next runs get their vertices and edges at other addresses
    // in another order; the last run in a thread of its own (another arena).
    std::vector<std::unique_ptr<char[]>> garbage;
    for (int pass = 1; pass <= 3; ++pass) {
      for (int i = 0; i < 3000; ++i) {
        // Sizes range from 48 to 447 bytes; for i = 0 in the first pass it is 59. As 37 and 400
        // share no factor, any 400 successive blocks cover all the sizes.
        garbage.emplace_back(new char[size_t(48 + (i * 37 + pass * 11) % 400)]);
        if (i % 2 == 1) {
          // Frees the block before the newest one but keeps its null entry, so the index stays
          // right: i = 1 frees entry 0, i = 3 entry 2. The surviving neighbours keep the gaps
          // apart.
          garbage[garbage.size() - 2].reset();
        }
      }
      std::vector<std::vector<int64_t>> again;
      if (pass == 3) {
        std::thread t([&]() { again = run(); });
        // Joining before again is read makes the thread's writes visible and avoids a data race.
        t.join();
      } else {
        again = run();
      }
      ASSERT_EQ(again.size(), first.size());
      for (size_t r = 0; r < first.size(); ++r) {
        // A plain truth check keeps a failure readable; EXPECT_EQ would print the long number
        // lists.
        EXPECT_TRUE(again[r] == first[r]) << "beads " << beads << ", pass " << pass << ", region " << r;
      }
    }
  }
}

} // namespace
