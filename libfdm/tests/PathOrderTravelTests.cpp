// How far the nozzle travels between the paths of a layer: layouts whose
// best order is known (hatches, grids of dashes, a plate of holes), ordered
// by the nearest-next sort and its improvement, stay close to that best
// order; the order is the same on every run; the improvement never
// lengthens the travels it is given.

#include "ToolpathTestHelpers.h"

#include "libfdm/NearestStates.h"
#include "libfdm/OpenPathOrder.h"
#include "libfdm/PathOrdering.h"

#include <cmath>
#include <numeric>
#include <random>

using namespace ToolpathTest;

namespace {

t_PathPtr line(const v2i &a, const v2i &b)
{
  return t_PathPtr(new Path({a, b}, e_Infill, 0, 0, false));
}

// Open paths in a shuffled order, each running either way.
std::vector<t_PathPtr> shuffled(std::vector<std::pair<v2i, v2i>> segs, unsigned seed)
{
  std::mt19937 rng(seed);
  std::shuffle(segs.begin(), segs.end(), rng);
  std::vector<t_PathPtr> out;
  for (const auto &s : segs) {
    out.push_back((rng() & 1u) != 0 ? line(s.first, s.second) : line(s.second, s.first));
  }
  return out;
}

} // namespace

struct t_LayoutCase
{
  const char *name;
  std::vector<std::pair<v2i, v2i>> segments;
  double best; // the travel of the best order from (0, 0), grid units
};

// n lines of length len, `gap` apart: the best order runs them to and fro.
t_LayoutCase hatch(int n, int len, int gap)
{
  t_LayoutCase c{"Hatch", {}, 0.0};
  for (int k = 0; k < n; ++k) {
    c.segments.push_back(std::make_pair(v2i(1000, 1000 + k * gap), v2i(1000 + len, 1000 + k * gap)));
  }
  c.best = std::hypot(1000.0, 1000.0) + double(n - 1) * gap;
  return c;
}

// A grid of rows x cols dashes of length len, `pitch` apart both ways: the
// best order runs the rows to and fro, each hop pitch - len along a row.
t_LayoutCase dashes(int rows, int cols, int len, int pitch)
{
  t_LayoutCase c{"Dashes", {}, 0.0};
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < cols; ++k) {
      const int x = 1000 + k * pitch, y = 1000 + r * pitch;
      c.segments.push_back(std::make_pair(v2i(x, y), v2i(x + len, y)));
    }
  }
  c.best =
      std::hypot(1000.0, 1000.0) + double(rows) * double(cols - 1) * (pitch - len) + double(rows - 1) * pitch;
  return c;
}

class OrderLayouts : public testing::TestWithParam<t_LayoutCase>
{
};

TEST_P(OrderLayouts, TravelStaysNearTheBestOrder)
{
  CurrentPos::small_sq_distance_threshold = 0;
  const t_LayoutCase &c = GetParam();
  std::vector<t_PathPtr> first;
  for (unsigned seed : {1u, 2u, 3u}) {
    std::vector<t_PathPtr> paths = shuffled(c.segments, seed);
    const std::vector<t_PathPtr> given = paths;
    sort(t_PathOrderParameters(), true, 0, paths, CurrentPos());
    ASSERT_EQ(paths.size(), given.size());
    const double travel = travelLength(paths, v2i(0, 0));
    EXPECT_LE(travel, 1.1 * c.best) << "seed " << seed;
    // Every path is printed once.
    std::set<const Path *> seen;
    for (const t_PathPtr &p : paths) {
      seen.insert(p.raw());
    }
    EXPECT_EQ(seen.size(), given.size());
  }
  // The same input, the same order and directions.
  std::vector<t_PathPtr> a = shuffled(c.segments, 9), b = shuffled(c.segments, 9);
  sort(t_PathOrderParameters(), true, 0, a, CurrentPos());
  sort(t_PathOrderParameters(), true, 0, b, CurrentPos());
  for (size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k]->outline(), b[k]->outline()) << k;
  }
}

