// Nearest-next ordering of paths and the walk of a slice's toolpath tree.

#include "libfdm/PathOrdering.h"

#include "LibOrn/Errors/Assert.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/NearestStates.h"
#include "libfdm/OpenPathOrder.h"
#include "libfdm/ToolpathProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <utility>

using LibOrn::Memory::Pointer::AutoPtr;

t_PathOrderParameters pathOrderParameters(const MetricsFDM &settings)
{
  t_PathOrderParameters p;
  p.useDefaultPriorities = settings.path_priority_use_default;
  p.shellPriority = settings.path_priority_shell;
  p.perimeterPriority = settings.path_priority_perimeter;
  p.bridgePriority = settings.path_priority_bridge;
  p.infillPriority = settings.path_priority_infill;
  p.preserveContourOrientations = settings.preserve_contour_orientations;
  return p;
}

int typePriority(const t_PathOrderParameters &m, uint32_t type)
{
  const bool def = m.useDefaultPriorities;
  if ((type & e_Shell) != 0) {
    return def ? 4 : m.shellPriority;
  }
  if ((type & e_Perimeter) != 0) {
    return def ? 3 : m.perimeterPriority;
  }
  if ((type & e_Bridge) != 0) {
    return def ? -1 : m.bridgePriority;
  }
  return def ? 0 : m.infillPriority;
}

std::pair<int, int> pathPriority(const t_PathOrderParameters &m, const AutoPtr<Path> &path)
{
  return std::make_pair(int(path->m_Index), typePriority(m, path->m_PathType));
}

bool PathSorter::operator()(const AutoPtr<Path> &a, const AutoPtr<Path> &b) const
{
  return pathPriority(m_Params, a) < pathPriority(m_Params, b);
}

void prioritySortAndSplit(const t_PathOrderParameters &m, std::vector<AutoPtr<Path>> &paths,
                          std::vector<std::vector<AutoPtr<Path>>> &groups)
{
  std::stable_sort(paths.begin(), paths.end(), PathSorter(m));
  groups.clear();
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i == 0 || pathPriority(m, paths[i]) != pathPriority(m, paths[i - 1])) {
      groups.emplace_back();
    }
    groups.back().push_back(paths[i]);
  }
}

namespace {

// The ways into a path (vertex, direction, the nozzle state there), in the
// order in which they are tried: the first of equally cheap ones wins.
struct t_Entries
{
  std::vector<int> index;
  std::vector<bool> reversed;
  std::vector<CurrentPos> state;

  void reserve(size_t n)
  {
    index.reserve(n);
    reversed.reserve(n);
    state.reserve(n);
  }

  void add(int i, bool r, const CurrentPos &s)
  {
    index.push_back(i);
    reversed.push_back(r);
    state.push_back(s);
  }
};

// Calls add(vertex, reversed, state) for every way into `path`, in the
// order in which they are tried; `reserve(count)` first when there are many.
template <class Reserve, class Add>
void forEachEntry(bool allowReverse, int slice, const AutoPtr<Path> &path, Reserve reserve, Add add)
{
  orn_assert(!path->outline().empty());
  const int n = int(path->outline().size());
  const bool F = !path->m_Reversed;
  if ((path->m_PathType & e_Perimeter) != 0 && (path->m_PathType & e_FreeStart) == 0) {
    add(0, false, posAndTangentAt(slice, path, 0, F));
    if (allowReverse || !path->isCyclic()) {
      add(n - 1, true, posAndTangentAt(slice, path, 0, !F));
    }
  } else if (path->isCyclic()) {
    reserve(size_t(allowReverse ? 2 * n : n));
    // The states posAndTangentAt gives at every vertex of the loop, with
    // what they take from the path found once and each tangent once.
    const CurrentPos first = posAndTangentAt(slice, path, 0, F);
    const std::vector<Path::t_Vertex> &p = path->outline();
    std::vector<CurrentPos::v2f> tangents(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      tangents[size_t(k)] = loopTangentAt(p, k);
    }
    auto addAll = [&](bool reversed, bool forward) {
      for (int k = 0; k < n; ++k) {
        CurrentPos c = first;
        c.pos = p[size_t(k)];
        const CurrentPos::v2f &t = tangents[size_t(k)];
        c.dir = forward ? t : CurrentPos::v2f(-t.x, -t.y);
        add(k, reversed, c);
      }
    };
    addAll(false, F);
    if (allowReverse) {
      addAll(true, !F);
    }
  } else {
    add(0, false, posAndTangentAt(slice, path, 0, F));
    add(n - 1, true, posAndTangentAt(slice, path, n - 1, !F));
  }
}

t_Entries entriesOf(bool allowReverse, int slice, const AutoPtr<Path> &path)
{
  t_Entries e;
  forEachEntry(
      allowReverse, slice, path, [&](size_t n) { e.reserve(n); },
      [&](int i, bool r, const CurrentPos &state) { e.add(i, r, state); });
  return e;
}

// No way in found yet.
t_PathDestination noDestination()
{
  t_PathDestination r;
  r.cost = std::numeric_limits<double>::max();
  return r;
}

// Keeps the way in (index, reversed) of cost c when it is cheaper than r's:
// the first of equally cheap ones wins.
void keepCheaper(t_PathDestination &r, double c, int index, bool reversed)
{
  if (c < r.cost) {
    r.cost = c;
    r.index = index;
    r.reversed = reversed;
  }
}

t_PathDestination cheapestEntry(const t_Entries &e, const CurrentPos &from)
{
  t_PathDestination r = noDestination();
  for (size_t i = 0; i < e.state.size(); ++i) {
    keepCheaper(r, from.timeTo(e.state[i]), e.index[i], e.reversed[i]);
  }
  orn_assert(r.cost < std::numeric_limits<double>::max());
  return r;
}

} // namespace

