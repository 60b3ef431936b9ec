#pragma once
// A grid over nozzle states for nearest-next ordering: each state belongs to
// an owner (a path, a contour's group of paths), owners are taken out as
// they are ordered, and a query returns the live owner whose state is the
// cheapest to reach (CurrentPos::timeTo), the same owner a scan over every
// state would give.  A scan costs the number of states per query; the grid
// looks only at the cells near the query, so ordering n owners costs about
// n log n instead of n^2.

#include "libfdm/CurrentPos.h"

#include <cstdint>
#include <functional>
#include <vector>

class NearestStates
{
public:
  // owners[k] owns states[k]; owners are numbered 0 .. numOwners - 1.
  NearestStates(std::vector<CurrentPos> states, std::vector<uint32_t> owners, size_t numOwners);

  // Takes an owner and all its states out of later queries.
  void remove(uint32_t owner);

  size_t liveOwners() const { return m_LiveOwners; }

  // The live owner with the cheapest state from `from` and that cost; among
  // owners of equal cost the one of lowest rank(owner).  -1 when no owner
  // is left.
  struct t_Found
  {
    int owner = -1;
    double cost = 0.0;
  };
  t_Found cheapest(const CurrentPos &from, const std::function<size_t(uint32_t)> &rank) const;

private:
  void build();

  std::vector<CurrentPos> m_States;
  std::vector<uint32_t> m_Owners;
  std::vector<char> m_Removed; // per owner
  size_t m_LiveOwners = 0;
  size_t m_LiveStates = 0;
  size_t m_BuiltStates = 0;
  std::vector<uint32_t> m_StatesOfOwnerCount;
  // The grid: cell (x, y) holds m_Cells[m_Start[y * nx + x] .. m_Start[.. + 1]).
  int64_t m_X0 = 0, m_Y0 = 0, m_Cell = 1, m_Nx = 1, m_Ny = 1;
  std::vector<uint32_t> m_Start;
  std::vector<uint32_t> m_Cells;
};
