/*
 * Builds a grid of label sets from a scene and narrows it by passing changes on to neighbouring
 * cells until nothing moves. The constructor resolves the palette lists to labels, lets
 * initDefault open the free cells and propagate into `initial`, then leaves a plain scene import
 * in `possible`, so a synthesis needs resetSub first. The setters change one cell and do not
 * propagate, so a caller has to follow them with propagateConstraints. The queue, its marks and
 * the union cache are scratch data shared by the calls on one State, const ones included.
 */
#include "libpillars/State.h"

#include "libpillars/SlabVox.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <iostream>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

State::State(const Scene &scene, const Exemplar &ex, const t_PalList &preserved, const t_PalList &forbidden,
             const t_PalList &seeds, const t_PalList &oddXYForbidden, const t_PalList &oddZForbidden)
{
  LibOrn::System::Time::Timer timer("State()");
  // isPalPreserved searches this list, so it has to be filled before initDefault and importScene
  // run.
  preserved_pals = preserved;
  // The preserved values are looked up too, so that a list naming a value
  // the exemplar lacks is refused here rather than when a scene shows it.
  labelsOf(ex, preserved, "the preserved list");
  forbidden_lbls = labelsOf(ex, forbidden, "the forbidden list");
  seed_lbls = labelsOf(ex, seeds, "the seed list");
  odd_xy_forbidden_lbls = labelsOf(ex, oddXYForbidden, "the odd-xy list");
  odd_z_forbidden_lbls = labelsOf(ex, oddZForbidden, "the odd-z list");
  lbl_below = ex.labelOf(e_PalBelow, "the synthesis");
  lbl_empty = ex.labelOf(e_PalEmpty, "the synthesis");
  // The label is dropped: the call makes an exemplar without the part value fail here rather than
  // later in costBlocks.
  ex.labelOf(e_PalPart, "the synthesis");
  possible.allocate(scene.size[0], scene.size[1], scene.size[2]);
  // initDefault only ever sets bits, so the vector must have the grid's size and be all false
  // before it runs.
  preserved_vox.assign(size_t(possible.size()), false);
  if (!initDefault(scene, ex)) {
    std::cerr << "Unstable initial state..." << std::endl;
    printNone(ex, 100);
    throw Fatal(
        "[pillars] unstable initial state: the scene%s%s leaves cells without any label of exemplar '%s'",
        scene.name.empty() ? "" : " ", scene.name.c_str(), ex.name.c_str());
  }
  // Overwrites the opened cells: `possible` is back to one label per cell, while `initial` keeps
  // the propagated sets.
  importScene(scene, ex);
}

Presence State::labelsOf(const Exemplar &ex, const t_PalList &pals, const char *use) const
{
  Presence p;
  p.clear();
  for (uint8_t v : pals) {
    p.set(ex.labelOf(v, use), true);
  }
  return p;
}

void State::importScene(const Scene &scene, const Exemplar &ex)
{
  // Per palette value: preserved or not, and its label (-1: none).
  bool preserved[256];
  int label[256];
  // isPalPreserved is a linear search, so its answers and the labels are tabulated once for the
  // 256 byte values instead of per cell.
  for (int v = 0; v < 256; ++v) {
    preserved[v] = isPalPreserved(uint8_t(v));
    const auto it = ex.pal2id.find(uint8_t(v));
    label[v] = it == ex.pal2id.end() ? -1 : it->second;
  }
  for (int z = 0; z < Z(); ++z) {
    for (int y = 0; y < Y(); ++y) {
      for (int x = 0; x < X(); ++x) {
        uint8_t v = scene.cells.at(x, y, z);
        // The parity test comes before the preserved test, so an anchor at odd x or y turns empty
        // even when anchors are preserved. At (3, 4, 0), 3 & 1 is 1 and the cell gets the empty
        // label; at (2, 4, 0) the anchor stays if the list holds it.
        if (v == e_PalAnchor && ((x & 1) != 0 || (y & 1) != 0)) {
          v = e_PalEmpty;
        } else if (!preserved[v]) {
          v = e_PalEmpty;
        }
        if (label[v] < 0) {
          throw Fatal(
              "[pillars] scene '%s': value %d at (%d, %d, %d) is not a palette value of exemplar '%s'",
              scene.name.c_str(), int(v), x, y, z, ex.name.c_str());
        }
        Presence &c = possible.at(x, y, z);
        c.clear();
        c.set(label[v], true);
      }
    }
  }
}