TEST_P(OrderLayouts, SecondPassesPutOffGiveTheSameOrder)
{
  CurrentPos::small_sq_distance_threshold = 0;
  std::vector<t_PathPtr> now = shuffled(GetParam().segments, 4), later = shuffled(GetParam().segments, 4);
  const CurrentPos endNow = sort(t_PathOrderParameters(), true, 0, now, CurrentPos());
  std::vector<t_OpenGroup> groups;
  const CurrentPos endLater = sort(t_PathOrderParameters(), true, 0, later, CurrentPos(), &groups);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(endLater.pos, endNow.pos);
  for (const t_OpenGroup &g : groups) {
    std::vector<t_PathPtr> part(later.begin() + std::ptrdiff_t(g.first),
                                later.begin() + std::ptrdiff_t(g.first + g.count));
    improveOpenOrderSecondPass(part, g.start);
    std::copy(part.begin(), part.end(), later.begin() + std::ptrdiff_t(g.first));
  }
  ASSERT_EQ(later.size(), now.size());
  for (size_t k = 0; k < now.size(); ++k) {
    EXPECT_EQ(later[k]->outline(), now[k]->outline()) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OrderLayouts,
                         testing::Values(hatch(60, 20000, 800), dashes(8, 12, 3000, 5000)),
                         [](const testing::TestParamInfo<t_LayoutCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(OpenPathOrder, NeverLengthensTheTravelsItIsGiven)
{
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coord(0, 50000), step(-3000, 3000);
  for (int round = 0; round < 20; ++round) {
    // Large layers and groups of a few paths (whose neighbours are found
    // without a grid).
    const int count = round % 2 == 0 ? 200 : 3 + 3 * round;
    std::vector<t_PathPtr> paths;
    for (int k = 0; k < count; ++k) {
      const v2i a(coord(rng), coord(rng));
      paths.push_back(line(a, v2i(a.x + step(rng), a.y + step(rng))));
    }
    const double before = travelLength(paths, v2i(0, 0));
    improveOpenOrderFirstPass(paths, v2i(0, 0));
    const double first = travelLength(paths, v2i(0, 0));
    EXPECT_LE(first, before + 1e-6) << "round " << round;
    // The second pass keeps the last path last, running the same way.
    const t_PathPtr last = paths.back();
    const v2i lastStart = last->outline().front();
    improveOpenOrderSecondPass(paths, v2i(0, 0));
    EXPECT_LE(travelLength(paths, v2i(0, 0)), first + 1e-6) << "round " << round;
    EXPECT_EQ(paths.back().raw(), last.raw()) << "round " << round;
    EXPECT_EQ(paths.back()->outline().front(), lastStart) << "round " << round;
  }
  // Closed paths and perimeters are not the improvement's: left alone.
  std::vector<t_PathPtr> loops = {
      t_PathPtr(new Path({v2i(0, 0), v2i(10, 0), v2i(10, 10), v2i(0, 0)}, e_Infill, 0, 0, true)),
      line(v2i(5000, 0), v2i(6000, 0)), line(v2i(100, 0), v2i(200, 0))};
  const std::vector<t_PathPtr> kept = loops;
  improveOpenOrder(loops, v2i(0, 0));
  for (size_t k = 0; k < kept.size(); ++k) {
    EXPECT_EQ(loops[k].raw(), kept[k].raw());
  }
}

TEST(PathOrder, ContoursOfARegionAreTakenNearestFirstEachWithItsShells)
{
  // A 7 x 7 grid of holes 8 mm apart whose contour numbers are shuffled:
  // each hole's perimeter and shell (one number) stay together, perimeter
  // first, and the holes follow one another at neighbouring distances.
  CurrentPos::small_sq_distance_threshold = 0;
  const int n = 7, pitch = 8000;
  std::vector<int> ids(size_t(n * n));
  for (size_t k = 0; k < ids.size(); ++k) {
    ids[k] = int(k) + 1;
  }
  std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  std::vector<t_PathPtr> paths;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const int id = ids[size_t(r * n + c)];
      for (int shell = 0; shell < 2; ++shell) {
        const int h = 1300 + 400 * shell;
        const int x = 4000 + c * pitch, y = 4000 + r * pitch;
        std::vector<v2i> ring{v2i(x - h, y - h), v2i(x - h, y + h), v2i(x + h, y + h), v2i(x + h, y - h),
                              v2i(x - h, y - h)};
        paths.push_back(t_PathPtr(new Path(ring, shell == 0 ? e_Perimeter : e_Shell, 0, id, true)));
      }
    }
  }
  sort(t_PathOrderParameters(), true, 0, paths, CurrentPos());
  ASSERT_EQ(paths.size(), size_t(2 * n * n));
  double travel = 0.0;
  v2i at(0, 0);
  for (size_t k = 0; k < paths.size(); k += 2) {
    EXPECT_EQ(paths[k]->m_Index, paths[k + 1]->m_Index) << k;
    EXPECT_NE(paths[k]->m_PathType & e_Perimeter, 0u) << k;
    travel += std::hypot(double(paths[k]->outline().front().x - at.x),
                         double(paths[k]->outline().front().y - at.y));
    travel += std::hypot(double(paths[k + 1]->outline().front().x - paths[k]->outline().back().x),
                         double(paths[k + 1]->outline().front().y - paths[k]->outline().back().y));
    at = paths[k + 1]->outline().back();
  }
  // To and fro along the rows: a hop of about one pitch per hole.
  EXPECT_LE(travel, 1.5 * double(n * n) * pitch);
}

// The grid of nozzle states answers as a scan over every state does: the
// same owner (ties to the lowest rank) and cost, for queries inside and far
// outside the states, with short hops ranked by their turns, while owners
// are taken out (past the point where the grid is rebuilt).
TEST(NearestStatesTest, AgreesWithAScanOverEveryState)
{
  struct t_Case
  {
    const char *name;
    int spread;        // states lie in [0, spread)^2 (x) or on a line
    bool line;         // all states on y = 7
    uint64_t shortHop; // CurrentPos::small_sq_distance_threshold
  };
  const t_Case cases[] = {{"scattered", 5000, false, 0},
                          {"dense duplicates", 6, false, 0},
                          {"a line", 100000, true, 0},
                          {"short hops", 400, false, 32 * 40 * 40}};
  const uint64_t saved = CurrentPos::small_sq_distance_threshold;
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    CurrentPos::small_sq_distance_threshold = c.shortHop;
    std::mt19937 rng(17);
    const size_t owners = 600;
    std::vector<CurrentPos> states;
    std::vector<uint32_t> ownerOf;
    const uint32_t types[] = {e_Infill, e_Shell, e_Perimeter, e_Perimeter | e_OuterPerimeter};
    for (uint32_t o = 0; o < owners; ++o) {
      for (unsigned k = 0; k < 1 + rng() % 3; ++k) {
        CurrentPos s;
        s.pos = v2i(int(rng() % unsigned(c.spread)), c.line ? 7 : int(rng() % unsigned(c.spread)));
        const float a = float(rng() % 360) * 0.0174533f;
        s.dir = CurrentPos::v2f(std::cos(a), std::sin(a));
        s.type = types[rng() % 4];
        states.push_back(s);
        ownerOf.push_back(o);
      }
    }
    NearestStates grid(states, ownerOf, owners);
    std::vector<size_t> rank(owners);
    std::iota(rank.begin(), rank.end(), size_t(0));
    std::shuffle(rank.begin(), rank.end(), rng);
    std::vector<char> removed(owners, 0);
    for (size_t step = 0; step < owners; ++step) {
      CurrentPos from;
      const int far = step % 7 == 0 ? 40 * c.spread : 0;
      from.pos = v2i(int(rng() % unsigned(c.spread)) - far, int(rng() % unsigned(c.spread)) + far);
      from.dir = CurrentPos::v2f(0.6f, 0.8f);
      int want = -1;
      double wantCost = 0.0;
      for (size_t k = 0; k < states.size(); ++k) {
        const uint32_t o = ownerOf[k];
        if (removed[o] != 0) {
          continue;
        }
        const double cost = from.timeTo(states[k]);
        if (want < 0 || cost < wantCost || (cost == wantCost && rank[o] < rank[size_t(want)])) {
          want = int(o);
          wantCost = cost;
        }
      }
      const NearestStates::t_Found got = grid.cheapest(from, [&rank](uint32_t o) { return rank[o]; });
      ASSERT_EQ(got.owner, want) << "step " << step;
      ASSERT_EQ(got.cost, wantCost);
      removed[size_t(want)] = 1;
      grid.remove(uint32_t(want));
    }
    EXPECT_EQ(grid.cheapest(CurrentPos(), [](uint32_t o) { return size_t(o); }).owner, -1);
  }
  CurrentPos::small_sq_distance_threshold = saved;
}