t_PathDestination closestDestinationOnPath(bool allowReverse, int slice, const AutoPtr<Path> &path,
                                           const CurrentPos &from)
{
  // cheapestEntry over entriesOf, without keeping the entries.
  t_PathDestination r = noDestination();
  forEachEntry(
      allowReverse, slice, path, [](size_t) {},
      [&](int i, bool reversed, const CurrentPos &state) {
        keepCheaper(r, from.timeTo(state), i, reversed);
      });
  orn_assert(r.cost < std::numeric_limits<double>::max());
  orn_assert(r.index < int(path->outline().size()));
  return r;
}

void applyDestination(const AutoPtr<Path> &path, const t_PathDestination &d)
{
  const int n = int(path->outline().size());
  if (d.index >= 1 && d.index < n - 1) {
    path->rotate(d.index);
  }
  if (d.reversed) {
    path->reverse();
  }
}

namespace {

// The paths of one index (a contour's perimeter and the shells grown from
// it), group by group in priority order, with the ways into each path.
struct t_Unit
{
  std::vector<std::vector<AutoPtr<Path>>> groups;
  std::vector<std::vector<t_Entries>> entries;
};

// Picks items nearest-first off the front of a list: step j swaps the
// cheapest of items j.. into place j, the earliest in the list on a tie,
// exactly as a scan would.  Long lists go through a grid of their states.
class t_NearestFirst
{
public:
  // states[i]: the states of item i (at least one each).
  explicit t_NearestFirst(std::vector<std::vector<CurrentPos>> states) : m_Count(states.size())
  {
    if (m_Count < c_GridFrom) {
      m_Scan = std::move(states);
      return;
    }
    std::vector<CurrentPos> flat;
    std::vector<uint32_t> owners;
    size_t total = 0;
    for (const std::vector<CurrentPos> &s : states) {
      total += s.size();
    }
    flat.reserve(total);
    owners.reserve(total);
    for (size_t i = 0; i < m_Count; ++i) {
      flat.insert(flat.end(), states[i].begin(), states[i].end());
      owners.insert(owners.end(), states[i].size(), uint32_t(i));
    }
    m_Grid.reset(new NearestStates(std::move(flat), std::move(owners), m_Count));
    m_PlaceOf.resize(m_Count);
    m_ItemAt.resize(m_Count);
    for (size_t i = 0; i < m_Count; ++i) {
      m_PlaceOf[i] = m_ItemAt[i] = i;
    }
  }

  // The place (>= j) of the cheapest item from `from`; the caller then
  // calls taken(j, place) after swapping its own lists.
  size_t cheapest(size_t j, const CurrentPos &from) const
  {
    if (m_Count - j <= 1) {
      return j;
    }
    if (m_Grid) {
      const std::function<size_t(uint32_t)> rank = [this](uint32_t i) { return m_PlaceOf[i]; };
      return m_PlaceOf[size_t(m_Grid->cheapest(from, rank).owner)];
    }
    size_t best = j;
    double bestCost = std::numeric_limits<double>::max();
    for (size_t i = j; i < m_Count; ++i) {
      for (const CurrentPos &s : m_Scan[i]) {
        const double c = from.timeTo(s);
        if (c < bestCost) {
          bestCost = c;
          best = i;
        }
      }
    }
    return best;
  }