bool State::initDefault(const Scene &scene, const Exemplar &ex)
{
  // Preserved cells take their single label from this import; the loop below widens only the free
  // ones.
  importScene(scene, ex);
  bool preserved[256];
  for (int v = 0; v < 256; ++v) {
    preserved[v] = isPalPreserved(uint8_t(v));
  }
  for (int z = 0; z < Z(); ++z) {
    for (int y = 0; y < Y(); ++y) {
      for (int x = 0; x < X(); ++x) {
        // Tests the raw scene value, not the imported one, so a preserved anchor that importScene
        // turned empty is still fixed, as an empty cell.
        if (preserved[scene.cells.at(x, y, z)]) {
          setIJK(preserved_vox, x, y, z, true);
          continue;
        }
        Presence &c = possible.at(x, y, z);
        // Bits at or above num_lbls may stay set from here on, so tests on a cell must look only
        // below that count.
        c.setAll();
        c.andNot(forbidden_lbls);
        if ((x & 1) != 0 || (y & 1) != 0) {
          c.andNot(odd_xy_forbidden_lbls);
        }
        if ((z & 1) != 0) {
          c.andNot(odd_z_forbidden_lbls);
        }
      }
    }
  }
  // One propagation from every source at once: arc consistency reaches the
  // same fixed point in any order, and a cell narrowed from several sources
  // is revisited once instead of once per source.
  m_Queue.clear();
  for (int z = Z(); z >= -1; --z) {
    for (int y = Y(); y >= -1; --y) {
      for (int x = X(); x >= -1; --x) {
        const int outside =
            (x < 0 || x >= X() ? 1 : 0) + (y < 0 || y >= Y() ? 1 : 0) + (z < 0 || z >= Z() ? 1 : 0);
        // One outside axis picks the faces of the shell around the grid: (-1, 2, 3) counts 1 and
        // is queued, the edge position (-1, -1, 3) counts 2 and is not. Free cells are no sources
        // at first; they enter the queue once something narrows them.
        if (outside == 1 || (outside == 0 && preservedAt(x, y, z))) {
          m_Queue.push_back(t_Cell(x, y, z));
        }
      }
    }
  }
  const bool ok = propagateQueue(ex, true);
  initial = possible;
  return ok;
}

// A label may stand at neighs[o] if at least one label of `src` permits it. With labels 2 and 5 in
// `src` the result is neigh_sets[o][2] | neigh_sets[o][5]; an empty `src` allows nothing.
Presence State::allowedFrom(const Exemplar &ex, const Presence &src, int o) const
{
  const std::vector<Presence> &sets = ex.neigh_sets[size_t(o)];
  // Small sets (most cells once the starting state has settled) are or-ed
  // at once; the cache serves the large sets of open regions.
  if (src.countUpTo2(ex.num_lbls) < 2) {
    const int l = src.firstBelow(ex.num_lbls);
    if (l >= 0) {
      return sets[size_t(l)];
    }
    Presence none;
    none.clear();
    return none;
  }
  // The cached unions come from one exemplar's neigh_sets, so a different exemplar drops them all.
  // It is recognised by address alone, so its neigh_sets must not change while a State uses it.
  if (m_UnionCacheExemplar != &ex || m_UnionCache.empty()) {
    t_UnionEntry none;
    none.key.clear();
    none.value.clear();
    none.valid = false;
    m_UnionCache.assign(c_UnionCacheSize * e_NumDirections, none);
    m_UnionCacheExemplar = &ex;
  }
  Presence key = src;
  for (int i = 0; i < 4; ++i) {
    // Clears the bits at or above num_lbls, so that sets equal below it share one entry.
    key.words[i] &= Presence::wordMask(i, ex.num_lbls);
  }
  uint64_t h = uint64_t(key.words[0]) * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t(key.words[1]) + (h << 6) + (h >> 2)) * 0xC2B2AE3D27D4EB4Full;
  h ^= (uint64_t(key.words[2]) + (h << 6) + (h >> 2)) * 0x165667B19E3779F9ull;
  h ^= (uint64_t(key.words[3]) + (h << 6) + (h >> 2)) * 0x27D4EB2F165667C5ull;
  // The top 12 bits of the hash give a slot from 0 to 4095, matching c_UnionCacheSize, and `o`
  // selects the block of its direction. The whole key is compared next, so sets that share a slot
  // evict each other but never return a wrong union.
  t_UnionEntry &e = m_UnionCache[size_t(o) * c_UnionCacheSize + size_t(h >> 52)];
  if (e.valid && e.key == key) {
    return e.value;
  }
  Presence allowed;
  allowed.clear();
  key.forEachBelow(ex.num_lbls, [&](int l) { allowed |= sets[size_t(l)]; });
  e.key = key;
  e.value = allowed;
  e.valid = true;
  return allowed;
}

