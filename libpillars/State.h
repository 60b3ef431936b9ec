#pragma once
// The grid being synthesised: for each cell the set of exemplar labels
// still possible there.  Picking a label for a cell narrows its neighbours
// to what the exemplar shows next to what remains, and so on outwards (arc
// consistency), until nothing changes or a cell has no label left (a
// contradiction).  Cells taken over from the scene are preserved: they never
// change and only constrain their neighbours.
//
// A cell is determined when exactly one label below the exemplar's label
// count is possible, undetermined with two or more, in contradiction with
// none.  Every method that takes an Exemplar expects the one the state was
// built with.
//
// Palette values that the exemplar does not hold raise
// LibOrn::Errors::Fatal naming the exemplar (and the scene, where a scene
// value is the cause); so do an initial state with a contradiction and a
// state file that cannot be written.

#include "libpillars/Exemplar.h"
#include "libpillars/PillarsTables.h"
#include "libpillars/Presence.h"
#include "libpillars/Scene.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace PillarsBridges {

// An inclusive box of cells.  The empty box (the default: minimum corner at
// the largest int, maximum at its negative) stands for the whole grid.
typedef LibOrn::Geometry::AAB<3, int> t_Box;
typedef LibOrn::Math::v3i t_Cell;

class State
{
public:
  typedef LibOrn::Memory::Array::Array3D<Presence> t_Grid;

  State() = default;
  // Builds the starting state of a synthesis phase: imports the scene,
  // opens the free cells (every label but `forbidden`, and but the odd-xy
  // and odd-z lists in cells whose x or y, or z, is odd), propagates from
  // the grid's border and from the preserved cells (those whose scene value
  // is in `preserved`), keeps the result in `initial`, and finally imports
  // the scene again into `possible` (resetSub with the empty box restores
  // the starting state).  Prints the stopwatch "State()" on standard error.
  // Throws Fatal "... unstable initial state ..." when the propagation meets
  // a contradiction (the cells in contradiction are listed on standard
  // output first).
  State(const Scene &scene, const Exemplar &ex, const t_PalList &preserved, const t_PalList &forbidden,
        const t_PalList &seeds, const t_PalList &oddXYForbidden, const t_PalList &oddZForbidden);

  // ---- Construction steps ----------------------------------------------------------
  // Every cell holds only the label of its scene value; an anchor (252) at
  // odd x or y, and every value not preserved, count as empty (255).
  void importScene(const Scene &scene, const Exemplar &ex);
  // Import, open the free cells, propagate, save `initial`; false when a
  // contradiction arose.
  bool initDefault(const Scene &scene, const Exemplar &ex);

  // ---- Propagation -----------------------------------------------------------------
  // Narrows cell (x, y, z) to the labels that the labels possible in its
  // neighbour at neighs[d] allow (a neighbour outside the grid counts as
  // 254 below the bottom, 255 elsewhere).  Cells outside the grid and
  // preserved cells are left alone (both outputs false).
  void updateConstraintsAtSite(int x, int y, int z, int d, const Exemplar &ex, bool &changed,
                               bool &contradiction);
  // Breadth-first propagation from position (x, y, z), which may lie just
  // outside the grid.  With `stop` the first contradiction ends it; cells
  // already narrowed stay narrowed.  False when a contradiction arose.
  bool propagateConstraints(int x, int y, int z, const Exemplar &ex, bool stop);
  // Restores the cells of `box` from `initial` and propagates from the cells
  // around it; a box that is empty or flat on some axis restores the whole
  // grid (and returns true).
  bool resetSub(const Exemplar &ex, const t_Box &box);

  // ---- Results ---------------------------------------------------------------------
  // Cells of `box` (the whole grid for an empty box) that can be neither
  // empty nor part: after a complete synthesis, the support voxels.
  double costBlocks(const Exemplar &ex, const t_Box &box) const;
  // Writes the state as a ".slab.vox" file with the exemplar's palette:
  // 251 for a contradiction, 255 for an undetermined cell, else the palette
  // value of its label.  Creates `path` (writeFileExclusively): a name that
  // something bears already, a link included, is refused.
  void saveAsVox(const std::string &path, const Exemplar &ex) const;

  // ---- Queries ---------------------------------------------------------------------
  bool isPalPreserved(uint8_t pal) const;
  bool isVoxPreserved(int x, int y, int z, const Exemplar &ex) const;
  // z < Z-1 and the value's label (or some label of the set or list) is
  // possible in cell (x, y, z+1).
  bool isBelow(const Exemplar &ex, int x, int y, int z, uint8_t pal) const;
  bool isBelowAny(const Exemplar &ex, int x, int y, int z, const Presence &set) const;
  bool isBelowAnyInPal(const Exemplar &ex, int x, int y, int z, const t_PalList &pals) const;
  bool isBelowAnchor(const Exemplar &ex, int x, int y, int z) const;
  bool isNone(const Exemplar &ex, int x, int y, int z) const;
  int countDet(const Exemplar &ex) const;
  // Determined cells whose label is not the empty label.
  int countDetNonEmpty(const Exemplar &ex) const;