// A row of holes, each a perimeter with its seam fixed on top of the hole
// and a shell free to start anywhere: each shell starts where the hop from
// its perimeter's seam and the hop on to the next hole's seam are shortest
// together, on the straight line between the two seams (it crosses the
// shell), so the way from seam to seam is no longer than that line.
TEST(PathOrder, ShellsStartOnTheWayToTheNextHole)
{
  CurrentPos::small_sq_distance_threshold = 0;
  const int n = 6, pitch = 8000, r = 2700, rs = 3100, sides = 48;
  std::vector<t_PathPtr> paths;
  for (int c = 0; c < n; ++c) {
    for (int shell = 0; shell < 2; ++shell) {
      const int rr = shell == 0 ? r : rs;
      std::vector<v2i> ring;
      for (int k = 0; k <= sides; ++k) {
        const double a = M_PI / 2.0 + 2.0 * M_PI * double(k % sides) / double(sides);
        ring.push_back(v2i(int(std::lround(5000 + c * pitch + rr * std::cos(a))),
                           int(std::lround(5000 + rr * std::sin(a)))));
      }
      paths.push_back(t_PathPtr(new Path(ring, shell == 0 ? e_Perimeter : e_Shell, 0, c + 1, true)));
    }
  }
  sort(t_PathOrderParameters(), true, 0, paths, CurrentPos());
  ASSERT_EQ(paths.size(), size_t(2 * n));
  double travel = 0.0;
  for (size_t k = 1; k < paths.size(); ++k) {
    travel += std::hypot(double(paths[k]->outline().front().x - paths[k - 1]->outline().back().x),
                         double(paths[k]->outline().front().y - paths[k - 1]->outline().back().y));
  }
  // Shells starting next to their own seams would add the gap between the
  // rings (400 units) to every hop between holes.
  EXPECT_LE(travel, double(n - 1) * pitch + 2.0 * (rs - r));
}