// Pulls from one neighbour, where propagateQueue pushes to all of them, and passes nothing on. A
// cell that had no label before gives contradiction true with changed false.
void State::updateConstraintsAtSite(int x, int y, int z, int d, const Exemplar &ex, bool &changed,
                                    bool &contradiction)
{
  changed = false;
  contradiction = false;
  if (!inside(x, y, z) || preservedAt(x, y, z)) {
    return;
  }
  const int sx = x + neighs[d][0], sy = y + neighs[d][1], sz = z + neighs[d][2];
  // neigh_sets is indexed by the direction from source to target, while d points from this cell to
  // the source, hence the opposite.
  const int o = opposite[d];
  Presence allowed;
  if (!inside(sx, sy, sz)) {
    allowed = ex.neigh_sets[size_t(o)][size_t(sz < 0 ? lbl_below : lbl_empty)];
  } else {
    allowed = allowedFrom(ex, possible.at(sx, sy, sz), o);
  }
  Presence &t = possible.at(x, y, z);
  const Presence before = t;
  t &= allowed;
  changed = t != before;
  contradiction = !t.anyBelow(ex.num_lbls);
}

bool State::propagateConstraints(int x, int y, int z, const Exemplar &ex, bool stop)
{
  m_Queue.clear();
  // Queued without a mark in m_InQueue, since taking the cell clears its mark anyway. A preserved
  // or outside start works too, as it serves only as a source.
  m_Queue.push_back(t_Cell(x, y, z));
  return propagateQueue(ex, stop);
}

// Takes positions from the front, intersects each free neighbour with what the position allows and
// queues those that shrank. It ends because sets only lose labels. The marks in m_InQueue must be
// zero on entry, which finish restores on both ways out.
bool State::propagateQueue(const Exemplar &ex, bool stop)
{
  const int SX = X(), SY = Y(), SZ = Z();
  if (m_InQueue.size() != possible.size()) {
    m_InQueue.assign(possible.size(), 0);
  }
  bool ok = true;
  size_t head = 0;
  const auto finish = [&](bool result) {
    // Cells still queued lose their mark, so the next propagation starts clean.
    for (size_t i = head; i < m_Queue.size(); ++i) {
      const t_Cell &c = m_Queue[i];
      if (inside(c.x, c.y, c.z)) {
        m_InQueue[size_t(c.x) + size_t(SX) * (size_t(c.y) + size_t(SY) * size_t(c.z))] = 0;
      }
    }
    m_Queue.clear();
    return result;
  };
  for (; head < m_Queue.size(); ++head) {
    const t_Cell p = m_Queue[head];
    const bool pInside = inside(p.x, p.y, p.z);
    Presence src;
    if (pInside) {
      const size_t pi = size_t(p.x) + size_t(SX) * (size_t(p.y) + size_t(SY) * size_t(p.z));
      // Cleared as the cell is taken, so that a later narrowing can queue it again.
      m_InQueue[pi] = 0;
      src = possible[int(pi)];
      // Without `stop`, an emptied cell must not act as a source: it would allow nothing and empty
      // its neighbours in turn, spreading one contradiction over the free cells.
      if (!stop && !src.anyBelow(ex.num_lbls)) {
        continue;
      }
    }
    for (int d = 0; d < e_NumDirections; ++d) {
      const int nx = p.x + neighs[d][0], ny = p.y + neighs[d][1], nz = p.z + neighs[d][2];
      // The range tests come first because preservedAt indexes its bit vector directly.
      if (nx < 0 || ny < 0 || nz < 0 || nx >= SX || ny >= SY || nz >= SZ || preservedAt(nx, ny, nz)) {
        continue;
      }
      // Labels allowed at neighs[d] from the labels of p (a position
      // outside the grid stands for the ground below it, empty elsewhere).
      const Presence allowed = pInside ? allowedFrom(ex, src, d)
                                       : ex.neigh_sets[size_t(d)][size_t(p.z < 0 ? lbl_below : lbl_empty)];
      const size_t ni = size_t(nx) + size_t(SX) * (size_t(ny) + size_t(SY) * size_t(nz));
      Presence &t = possible[int(ni)];
      const Presence before = t;
      t &= allowed;
      if (t == before) {
        continue;
      }
      // A waiting cell needs no second entry: its set is read when it is taken and then includes
      // this narrowing.
      if (m_InQueue[ni] == 0) {
        m_InQueue[ni] = 1;
        m_Queue.push_back(t_Cell(nx, ny, nz));
      }
      if (!t.anyBelow(ex.num_lbls)) {
        if (stop) {
          ++head;
          return finish(false);
        }
        ok = false;
      }
    }
    // The queue only grows; drop the consumed front now and then so that a
    // long propagation does not hold every cell it ever visited.
    if (head >= 65536 && head * 2 >= m_Queue.size()) {
      m_Queue.erase(m_Queue.begin(), m_Queue.begin() + std::ptrdiff_t(head + 1));
      head = size_t(-1);
    }
  }
  return finish(ok);
}