  // Bit i*n + j, and bit i*Y*Z + j*Z + k, of a bit vector sized by the caller.
  static void setIJ(std::vector<bool> &v, int i, int j, int n, bool value);
  static bool getIJ(const std::vector<bool> &v, int i, int j, int n);
  void setIJK(std::vector<bool> &v, int i, int j, int k, bool value) const;
  bool getIJK(const std::vector<bool> &v, int i, int j, int k) const;
  // Adds (true) or removes (false) a value's label, or a set of labels.
  void setPal(const Exemplar &ex, int x, int y, int z, uint8_t pal, bool value);
  void setPalList(const Exemplar &ex, int x, int y, int z, const Presence &set, bool value);

  // ---- Debug listings on standard output (labels written as value + 1) -------------
  void printState(const Exemplar &ex, const t_Grid &grid) const;
  // At most `limit` lines (0: no limit).
  void printNone(const Exemplar &ex, size_t limit = 0) const;
  void printBelowAnchor(const Exemplar &ex) const;
  void printFeet(const Exemplar &ex) const;

  // ---- Synthesis (StateSynthesis.cpp) ----------------------------------------------
  // Completes the state layer by layer from the top, with the rules of
  // `phase` (1 tables, 2 bridges).  False at the first contradiction, the
  // state left as far as it got: no decision is undone and nothing is tried
  // again.  Throws Fatal for another phase, or when the exemplar lacks a
  // value that the phase's rules name.  Label choices draw from the C
  // library generator; the order within each front from a generator of its
  // own (see setShuffleSeed), so two runs need not give the same result.
  bool synthesizePhaseShuffle(int phase, const Exemplar &ex);
  // The seeds of layer z: every cell whose upper neighbour can still hold a
  // seed label, in reverse scan order (x outer, y inner), or the single
  // cell (X/2, Y/2, z) when there is none (always for the top layer).
  std::deque<t_Cell> layerSeeds(const Exemplar &ex, int z) const;
  // The fronts of one layer: breadth-first rings from the seeds, each
  // holding the ring's undetermined cells.  True when the layer has one.
  bool addNeighsToFrontBFSListXYDepth(const Exemplar &ex, std::deque<t_Cell> &seeds,
                                      std::list<std::vector<t_Cell>> &fronts);
  // Decides one cell by the rules of the phase and propagates.  False when
  // the cell has no label left or the propagation meets a contradiction
  // (reported on standard error with the cell); the state then stays as it
  // got.  `counter` counts the decisions made.
  bool determineVox(int phase, const Exemplar &ex, const t_Cell &pos, int &counter);
  bool determineVoxSpecialP1(const Exemplar &ex, Presence &cell, const t_Cell &pos);
  bool determineVoxSpecialP2(const Exemplar &ex, Presence &cell);
  bool specialRule(const Exemplar &ex, Presence &cell, const t_PalList &list, bool enabled);
  bool determineVoxRand(const Exemplar &ex, Presence &cell);
  // Alternative synthesis of a box in a random scan order.
  bool synthesize(const Exemplar &ex, const t_Box &box);

  // The order of the cells within a front comes from a generator per front.
  // By default each is seeded with one value of the system's random device,
  // so runs differ; after setShuffleSeed(s) every synthesizePhaseShuffle call
  // seeds its fronts from a sequence that starts at s, which (with a fixed
  // srand) makes runs repeat exactly.  clearShuffleSeed() restores the
  // default.  Process-wide, for tests and benchmarks.
  static void setShuffleSeed(uint32_t seed);
  static void clearShuffleSeed();

  int X() const { return int(possible.xsize()); }
  int Y() const { return int(possible.ysize()); }
  int Z() const { return int(possible.zsize()); }
  bool inside(int x, int y, int z) const
  {
    return x >= 0 && y >= 0 && z >= 0 && x < X() && y < Y() && z < Z();
  }

  t_Grid possible;
  t_Grid initial;
  t_PalList preserved_pals;
  Presence forbidden_lbls{};
  Presence seed_lbls{};
  Presence odd_xy_forbidden_lbls{};
  Presence odd_z_forbidden_lbls{};
  std::vector<bool> preserved_vox; // bit x*Y*Z + y*Z + z
  int32_t lbl_below = 0;
  int32_t lbl_empty = 0;

private:
  Presence labelsOf(const Exemplar &ex, const t_PalList &pals, const char *use) const;
  // Union of the labels that the labels of `src` allow at neighs[o] from them.
  Presence allowedFrom(const Exemplar &ex, const Presence &src, int o) const;
  bool preservedAt(int x, int y, int z) const
  {
    return preserved_vox[size_t(x) * size_t(Y()) * size_t(Z()) + size_t(y) * size_t(Z()) + size_t(z)];
  }
  void printLabels(const Exemplar &ex, const Presence &p) const;

  // Propagates from every position of m_Queue (FIFO); a cell waits in the
  // queue at most once at a time.
  bool propagateQueue(const Exemplar &ex, bool stop);

  std::vector<t_Cell> m_Queue;    // scratch FIFO of the propagation
  std::vector<uint8_t> m_InQueue; // per cell: waiting in m_Queue
  // The unions of allowedFrom repeat a lot (large regions share one set):
  // a direct-mapped cache per direction, valid for one exemplar.
  struct t_UnionEntry
  {
    Presence key;
    Presence value;
    bool valid;
  };
  static const size_t c_UnionCacheSize = 4096;
  mutable std::vector<t_UnionEntry> m_UnionCache;
  mutable const Exemplar *m_UnionCacheExemplar = nullptr;
};

} // namespace PillarsBridges
