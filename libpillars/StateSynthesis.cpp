// Completing a synthesis state: layers from the top down, each grown from
// seed cells in breadth-first rings whose cells are visited in random order,
// each cell decided by the rules of the phase and its consequences
// propagated.  The rules prefer empty space, so support appears only where
// the anchors and the exemplar's adjacency force it.  A contradiction ends
// the synthesis with failure: nothing is undone and nothing is tried again.

#include "libpillars/State.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

namespace {

// Process-wide and read without a lock: the flag for each front, the seed at the start of a
// synthesizePhaseShuffle call. Change them only between runs.
bool g_HasShuffleSeed = false;
uint32_t g_ShuffleSeed = 0;

// A seed for one front's generator: from the random device, or, where no
// non-deterministic source can be opened, from the clock and a counter.
uint32_t frontSeedFromSystem()
{
  static uint32_t s_Counter = 0;
  try {
    // If the construction throws, the static stays uninitialised and the next call tries again.
    static std::random_device s_Device;
    return s_Device();
  } catch (...) {
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter changes the result even when two calls read the same clock value.
    return uint32_t(t) ^ uint32_t(uint64_t(t) >> 32) ^ (0x9E3779B9u * ++s_Counter);
  }
}

} // namespace

// Each synthesizePhaseShuffle call restarts its sequence from this value, so two calls in a row
// draw the same front seeds.
void State::setShuffleSeed(uint32_t seed)
{
  g_HasShuffleSeed = true;
  g_ShuffleSeed = seed;
}

void State::clearShuffleSeed()
{
  g_HasShuffleSeed = false;
}

bool State::synthesizePhaseShuffle(int phase, const Exemplar &ex)
{
  if (phase != 1 && phase != 2) {
    throw Fatal("[pillars] detVox: num_phase should only be 1 or 2 (asked for phase %d)", phase);
  }
  const char *use = phase == 1 ? "the rules of phase 1" : "the rules of phase 2";
  // Looks up the values that the rules name before any cell changes, so a missing one cannot stop
  // the run halfway.
  for (uint8_t v : phaseRuleValues(phase)) {
    ex.labelOf(v, use);
  }
  std::mt19937 seeder(g_ShuffleSeed);
  int counter = 0;
  // Goes top down because layerSeeds and the phase 1 rules read the layer above, which has to be
  // decided by then.
  for (int z = Z() - 1; z >= 0; --z) {
    std::deque<t_Cell> seeds = layerSeeds(ex, z);
    std::list<std::vector<t_Cell>> fronts;
    if (!addNeighsToFrontBFSListXYDepth(ex, seeds, fronts)) {
      continue;
    }
    for (const std::vector<t_Cell> &front : fronts) {
      std::vector<t_Cell> cells = front;
      std::mt19937 generator(g_HasShuffleSeed ? seeder() : frontSeedFromSystem());
      std::shuffle(cells.begin(), cells.end(), generator);
      for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        // The fronts were gathered before any cell of this layer was decided, so propagation may
        // have settled this one since. A cell without labels is not skipped and makes determineVox
        // fail.
        if (possible.at(it->x, it->y, it->z).singleBelow(ex.num_lbls)) {
          continue;
        }
        if (!determineVox(phase, ex, *it, counter)) {
          return false;
        }
      }
    }
  }
  return true;
}

std::deque<t_Cell> State::layerSeeds(const Exemplar &ex, int z) const
{
  std::deque<t_Cell> seeds;
  if (z < Z() - 1) {
    for (int x = 0; x < X(); ++x) {
      for (int y = 0; y < Y(); ++y) {
        if (isBelowAny(ex, x, y, z, seed_lbls)) {
          seeds.push_front(t_Cell(x, y, z));
        }
      }
    }
  }
  if (seeds.empty()) {
    // With X = 7 and Y = 4 this is (3, 2, z), so the result is never empty.
    seeds.push_back(t_Cell(X() / 2, Y() / 2, z));
  }
  return seeds;
}

