// Travel planning and retraction: the nozzle-state cost, the state at a
// vertex, routed travels around the perimeters of plates with holes, the
// retraction rule, and the bound of the router.

#include "ToolpathTestHelpers.h"

#include "libfdm/TravelPlanner.h"

#include "PerimeterTree.h"
#include "libfdm/FDMInfillerFactory.h"

#include <array>
#include <random>

using namespace ToolpathTest;
using PolygonFixtures::square;

namespace {

// A plate of side mm with holes of random radius at random places, none
// closer than `gap` mm to another hole or to the border.
ClipperLib::Paths randomPlate(std::mt19937 &rng, double side, int holes, double gap)
{
  ClipperLib::Paths plate{square(0, 0, ClipperLib::cInt(side * 1000))};
  std::uniform_real_distribution<double> pos(0.0, side), rad(1.0, 3.0);
  std::vector<std::array<double, 3>> placed;
  for (int tries = 0; int(placed.size()) < holes && tries < 10000; ++tries) {
    const double x = pos(rng), y = pos(rng), r = rad(rng);
    bool ok = x - r > gap && y - r > gap && x + r < side - gap && y + r < side - gap;
    for (const auto &h : placed) {
      ok = ok && std::hypot(h[0] - x, h[1] - y) > h[2] + r + gap;
    }
    if (ok) {
      placed.push_back({x, y, r});
      plate.push_back(PolygonFixtures::circle(x * 1000, y * 1000, r * 1000, 40, false));
    }
  }
  return plate;
}

// Whether a and b lie on the same side of the closed outline.
bool sameSide(const v2i &a, const v2i &b, const std::vector<v2i> &loop)
{
  const ClipperLib::Path poly = toClipper(loop);
  return (ClipperLib::PointInPolygon(ClipperLib::IntPoint(a.x, a.y, 0), poly) != 0) ==
         (ClipperLib::PointInPolygon(ClipperLib::IntPoint(b.x, b.y, 0), poly) != 0);
}

// The loop moved `margin` grid units away from `side` (a point on one side
// of it): crossing the result means going more than `margin` past the loop.
ClipperLib::Paths beyond(const std::vector<v2i> &loop, const v2i &side, double margin)
{
  ClipperLib::Path poly = toClipper(loop);
  if (!ClipperLib::Orientation(poly)) {
    ClipperLib::ReversePath(poly);
  }
  const bool inside = ClipperLib::PointInPolygon(ClipperLib::IntPoint(side.x, side.y, 0), poly) != 0;
  ClipperLib::Paths out;
  PathTools::pathoffset(ClipperLib::Paths{poly}, float(inside ? margin : -margin), out, ClipperLib::jtMiter,
                        0.25);
  return out;
}

// True when the travel crosses a perimeter or one of its inner vertices lies
// on one (within 2 grid units).
bool meetsAPerimeter(const std::vector<v2i> &travel, const std::vector<t_PathPtr> &perimeters)
{
  for (const t_PathPtr &p : perimeters) {
    const std::vector<v2i> &b = p->outline();
    for (size_t j = 0; j + 1 < b.size(); ++j) {
      for (size_t i = 0; i + 1 < travel.size(); ++i) {
        if (crossesProperly(travel[i], travel[i + 1], b[j], b[j + 1])) {
          return true;
        }
      }
      for (size_t i = 1; i + 1 < travel.size(); ++i) {
        const double dx = b[j + 1].x - b[j].x, dy = b[j + 1].y - b[j].y, l2 = dx * dx + dy * dy;
        const double px = travel[i].x - b[j].x, py = travel[i].y - b[j].y;
        const double t = l2 > 0.0 ? std::max(0.0, std::min(1.0, (px * dx + py * dy) / l2)) : 0.0;
        if (std::hypot(px - t * dx, py - t * dy) <= 2.0) {
          return true;
        }
      }
    }
  }
  return false;
}

} // namespace

// Routed travels never cross a perimeter that does not separate their ends
// (a route along the contours exists), checked for every travel against every
// perimeter of seeded random plates with holes; and every travel retracts
// exactly when it meets a perimeter (crosses one, or runs onto one on its
// way) or runs longer than the distance rule allows.
class RoutedTravels : public ToolpathFixture, public testing::WithParamInterface<int>
{
};

