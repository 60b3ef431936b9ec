#pragma once
// Support segments read off a completed synthesis state: anchors, feet,
// diagonals, horizontal runs (tables and bridges, all kept as bridges) and
// vertical runs (pillars), each a straight piece between two cells of the
// synthesis grid, found by local rules on the cells' palette values.
//
// The rules only read palette values; the exemplars give them their
// meaning (README.md).  Coordinates are those of the synthesis grid, with
// the layer z = -1 under it holding 254 (below the ground).

#include "libpillars/Exemplar.h"
#include "libpillars/State.h"
#include "libpillars/SupportTypes.h"

#include "LibOrn/Memory/Array.h"

#include <bitset>
#include <ostream>
#include <utility>
#include <vector>

namespace PillarsBridges {

// A set of palette values.
typedef std::bitset<256> t_PalSet;
t_PalSet palSet(std::initializer_list<int> values);

class Model
{
public:
  typedef std::pair<t_Cell, t_Cell> t_Segment; // (start, end)

  // Reads the state and finds every segment (stopwatch "Model()" on
  // standard error).  Throws LibOrn::Errors::Fatal naming the cell when a
  // state cell has no label left.
  Model(const State &state, const Exemplar &ex);

  void readState(const State &state, const Exemplar &ex);
  // Cell (x, y, z), z from -1 up.
  uint8_t get(int x, int y, int z) const { return labels.at(x, y, z + 1); }
  uint8_t &set(int x, int y, int z) { return labels.at(x, y, z + 1); }
  // Outside the grid, the layer z = -1 included.
  bool isOOB(int x, int y, int z) const
  {
    return x < 0 || y < 0 || z < 0 || x >= size[0] || y >= size[1] || z >= size[2];
  }
  // The value at p is in `a`, its neighbour at neighs[d] is inside the grid
  // and its value is in `b`.
  bool genericRule(const t_Cell &p, int d, const t_PalSet &a, const t_PalSet &b) const;
  // With e = neighs[d] + down (d horizontal): the value at p is in `a`,
  // p + 2e is inside the grid and the value at p + e is in `b`.
  bool diagonalRule(const t_Cell &p, int d, const t_PalSet &a, const t_PalSet &b) const;

  void findHzX();
  void findHzY();
  void findVt();
  void findAnc();
  void findDiag();
  void findFeet();

  // Appends anchors 'A', bridges 'B', diagonals 'D', feet 'F', pillars 'P',
  // in that order, each kind in the order found.
  void save(t_SupportSegments &segments) const;

  LibOrn::Memory::Array::Array3D<uint8_t> labels; // X, Y, Z+1: stored layer 0 is z = -1
  std::array<int, 3> size = {{0, 0, 0}};
  std::vector<t_Segment> anchors, bridges, diagonals, feet, pillars;

private:
  void findHorizontal(int axis);
  // Cells of `values` whose vertical neighbour at d is part: (cell, neighbour).
  void findNeighbourPairs(int d, const t_PalSet &values, std::vector<t_Segment> &out);
};

// One line per segment, sorted by type then start then end: the six
// coordinates as (c + 0.5) / size, each followed by ",", then the letter.
std::ostream &operator<<(std::ostream &s, const Model &m);

} // namespace PillarsBridges
