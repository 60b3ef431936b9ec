// The debug listings of the synthesis state, on standard output.

#include "libpillars/State.h"

#include <iostream>

namespace PillarsBridges {

void State::printLabels(const Exemplar &ex, const Presence &p) const
{
  if (!p.anyBelow(ex.num_lbls)) {
    std::cout << "NONE";
    return;
  }
  // Each number is one above the palette value, so 255 shows as 256, and a comma follows the last
  // one too.
  p.forEachBelow(ex.num_lbls, [&](int l) { std::cout << int(ex.id2pal.at(l)) + 1 << ", "; });
}

// The ranges come from `possible`, so `grid` must be at least that large, as `initial` is.
void State::printState(const Exemplar &ex, const t_Grid &grid) const
{
  for (int z = 0; z < Z(); ++z) {
    for (int y = 0; y < Y(); ++y) {
      for (int x = 0; x < X(); ++x) {
        std::cout << "(" << x << ", " << y << ", " << z << "):\t";
        printLabels(ex, grid.at(x, y, z));
        std::cout << "\n";
      }
    }
  }
}

void State::printNone(const Exemplar &ex, size_t limit) const
{
  size_t n = 0;
  for (int z = 0; z < Z(); ++z) {
    for (int y = 0; y < Y(); ++y) {
      for (int x = 0; x < X(); ++x) {
        if (!isNone(ex, x, y, z)) {
          continue;
        }
        // Tested before printing, so the dots appear only if a further cell exists: with limit
        // 100, exactly 100 cells give 100 lines and 101 cells give 100 lines plus the dots.
        if (limit != 0 && n == limit) {
          std::cout << "N\t...\n";
          return;
        }
        std::cout << "N\t(" << x << ", " << y << ", " << z << "):\tNONE\n";
        ++n;
      }
    }
  }
}

void State::printBelowAnchor(const Exemplar &ex) const
{
  for (int z = 0; z < Z(); ++z) {
    for (int y = 0; y < Y(); ++y) {
      for (int x = 0; x < X(); ++x) {
        // True as soon as the cell above can still be an anchor, decided or not; the top layer is
        // never listed.
        if (isBelowAnchor(ex, x, y, z)) {
          std::cout << "A\t(" << x << ", " << y << ", " << z << "):\t";
          printLabels(ex, possible.at(x, y, z));
          std::cout << "\n";
        }
      }
    }
  }
}

void State::printFeet(const Exemplar &ex) const
{
  // Looked up before the scan, so an exemplar without the foot value raises Fatal before anything
  // is printed.
  const int foot = ex.labelOf(e_PalFoot, "printFeet");
  for (int z = 0; z < Z(); ++z) {
    for (int y = 0; y < Y(); ++y) {
      for (int x = 0; x < X(); ++x) {
        const Presence &c = possible.at(x, y, z);
        if (c.singleBelow(ex.num_lbls) && c.firstBelow(ex.num_lbls) == foot) {
          std::cout << "F\t(" << x << ", " << y << ", " << z << "):\tFOOT\n";
        }
      }
    }
  }
}

} // namespace PillarsBridges