bool State::addNeighsToFrontBFSListXYDepth(const Exemplar &ex, std::deque<t_Cell> &seeds,
                                           std::list<std::vector<t_Cell>> &fronts)
{
  if (seeds.empty() || X() == 0 || Y() == 0) {
    return false;
  }
  // The layer comes from the first seed and the seeds have to share it, since `visited` holds one
  // bit per x and y.
  const int z = seeds.front().z;
  std::vector<bool> visited(size_t(X()) * size_t(Y()), false);
  std::vector<t_Cell> ring;
  for (const t_Cell &s : seeds) {
    if (!inside(s.x, s.y, s.z)) {
      continue;
    }
    setIJ(visited, s.x, s.y, Y(), true);
    ring.push_back(s);
  }
  bool anyUndetermined = false;
  std::vector<t_Cell> next;
  while (!ring.empty()) {
    std::vector<t_Cell> front;
    next.clear();
    for (const t_Cell &c : ring) {
      // Only undetermined cells join the front, but every ring cell spreads to its neighbours, so
      // settled cells do not block the way and the whole layer is reached. In a 5 x 1 layer seeded
      // at x = 2 the rings hold x = 2, then 1 and 3, then 0 and 4.
      if (possible.at(c.x, c.y, z).severalBelow(ex.num_lbls)) {
        front.push_back(c);
      }
      const int nx[4] = {c.x - 1, c.x + 1, c.x, c.x};
      const int ny[4] = {c.y, c.y, c.y - 1, c.y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= X() || ny[k] >= Y() || getIJ(visited, nx[k], ny[k], Y())) {
          continue;
        }
        // Marked when queued, not when taken, so a cell next to two ring cells enters the next
        // ring once.
        setIJ(visited, nx[k], ny[k], Y(), true);
        next.push_back(t_Cell(nx[k], ny[k], z));
      }
    }
    if (!front.empty()) {
      anyUndetermined = true;
      fronts.push_back(std::move(front));
    }
    ring.swap(next);
  }
  return anyUndetermined;
}

bool State::determineVox(int phase, const Exemplar &ex, const t_Cell &pos, int &counter)
{
  if (phase != 1 && phase != 2) {
    throw Fatal("[pillars] detVox: num_phase should only be 1 or 2 (asked for phase %d)", phase);
  }
  // A reference into `possible`: the rule or the random draw writes its decision straight into the
  // grid, where propagation then reads it.
  Presence &cell = possible.at(pos.x, pos.y, pos.z);
  const bool applied = phase == 1 ? determineVoxSpecialP1(ex, cell, pos) : determineVoxSpecialP2(ex, cell);
  if (!applied && !determineVoxRand(ex, cell)) {
    return false;
  }
  // Counted before propagating, so a decision that leads to a contradiction is included.
  ++counter;
  if (!propagateConstraints(pos.x, pos.y, pos.z, ex, true)) {
    std::cerr << "detVox: failed to propagate constraints from (" << pos.x << ", " << pos.y << ", " << pos.z
              << ")\n";
    return false;
  }
  return true;
}

// Draws among the values of `list` still possible in the cell and leaves the cell untouched on
// false, so that the next rule can try. A value listed twice is twice as likely. The list may hold
// at most 256 entries, the size of `candidates`.
bool State::specialRule(const Exemplar &ex, Presence &cell, const t_PalList &list, bool enabled)
{
  if (!enabled || list.empty()) {
    return false;
  }
  int candidates[256];
  int n = 0;
  for (uint8_t v : list) {
    const int l = ex.labelOf(v, "a synthesis rule");
    if (l < ex.num_lbls && cell[l]) {
      candidates[n++] = l;
    }
  }
  if (n == 0) {
    return false;
  }
  const int chosen = candidates[rand() % n];
  cell.clear();
  cell.set(chosen, true);
  return true;
}

bool State::determineVoxRand(const Exemplar &ex, Presence &cell)
{
  const int n = cell.countBelow(ex.num_lbls);
  if (n == 0) {
    return false;
  }
  int index = rand() % n;
  int chosen = -1;
  // Counts down to the drawn label: if the labels come as 2, 5, 9 and index is 1, label 2 takes it
  // to 0 and label 5 is chosen. As index starts below n, one label is found.
  cell.forEachBelow(ex.num_lbls, [&](int l) {
    if (index-- == 0) {
      chosen = l;
    }
  });
  cell.clear();
  cell.set(chosen, true);
  return true;
}