  void taken(size_t j, size_t place)
  {
    if (m_Grid) {
      std::swap(m_ItemAt[j], m_ItemAt[place]);
      m_PlaceOf[m_ItemAt[j]] = j;
      m_PlaceOf[m_ItemAt[place]] = place;
      m_Grid->remove(uint32_t(m_ItemAt[j]));
    } else {
      std::swap(m_Scan[j], m_Scan[place]);
    }
  }

private:
  // Below this many items a scan is quicker than building a grid.
  static const size_t c_GridFrom = 48;
  size_t m_Count;
  std::vector<std::vector<CurrentPos>> m_Scan;
  std::unique_ptr<NearestStates> m_Grid;
  std::vector<size_t> m_PlaceOf, m_ItemAt;
};

// Orders the paths of one group greedily from cur, each time the cheapest
// remaining one, then improves the order of open paths (only the first
// pass when `secondLater`); returns the state after the last.
CurrentPos orderGroup(int slice, std::vector<AutoPtr<Path>> &g, std::vector<t_Entries> &entries,
                      CurrentPos cur, bool secondLater)
{
  const LibOrn::Math::Tuple<int, 2> start = cur.pos;
  std::vector<std::vector<CurrentPos>> states;
  states.reserve(entries.size());
  for (const t_Entries &e : entries) {
    states.push_back(e.state);
  }
  t_NearestFirst pick(std::move(states));
  for (size_t j = 0; j < g.size(); ++j) {
    const size_t best = pick.cheapest(j, cur);
    std::swap(g[j], g[best]);
    std::swap(entries[j], entries[best]);
    pick.taken(j, best);
    applyDestination(g[j], cheapestEntry(entries[j], cur));
    cur = posAndTangentAt(slice, g[j], int(g[j]->outline().size()) - 1, true);
  }
  if (g.size() > 2) {
    if (secondLater) {
      improveOpenOrderFirstPass(g, start);
    } else {
      improveOpenOrder(g, start);
    }
    cur = posAndTangentAt(slice, g.back(), int(g.back()->outline().size()) - 1, true);
  }
  return cur;
}

// A closed path that may start at any of its vertices.
bool freeStart(const AutoPtr<Path> &p)
{
  const uint32_t t = p->m_PathType;
  return p->isCyclic() && p->outline().size() > 3 && !((t & e_Perimeter) != 0 && (t & e_FreeStart) == 0);
}

// Where the cheapest way into any path of the group lies, seen from `from`.
LibOrn::Math::Tuple<int, 2> nearestEntry(const std::vector<t_Entries> &group, const CurrentPos &from)
{
  LibOrn::Math::Tuple<int, 2> at = from.pos;
  double best = std::numeric_limits<double>::max();
  for (const t_Entries &e : group) {
    for (const CurrentPos &s : e.state) {
      const double c = from.timeTo(s);
      if (c < best) {
        best = c;
        at = s.pos;
      }
    }
  }
  return at;
}

double hopLength(const LibOrn::Math::Tuple<int, 2> &a, const LibOrn::Math::Tuple<int, 2> &b)
{
  const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
  return std::sqrt(dx * dx + dy * dy);
}

// Starts the loop at the vertex where the hop from `before` and the hop on
// to `after` are shortest together, when that is shorter than where it
// starts now (the earliest such vertex on a tie); true when it moved.
bool placeFreeLoop(const AutoPtr<Path> &loop, const LibOrn::Math::Tuple<int, 2> &before,
                   const LibOrn::Math::Tuple<int, 2> &after)
{
  const std::vector<Path::t_Vertex> &o = loop->outline();
  const int n = int(o.size()) - 1;
  int best = 0;
  double bestCost = hopLength(before, o[0]) + hopLength(o[0], after);
  for (int k = 1; k < n; ++k) {
    const double c = hopLength(before, o[size_t(k)]) + hopLength(o[size_t(k)], after);
    if (c < bestCost) {
      bestCost = c;
      best = k;
    }
  }
  if (best == 0) {
    return false;
  }
  loop->rotate(best);
  return true;
}

} // namespace