bool State::resetSub(const Exemplar &ex, const t_Box &box)
{
  const t_Cell &a = box.mins, &b = box.maxs;
  // Strict on each axis, so a box with z from 3 to 3 counts as flat and restores the whole grid.
  if (!(a.x < b.x && a.y < b.y && a.z < b.z)) {
    possible = initial;
    return true;
  }
  const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0), z0 = std::max(a.z, 0);
  const int x1 = std::min(b.x, X() - 1), y1 = std::min(b.y, Y() - 1), z1 = std::min(b.z, Z() - 1);
  for (int z = z0; z <= z1; ++z) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        // The restored sets can clash with cells outside the box that were narrowed since, which
        // is why the walks below propagate from the positions around it.
        possible.at(x, y, z) = initial.at(x, y, z);
      }
    }
  }
  // Positions further out than the one-cell shell around the grid narrow
  // nothing, so the faces are walked within it.
  const int fx0 = std::max(a.x, -1), fy0 = std::max(a.y, -1), fz0 = std::max(a.z, -1);
  const int fx1 = std::min(b.x, X()), fy1 = std::min(b.y, Y()), fz1 = std::min(b.z, Z());
  bool ok = true;
  for (int y = fy0; y <= fy1; ++y) {
    for (int z = fz0; z <= fz1; ++z) {
      // The call stands to the left of && so that the remaining face positions still propagate
      // after a failure.
      ok = propagateConstraints(a.x - 1, y, z, ex, true) && ok;
      ok = propagateConstraints(b.x + 1, y, z, ex, true) && ok;
    }
  }
  for (int x = fx0; x <= fx1; ++x) {
    for (int z = fz0; z <= fz1; ++z) {
      ok = propagateConstraints(x, a.y - 1, z, ex, true) && ok;
      ok = propagateConstraints(x, b.y + 1, z, ex, true) && ok;
    }
  }
  for (int x = fx0; x <= fx1; ++x) {
    for (int y = fy0; y <= fy1; ++y) {
      ok = propagateConstraints(x, y, a.z - 1, ex, true) && ok;
      ok = propagateConstraints(x, y, b.z + 1, ex, true) && ok;
    }
  }
  return ok;
}

double State::costBlocks(const Exemplar &ex, const t_Box &box) const
{
  int x0 = 0, y0 = 0, z0 = 0, x1 = X() - 1, y1 = Y() - 1, z1 = Z() - 1;
  const t_Cell &a = box.mins, &b = box.maxs;
  if (a.x < b.x && a.y < b.y && a.z < b.z) {
    x0 = std::max(a.x, 0);
    y0 = std::max(a.y, 0);
    z0 = std::max(a.z, 0);
    x1 = std::min(b.x, x1);
    y1 = std::min(b.y, y1);
    z1 = std::min(b.z, z1);
  }
  const int e = ex.labelOf(e_PalEmpty, "the cost");
  const int t = ex.labelOf(e_PalPart, "the cost");
  double cost = 0;
  for (int z = z0; z <= z1; ++z) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const Presence &c = possible.at(x, y, z);
        // A cell that may still become empty or part costs nothing, while one with no label left
        // costs 1 like a support cell.
        if (!c[e] && !c[t]) {
          cost += 1;
        }
      }
    }
  }
  return cost;
}

void State::saveAsVox(const std::string &path, const Exemplar &ex) const
{
  std::vector<uint8_t> cells(possible.size());
  for (uint32_t i = 0; i < possible.size(); ++i) {
    const Presence &c = possible[int(i)];
    const int n = c.countUpTo2(ex.num_lbls);
    // Undetermined cells are written like empty ones, so the file cannot tell them apart.
    // firstBelow is reached only when exactly one label is left.
    cells[i] = n == 0  ? uint8_t(e_PalContradiction)
               : n > 1 ? uint8_t(e_PalEmpty)
                       : ex.id2pal.at(c.firstBelow(ex.num_lbls));
  }
  const std::array<int32_t, 3> size = {{X(), Y(), Z()}};
  writeFileExclusively(path, encodeSlabVox(size, cells, ex.palette), "synthesis state");
}

