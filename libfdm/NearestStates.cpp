/*
 * Sorts the live states into a uniform grid and answers a query by walking square rings of cells
 * outwards from the query's cell until nothing farther can win. The grid is one array of state
 * numbers (m_Cells) cut into cells by offsets (m_Start). Removing an owner only marks it; queries
 * skip its states until enough are gone for a rebuild, which reads those marks to pick the states
 * it keeps.
 */
#include "libfdm/NearestStates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Rounds down for negative a too, given b > 0: floorDiv(-1, 10) is -1, where plain division gives
// 0 and would put a point just left of the grid into its first column.
int64_t floorDiv(int64_t a, int64_t b)
{
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

NearestStates::NearestStates(std::vector<CurrentPos> states, std::vector<uint32_t> owners, size_t numOwners)
    : m_States(std::move(states)), m_Owners(std::move(owners)), m_Removed(numOwners, 0),
      m_LiveOwners(numOwners), m_LiveStates(m_States.size()), m_StatesOfOwnerCount(numOwners, 0)
{
  for (uint32_t o : m_Owners) {
    ++m_StatesOfOwnerCount[o];
  }
  build();
}

void NearestStates::build()
{
  std::vector<uint32_t> live;
  live.reserve(m_LiveStates);
  for (size_t k = 0; k < m_States.size(); ++k) {
    if (m_Removed[m_Owners[k]] == 0) {
      live.push_back(uint32_t(k));
    }
  }
  m_BuiltStates = live.size();
  m_Start.assign(2, 0);
  m_Cells.clear();
  m_Nx = m_Ny = 1;
  m_Cell = 1;
  if (live.empty()) {
    return;
  }
  int64_t x0 = m_States[live[0]].pos.x, x1 = x0, y0 = m_States[live[0]].pos.y, y1 = y0;
  for (uint32_t k : live) {
    x0 = std::min<int64_t>(x0, m_States[k].pos.x);
    x1 = std::max<int64_t>(x1, m_States[k].pos.x);
    y0 = std::min<int64_t>(y0, m_States[k].pos.y);
    y1 = std::max<int64_t>(y1, m_States[k].pos.y);
  }
  // About one state per cell, and never more cells than three per state
  // (a long thin set would otherwise get a long row of tiny cells).
  const double w = double(x1 - x0 + 1), h = double(y1 - y0 + 1), n = double(live.size());
  const double cell = std::max(std::sqrt(w * h / n), std::max(w, h) / n);
  m_Cell = std::max<int64_t>(1, int64_t(std::ceil(cell)));
  m_X0 = x0;
  m_Y0 = y0;
  m_Nx = (x1 - x0) / m_Cell + 1;
  m_Ny = (y1 - y0) / m_Cell + 1;
  std::vector<uint32_t> cellOf(live.size());
  m_Start.assign(size_t(m_Nx * m_Ny + 1), 0);
  for (size_t i = 0; i < live.size(); ++i) {
    const CurrentPos &s = m_States[live[i]];
    cellOf[i] = uint32_t(((s.pos.y - m_Y0) / m_Cell) * m_Nx + (s.pos.x - m_X0) / m_Cell);
    // Counts go one slot up so that the running sum below turns them into offsets: counts 2, 0, 1
    // become 0, 2, 2, 3.
    ++m_Start[cellOf[i] + 1];
  }
  for (size_t c = 1; c < m_Start.size(); ++c) {
    m_Start[c] += m_Start[c - 1];
  }
  m_Cells.resize(live.size());
  std::vector<uint32_t> fill(m_Start.begin(), m_Start.end() - 1);
  for (size_t i = 0; i < live.size(); ++i) {
    m_Cells[fill[cellOf[i]]++] = live[i];
  }
}

void NearestStates::remove(uint32_t owner)
{
  // A repeated removal must not lower the live counts twice.
  if (owner >= m_Removed.size() || m_Removed[owner] != 0) {
    return;
  }
  m_Removed[owner] = 1;
  --m_LiveOwners;
  m_LiveStates -= m_StatesOfOwnerCount[owner];
  // Cells full of taken states would make the late queries slow.
  if (m_BuiltStates > 256 && m_LiveStates * 4 < m_BuiltStates) {
    build();
  }
}

NearestStates::t_Found NearestStates::cheapest(const CurrentPos &from,
                                               const std::function<size_t(uint32_t)> &rank) const
{
  t_Found best;
  if (m_LiveOwners == 0) {
    return best;
  }
  size_t bestRank = std::numeric_limits<size_t>::max();
  best.cost = std::numeric_limits<double>::max();
  const double shortHop = double(CurrentPos::small_sq_distance_threshold);
  const int64_t px = floorDiv(int64_t(from.pos.x) - m_X0, m_Cell);
  const int64_t py = floorDiv(int64_t(from.pos.y) - m_Y0, m_Cell);
  const int64_t outX = px < 0 ? -px : (px >= m_Nx ? px - m_Nx + 1 : 0);
  const int64_t outY = py < 0 ? -py : (py >= m_Ny ? py - m_Ny + 1 : 0);
  // Smaller rings hold no cell when the query is outside the grid: at px = -3 the first column is
  // met at ring 3.
  const int64_t rFirst = std::max(outX, outY);
  const int64_t rLast = std::max(std::max(px, m_Nx - 1 - px), std::max(py, m_Ny - 1 - py));
  auto visit = [&](int64_t gx, int64_t gy) {
    const size_t c = size_t(gy * m_Nx + gx);
    for (uint32_t i = m_Start[c]; i < m_Start[c + 1]; ++i) {
      const uint32_t k = m_Cells[i];
      const uint32_t owner = m_Owners[k];
      if (m_Removed[owner] != 0) {
        continue;
      }
      const double cost = from.timeTo(m_States[k]);
      if (cost > best.cost) {
        continue;
      }
      // Equal costs get this far because the lower rank decides between them; dearer states never
      // cost a call of rank.
      const size_t r = rank(owner);
      if (cost < best.cost || r < bestRank) {
        best.cost = cost;
        best.owner = int(owner);
        bestRank = r;
      }
    }
  };
  for (int64_t r = rFirst; r <= rLast; ++r) {
    if (r > 0 && best.owner >= 0) {
      // Every state in ring r lies more than (r - 1) cells away: once that
      // is past the short hops and dearer than the best, so is the rest.
      const double gap = double(r - 1) * double(m_Cell);
      // gap * gap is compared directly with a timeTo cost, so this test has to change together
      // with that cost. With cells of 10, ring 4 has a gap of 30 and ends the search at a best
      // cost of 901 or less, if the short-hop threshold is at most 900.
      if (gap * gap >= shortHop && gap * gap + 1.0 >= best.cost) {
        break;
      }
    }
    const int64_t ya = std::max<int64_t>(0, py - r), yb = std::min<int64_t>(m_Ny - 1, py + r);
    const int64_t xa = std::max<int64_t>(0, px - r), xb = std::min<int64_t>(m_Nx - 1, px + r);
    for (int64_t gy = ya; gy <= yb; ++gy) {
      // The ring's end rows are walked whole, the rows between only at their two end columns.
      if (gy == py - r || gy == py + r) {
        for (int64_t gx = xa; gx <= xb; ++gx) {
          visit(gx, gy);
        }
      } else {
        if (px - r >= 0 && px - r < m_Nx) {
          visit(px - r, gy);
        }
        if (r > 0 && px + r >= 0 && px + r < m_Nx) {
          visit(px + r, gy);
        }
      }
    }
  }
  return best;
}