CurrentPos sort(const t_PathOrderParameters &m, bool allowReverse, int slice,
                std::vector<AutoPtr<Path>> &paths, const CurrentPos &from, std::vector<t_OpenGroup> *later)
{
  std::vector<std::vector<AutoPtr<Path>>> groups;
  prioritySortAndSplit(m, paths, groups);
  // Groups of one index stay together in priority order; the indices
  // themselves (contours of a region: the outline and its holes) carry no
  // order, so the nearest one comes next.
  std::vector<t_Unit> units;
  for (size_t k = 0; k < groups.size(); ++k) {
    if (units.empty() || groups[k].front()->m_Index != units.back().groups.back().front()->m_Index) {
      units.emplace_back();
    }
    t_Unit &u = units.back();
    u.entries.emplace_back();
    // The ways into each path are worked out once: only the nozzle moves.
    for (const AutoPtr<Path> &p : groups[k]) {
      u.entries.back().push_back(entriesOf(allowReverse, slice, p));
    }
    u.groups.push_back(std::move(groups[k]));
  }
  // The next index is the one whose first group is cheapest to enter, the
  // earliest in the list on a tie (the list changes as indices are taken).
  std::vector<std::vector<CurrentPos>> firstStates(units.size());
  for (size_t u = 0; u < units.size(); ++u) {
    size_t total = 0;
    for (const t_Entries &e : units[u].entries.front()) {
      total += e.state.size();
    }
    firstStates[u].reserve(total);
    for (const t_Entries &e : units[u].entries.front()) {
      firstStates[u].insert(firstStates[u].end(), e.state.begin(), e.state.end());
    }
  }
  t_NearestFirst pick(std::move(firstStates));
  CurrentPos cur = from;
  paths.clear();
  // A unit that ends on a loop free to start anywhere (a shell) leaves it,
  // once the next unit is known, where the two travels around it are
  // shortest together.
  AutoPtr<Path> freeLoop;
  LibOrn::Math::Tuple<int, 2> beforeLoop;
  for (size_t j = 0; j < units.size(); ++j) {
    const size_t best = pick.cheapest(j, cur);
    std::swap(units[j], units[best]);
    pick.taken(j, best);
    t_Unit &u = units[j];
    if (!freeLoop.isNull() && placeFreeLoop(freeLoop, beforeLoop, nearestEntry(u.entries.front(), cur))) {
      cur = posAndTangentAt(slice, freeLoop, int(freeLoop->outline().size()) - 1, true);
    }
    freeLoop = AutoPtr<Path>();
    for (size_t g = 0; g < u.groups.size(); ++g) {
      const LibOrn::Math::Tuple<int, 2> at = cur.pos;
      cur = orderGroup(slice, u.groups[g], u.entries[g], cur, later != nullptr);
      if (later != nullptr && u.groups[g].size() > 2) {
        t_OpenGroup open;
        open.first = paths.size();
        open.count = u.groups[g].size();
        open.start = at;
        later->push_back(open);
      }
      paths.insert(paths.end(), u.groups[g].begin(), u.groups[g].end());
      if (g + 1 == u.groups.size() && u.groups[g].size() == 1 && freeStart(u.groups[g].front())) {
        freeLoop = u.groups[g].front();
        beforeLoop = at;
      }
    }
  }
  return cur;
}

int selectNextChild(const t_PathOrderParameters &m, const std::vector<AutoPtr<ToolPathTree>> &children,
                    const std::set<LibOrn::Math::Tuple<int, 2>> &done, int bound, const CurrentPos &from)
{
  const bool allowReverse = !m.preserveContourOrientations;
  int firstEligible = -1, best = -1;
  double bestCost = std::numeric_limits<double>::max();
  for (size_t i = 0; i < children.size(); ++i) {
    const int p = typePriority(m, children[i]->type);
    if (p >= bound || done.count(LibOrn::Math::Tuple<int, 2>(p, int(i))) != 0) {
      continue;
    }
    if (firstEligible < 0) {
      firstEligible = int(i);
    }
    for (const AutoPtr<Path> &path : children[i]->paths) {
      if (path->outline().empty()) {
        continue; // a cavity's placeholder: nowhere to go
      }
      const t_PathDestination d = closestDestinationOnPath(allowReverse, -1, path, from);
      if (d.cost < bestCost) {
        bestCost = d.cost;
        best = int(i);
      }
    }
  }
  return best >= 0 ? best : firstEligible;
}