TEST_P(RoutedTravels, CrossNoPerimeterWhereARouteAlongTheContoursExists)
{
  std::mt19937 rng{unsigned(GetParam())};
  m->add_brim = false;
  m->brushes[0].num_shells = 1;
  m->brushes[0].cover_thickness_mm = 0.4f;
  m->travel_max_length_without_retract = 3.0f;
  const double L = 3000.0;
  const ClipperLib::Paths plate = randomPlate(rng, 30.0, 8, 1.5);
  auto plan = uniformPlan(3);
  auto slices = slicesOf(3, [&plate](int) { return plate; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  runPipeline(tp, slices, plan.get());
  ASSERT_EQ(tp.m_Layers.size(), 3u);
  int travels = 0, routed = 0, retracted = 0, kept = 0;
  for (const auto &l : tp.m_Layers) {
    // The distance rule.  Links (shorter than sqrt(4 w)) and priming moves
    // are not travels of the rule; the last travel of a layer leaves from the
    // layer above (in print order, towards the next layer) and follows the
    // rule for perimeters of another slice.
    size_t lastTravel = 0;
    for (size_t i = 0; i < l->getPaths().size(); ++i) {
      lastTravel = l->getPaths()[i]->isTravel() ? i : lastTravel;
    }
    for (size_t i = 0; i < l->getPaths().size(); ++i) {
      const t_PathPtr &t = l->getPaths()[i];
      if (!t->isTravel() || (t->m_PathType & e_Prime) != 0 || pathLength(t) * pathLength(t) < 4.0 * c_W ||
          i == lastTravel) {
        continue;
      }
      const bool retracts = (t->m_PathType & e_NoRetract) == 0;
      const bool crossed = meetsAPerimeter(t->outline(), pathsWith(*l, e_Perimeter));
      EXPECT_EQ(retracts, crossed || pathLength(t) > L)
          << "layer " << l->m_SliceId << " travel of " << pathLength(t) << " units, " << t->outline().size()
          << " points";
      retracted += retracts ? 1 : 0;
      kept += retracts ? 0 : 1;
    }
    dumpLayer(*l, "travel_" + std::to_string(GetParam()) + "_" + std::to_string(l->m_SliceId), 30);
    const auto perimeters = pathsWith(*l, e_Perimeter);
    for (const t_PathPtr &t : l->getPaths()) {
      if (!t->isTravel()) {
        continue;
      }
      ++travels;
      routed += t->outline().size() > 2 ? 1 : 0;
      const v2i from = t->outline().front(), to = t->outline().back();
      for (const t_PathPtr &p : perimeters) {
        if (!sameSide(from, to, p->outline())) {
          continue;
        }
        // Going past the perimeter by more than 2 grid units (2 micrometres)
        // counts: grazing it within rounding does not.
        const auto &a = t->outline();
        for (const ClipperLib::Path &moved : beyond(p->outline(), from, 2.0)) {
          std::vector<v2i> b;
          PathTools::from_clipper(moved, b);
          b.push_back(b.front());
          for (size_t i = 0; i + 1 < a.size(); ++i) {
            for (size_t j = 0; j + 1 < b.size(); ++j) {
              if (crossesProperly(a[i], a[i + 1], b[j], b[j + 1])) {
                std::string pts;
                for (const v2i &v : a) {
                  pts += " (" + std::to_string(v.x) + "," + std::to_string(v.y) + ")";
                }
                FAIL() << "layer " << l->m_SliceId << ": travel" << pts << " type " << t->m_PathType
                       << " crosses at segment " << i << " the perimeter edge (" << b[j].x << "," << b[j].y
                       << ")-(" << b[j + 1].x << "," << b[j + 1].y << ")";
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(travels, 0);
  EXPECT_GT(routed, 0);
  EXPECT_GT(retracted, 0);
  EXPECT_GT(kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoutedTravels, testing::Range(1, 21));

TEST(TravelRouter, GivesUpAtItsBoundAndTravelsStraight)
{
  // A hole between the ends: routing is needed.
  const ClipperLib::Paths plate{square(0, 0, 20000), PolygonFixtures::circle(10000, 10000, 3000, 48, false)};
  const t_Node root = perimeterTree(plate, c_W);
  t_TravelParameters params;
  params.maxNozzleDiameter = c_W;
  ToolpathProcessor::TravelData td;
  TravelPlanner(params).buildTravelData(root, ClipperLib::Paths(), td);
  std::vector<v2i> out;
  EXPECT_FALSE(TravelPlanner(params).travelPath_core(0, v2i(3000, 10000), v2i(17000, 10000), td, out))
      << "no wall crossed";
  EXPECT_GT(out.size(), 2u) << "routed round the hole";
  params.routerExpansionLimit = 1;
  const TravelPlanner bounded(params);
  EXPECT_TRUE(bounded.travelPath_core(0, v2i(3000, 10000), v2i(17000, 10000), td, out));
  EXPECT_EQ(out, std::vector<v2i>({v2i(3000, 10000), v2i(17000, 10000)}))
      << "given up: straight, reported as crossing";
  // Nothing in the way: straight, no crossing, whatever the bound.
  EXPECT_FALSE(bounded.travelPath_core(0, v2i(3000, 3000), v2i(17000, 3000), td, out));
  EXPECT_EQ(out.size(), 2u);
  // travel_straight: straight, and reported as crossing when it crosses.
  params.travelStraight = true;
  params.routerExpansionLimit = 4000;
  EXPECT_TRUE(TravelPlanner(params).travelPath_core(0, v2i(3000, 10000), v2i(17000, 10000), td, out));
  EXPECT_EQ(out.size(), 2u);
}

// The sparse infill of a plate with a grid of holes: the infiller's line
// pieces are printed without idle passes over them (no infill path starts
// or ends on a stretch without material), the nozzle's idle distance in the
// layer stays near the best order's (about one line spacing per piece),
// and a travel between two infill lines that stays inside the region,
// meets no wall and is shorter than the threshold does not retract.
TEST_F(ToolpathFixture, SparseInfillAmongHolesIsPrintedWithoutIdlePasses)
{
  m->add_brim = false;
  m->brushes[0].num_shells = 1;
  m->brushes[0].cover_thickness_mm = 0.4f;
  m->m_BrushInfillParameters[0].infill_percentage = 20.0f;
  m->travel_max_length_without_retract = 20.0f;
  ClipperLib::Paths plate{square(0, 0, 40000)};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      plate.push_back(PolygonFixtures::circle(5000 + 10000 * c, 5000 + 10000 * r, 2500, 40, false));
    }
  }
  auto plan = uniformPlan(7);
  auto slices = slicesOf(7, [&plate](int) { return plate; });
  ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
  tp.m_InfillerFactory = fdmInfillerFactory(*m);
  runPipeline(tp, slices, plan.get());
  ASSERT_FALSE(tp.m_Error) << tp.m_ErrorMessage;
  ASSERT_EQ(tp.m_Layers.size(), 7u);
  const Layer &l = *tp.m_Layers[3];
  dumpLayer(l, "sparse_infill_among_holes", 40);
  const auto &paths = l.getPaths();
  const auto perimeters = pathsWith(l, e_Perimeter);
  auto sparse = [](const t_PathPtr &p) {
    return !p->isTravel() && (p->m_PathType & e_Infill) != 0 && (p->m_PathType & e_Cover) == 0;
  };
  size_t lastTravel = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    lastTravel = paths[i]->isTravel() ? i : lastTravel;
  }
  double idle = 0.0, pieces = 0.0;
  int inside = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const t_PathPtr &p = paths[i];
    if (p->isTravel()) {
      if (i != lastTravel) {
        idle += pathLength(p);
      }
      const bool between = i > 0 && i + 1 < paths.size() && sparse(paths[i - 1]) && sparse(paths[i + 1]);
      if (between && pathLength(p) < 20000.0 && !meetsAPerimeter(p->outline(), perimeters)) {
        ++inside;
        EXPECT_NE(p->m_PathType & e_NoRetract, 0u) << "travel " << i << " of " << pathLength(p) << " units";
      }
      continue;
    }
    if (!sparse(p)) {
      continue;
    }
    pieces += 1.0;
    const auto &o = p->outline();
    const auto &f = p->m_Flow;
    for (size_t k = 1; k < o.size() && !f.empty(); ++k) {
      if (f[k] == 0.0f) {
        idle += std::hypot(double(o[k].x - o[k - 1].x), double(o[k].y - o[k - 1].y));
      }
    }
    if (!f.empty() && o.size() > 1) {
      EXPECT_GT(f[1], 0.0f) << "infill path " << i << " starts without material";
      EXPECT_GT(f.back(), 0.0f) << "infill path " << i << " ends without material";
    }
  }
  ASSERT_GT(pieces, 50.0);
  EXPECT_GT(inside, 20);
  // Idle travels over every piece out and back came to about 790 mm here;
  // the travels between walls and pieces alone to about 360 mm.
  EXPECT_LE(idle, 450000.0);
}