bool State::isPalPreserved(uint8_t pal) const
{
  return std::find(preserved_pals.begin(), preserved_pals.end(), pal) != preserved_pals.end();
}

bool State::isVoxPreserved(int x, int y, int z, const Exemplar &) const
{
  // Goes by the bit that initDefault set for the position, not by the labels now in the cell.
  return preservedAt(x, y, z);
}

bool State::isBelow(const Exemplar &ex, int x, int y, int z, uint8_t pal) const
{
  // The bound is tested first, so z + 1 is read only inside the grid: with Z = 10, z = 9 gives
  // false. An undetermined upper cell counts as soon as the label is possible there.
  return z < Z() - 1 && possible.at(x, y, z + 1)[ex.labelOf(pal, "a query")];
}

bool State::isBelowAny(const Exemplar &ex, int x, int y, int z, const Presence &set) const
{
  if (z >= Z() - 1) {
    return false;
  }
  // A copy, since &= on the cell itself would narrow the grid.
  Presence p = possible.at(x, y, z + 1);
  p &= set;
  return p.anyBelow(ex.num_lbls);
}

bool State::isBelowAnyInPal(const Exemplar &ex, int x, int y, int z, const t_PalList &pals) const
{
  if (z >= Z() - 1) {
    return false;
  }
  const Presence &p = possible.at(x, y, z + 1);
  for (uint8_t v : pals) {
    if (p[ex.labelOf(v, "a query")]) {
      return true;
    }
  }
  return false;
}

bool State::isBelowAnchor(const Exemplar &ex, int x, int y, int z) const
{
  return isBelow(ex, x, y, z, e_PalAnchor);
}

bool State::isNone(const Exemplar &ex, int x, int y, int z) const
{
  return !possible.at(x, y, z).anyBelow(ex.num_lbls);
}

int State::countDet(const Exemplar &ex) const
{
  int n = 0;
  for (uint32_t i = 0; i < possible.size(); ++i) {
    n += possible[int(i)].singleBelow(ex.num_lbls) ? 1 : 0;
  }
  return n;
}

int State::countDetNonEmpty(const Exemplar &ex) const
{
  int n = 0;
  for (uint32_t i = 0; i < possible.size(); ++i) {
    const Presence &c = possible[int(i)];
    n += c.singleBelow(ex.num_lbls) && c.firstBelow(ex.num_lbls) != lbl_empty ? 1 : 0;
  }
  return n;
}

void State::setIJ(std::vector<bool> &v, int i, int j, int n, bool value)
{
  v[size_t(i) * size_t(n) + size_t(j)] = value;
}

bool State::getIJ(const std::vector<bool> &v, int i, int j, int n)
{
  return v[size_t(i) * size_t(n) + size_t(j)];
}

void State::setIJK(std::vector<bool> &v, int i, int j, int k, bool value) const
{
  // Here z runs fastest, unlike the index into `possible`, where x does. In a 6 x 4 x 5 grid, (1,
  // 2, 3) is bit 20 + 10 + 3 = 33 but grid cell 1 + 6 * (2 + 4 * 3) = 85.
  v[size_t(i) * size_t(Y()) * size_t(Z()) + size_t(j) * size_t(Z()) + size_t(k)] = value;
}

bool State::getIJK(const std::vector<bool> &v, int i, int j, int k) const
{
  return v[size_t(i) * size_t(Y()) * size_t(Z()) + size_t(j) * size_t(Z()) + size_t(k)];
}

// Edits the cell even if it is preserved. Removing the last label leaves a contradiction that is
// not reported here. After adding one, propagation still only narrows, so the neighbours do not
// widen again.
void State::setPal(const Exemplar &ex, int x, int y, int z, uint8_t pal, bool value)
{
  possible.at(x, y, z).set(ex.labelOf(pal, "setPal"), value);
}

void State::setPalList(const Exemplar &ex, int x, int y, int z, const Presence &set, bool value)
{
  Presence &c = possible.at(x, y, z);
  if (value) {
    c |= set;
  } else {
    c.andNot(set);
  }
}

} // namespace PillarsBridges