CurrentPos ToolpathProcessor::orderToolPaths_recurse(const t_LayerPtr &layer, bool spiral,
                                                     const TravelData &td, const t_TreePtr &node,
                                                     const CurrentPos &from, t_IPathList &out,
                                                     t_PendingRun *pending)
{
  std::map<int, std::vector<t_TreePtr>> groups;
  for (const t_TreePtr &c : node->children) {
    groups[typePriority(m_Stages.ordering.paths, c->type)].push_back(c);
  }
  std::set<LibOrn::Math::Tuple<int, 2>> done;
  CurrentPos cur = from;
  auto walk = [&](int bound) {
    for (auto &g : groups) {
      for (;;) {
        const int i = selectNextChild(m_Stages.ordering.paths, g.second, done, bound, cur);
        if (i < 0) {
          break;
        }
        done.insert(LibOrn::Math::Tuple<int, 2>(g.first, i));
        cur = orderToolPaths_recurse(layer, spiral, td, g.second[size_t(i)], cur, out, pending);
      }
    }
  };
  walk(typePriority(m_Stages.ordering.paths, node->type));
  cur = orderToolPaths_AddPaths(layer, spiral, td, node, cur, out, pending);
  walk(INT_MAX);
  return cur;
}

CurrentPos ToolpathProcessor::orderToolPaths_AddPaths(const t_LayerPtr &layer, bool spiral,
                                                      const TravelData &td, t_TreePtr node,
                                                      const CurrentPos &from, t_IPathList &out,
                                                      t_PendingRun *pending)
{
  std::vector<t_PathPtr> &P = node->paths;
  if (P.empty()) {
    return from;
  }
  const int slice = layer->m_SliceId;
  const bool allowReverse = !m_Stages.ordering.paths.preserveContourOrientations;
  if (!node->deps.empty()) {
    orn_assert(node->deps.size() == P.size());
    std::vector<int> pending(P.size());
    std::vector<size_t> ready;
    for (size_t i = 0; i < P.size(); ++i) {
      pending[i] = node->deps[i].pending;
      if (pending[i] == 0) {
        ready.push_back(i);
      }
    }
    std::vector<t_PathPtr> result;
    size_t placeholders = 0;
    CurrentPos cur = from;
    const auto release = [&](size_t b) {
      for (unsigned d : node->deps[b].dependents) {
        // The list comes from the cavity generator: indices outside the
        // node's paths are ignored rather than trusted.
        if (d < pending.size() && --pending[d] == 0) {
          ready.push_back(d);
        }
      }
    };
    while (!ready.empty()) {
      // A path without an outline holds its index in the list: it prints
      // nothing, and the paths waiting for it may go.
      const auto none =
          std::find_if(ready.begin(), ready.end(), [&P](size_t i) { return P[i]->outline().empty(); });
      if (none != ready.end()) {
        const size_t b = *none;
        ready.erase(none);
        ++placeholders;
        release(b);
        continue;
      }
      size_t at = 0;
      t_PathDestination bestDest = closestDestinationOnPath(allowReverse, slice, P[ready[0]], cur);
      for (size_t r = 1; r < ready.size(); ++r) {
        const t_PathDestination d = closestDestinationOnPath(allowReverse, slice, P[ready[r]], cur);
        if (d.cost < bestDest.cost) {
          bestDest = d;
          at = r;
        }
      }
      const size_t b = ready[at];
      applyDestination(P[b], bestDest);
      result.push_back(P[b]);
      cur = posAndTangentAt(slice, P[b], int(P[b]->outline().size()) - 1, true);
      ready.erase(ready.begin() + std::ptrdiff_t(at));
      release(b);
    }
    if (result.size() + placeholders < P.size()) {
      std::cerr << "\n paths/deps = " << P.size() << "/" << node->deps.size()
                << "  -->  result = " << result.size();
    }
    P = result;
    node->deps.clear();
  } else if (!node->keep_order) {
    std::vector<t_OpenGroup> later;
    sort(m_Stages.ordering.paths, allowReverse, slice, P, from, pending != nullptr ? &later : nullptr);
    for (t_OpenGroup &g : later) {
      g.first += pending->paths.size();
      pending->groups.push_back(g);
    }
  }
  if (P.empty()) {
    return from;
  }
  if (pending != nullptr) {
    pending->paths.insert(pending->paths.end(), P.begin(), P.end());
  } else {
    for (const t_PathPtr &p : P) {
      out.push_back(std::make_shared<Path>(*p));
    }
  }
  const t_PathPtr &last = P.back();
  CurrentPos st = posAndTangentAt(slice, last, int(last->outline().size()) - 1, true);
  if ((last->m_PathType & e_Perimeter) != 0) {
    st.pos = determinePathStart(last, spiral, td);
  }
  return st;
}