bool State::determineVoxSpecialP1(const Exemplar &ex, Presence &cell, const t_Cell &pos)
{
  const bool a = isBelowAnchor(ex, pos.x, pos.y, pos.z);
  const bool b = isBelowAnyInPal(ex, pos.x, pos.y, pos.z, down_junctions_t2);
  // The order is the priority: the first enabled rule with a possible label decides. Under a
  // possible anchor, a cell with no can_be_empty label left tries can_be_pbot next; where neither
  // `a` nor `b` holds, the search goes on at down_junctions_t1.
  const struct
  {
    const t_PalList *list;
    bool enabled;
  } rules[] = {
      {&can_be_empty, true},      {&can_be_pbot, a},      {&down_offsets_pbot, a}, {&junctions_t1, a},
      {&can_be_pt1, a},           {&down_offsets_pt1, a}, {&junctions_t2, a},      {&can_be_pt2, a},
      {&down_offsets_pt2, a},     {&can_be_pfoot, a},     {&can_be_pbot, b},       {&down_junctions_t1, true},
      {&down_junctions_t2, true}, {&junctions_t1, true},  {&junctions_t2, true},
  };
  for (const auto &r : rules) {
    if (specialRule(ex, cell, *r.list, r.enabled)) {
      return true;
    }
  }
  return false;
}

bool State::determineVoxSpecialP2(const Exemplar &ex, Presence &cell)
{
  // The second list is tried only when no can_be_empty label is possible; if both fail,
  // determineVox draws from all labels left.
  return specialRule(ex, cell, can_be_empty, true) || specialRule(ex, cell, t_junctions, true);
}

// Uses neither the phase rules nor the shuffle seed and draws only from rand(), so a fixed srand
// is enough to repeat a run from the same state.
bool State::synthesize(const Exemplar &ex, const t_Box &box)
{
  int order[3] = {0, 1, 2};
  for (int i = 0; i < 9; ++i) {
    const int a = rand() % 3;
    const int b = rand() % 3;
    std::swap(order[a], order[b]);
  }
  bool descending[3];
  for (int a = 0; a < 3; ++a) {
    descending[a] = (rand() & 1) != 0;
  }
  int lo[3] = {0, 0, 0}, hi[3] = {X() - 1, Y() - 1, Z() - 1};
  const t_Cell &bmin = box.mins, &bmax = box.maxs;
  if (bmin.x < bmax.x && bmin.y < bmax.y && bmin.z < bmax.z) {
    const int mins[3] = {bmin.x, bmin.y, bmin.z}, maxs[3] = {bmax.x, bmax.y, bmax.z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max(mins[a], lo[a]);
      hi[a] = std::min(maxs[a], hi[a]);
    }
  }
  for (int a = 0; a < 3; ++a) {
    // A box that lies outside the grid on some axis leaves no cell to decide, which counts as
    // success.
    if (lo[a] > hi[a]) {
      return true;
    }
  }
  // order[0] is the axis of the innermost loop: with order 2, 0, 1, z runs fastest and y slowest.
  const int n0 = hi[order[0]] - lo[order[0]] + 1;
  const int n1 = hi[order[1]] - lo[order[1]] + 1;
  const int n2 = hi[order[2]] - lo[order[2]] + 1;
  for (int k2 = 0; k2 < n2; ++k2) {
    for (int k1 = 0; k1 < n1; ++k1) {
      for (int k0 = 0; k0 < n0; ++k0) {
        int c[3];
        const int k[3] = {k0, k1, k2};
        for (int i = 0; i < 3; ++i) {
          const int a = order[i];
          // Counts from the chosen end: with lo 2 and hi 5, a descending axis gives 5, 4, 3, 2.
          c[a] = descending[a] ? hi[a] - k[i] : lo[a] + k[i];
        }
        Presence &cell = possible.at(c[0], c[1], c[2]);
        // Settled and preserved cells pass through here as well; with one label left the draw can
        // only return that label.
        if (!determineVoxRand(ex, cell)) {
          return false;
        }
        if (!propagateConstraints(c[0], c[1], c[2], ex, true)) {
          return false;
        }
      }
    }
  }
  return true;
}

} // namespace PillarsBridges
