/*
 * Turns the cells of a byte grid that hold one value into closed loops of cell sides, and turns
 * such loops into point paths. extract measures the grid, collects left-hand sides as seeds and
 * follows each boundary with nextEdge until it is back at its seed. nextEdge relies on getEdges to
 * tell which sides of a cell lie on the boundary. The two convert functions then take one finished
 * loop, the corner path walking it by edgeStartCorner and edgeDirection.
 */
#include "LibOrn/Geometry/Contour.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <utility>

namespace LibOrn {
namespace Geometry {
namespace Contour {

using LibOrn::Math::Tuple;

namespace {

int cellByte(const Array2DRemap &map, int x, int y)
{
  const unsigned char *p = map.at(x, y);
  return p != nullptr ? int(*p) : 0;
}

// With value 5 a neighbour of 3 is outside under both tests, but a neighbour of 7 only under
// e_NotEqual.
bool isOutside(e_EdgeTest test, int neighbour, int value)
{
  return (test == e_NotEqual) ? (neighbour != value) : (neighbour < value);
}

// Grid extents.  The remapped view answers only at(); a cell outside the
// grid yields the shared out-of-range record, so the extents are the first
// column and row whose address is that record.  Linear in width + height.
// A view of zero-byte records (every cell at one address) has no usable
// extent and counts as empty.
std::pair<int, int> gridExtent(const Array2DRemap &map)
{
  const unsigned char *outside = map.at(-1, -1);
  // Without the two comparisons between cells, the loops below would never meet the outside
  // address when every cell shares another one.
  if (map.at(0, 0) == outside || map.at(0, 0) == map.at(1, 0) || map.at(0, 0) == map.at(0, 1)) {
    return std::make_pair(0, 0);
  }
  int width = 1;
  while (map.at(width, 0) != outside) {
    ++width;
  }
  int height = 1;
  while (map.at(0, height) != outside) {
    ++height;
  }
  return std::make_pair(width, height);
}

// A step from the current cell to the cell (dx, dy) away, taken if that cell has the side `code`
// on the boundary.
struct t_Candidate
{
  int dx, dy, code;
};

// Candidates of nextEdge by edgeIndex of the current code: outwards turn,
// straight on, inwards turn.
const t_Candidate c_NextCandidates[4][3] = {
    /* 1 */ {{-1, -1, 8}, {0, -1, 1}, {0, 0, 4}},
    /* 4 */ {{+1, -1, 1}, {+1, 0, 4}, {0, 0, 2}},
    /* 2 */ {{+1, +1, 4}, {0, +1, 2}, {0, 0, 8}},
    /* 8 */ {{-1, +1, 2}, {-1, 0, 8}, {0, 0, 1}},
};

} // namespace

int numEdges(int flags)
{
  return ((flags & 1) ? 1 : 0) + ((flags & 2) ? 1 : 0) + ((flags & 4) ? 1 : 0) + ((flags & 8) ? 1 : 0);
}

int getEdges(const Array2DRemap &map, e_EdgeTest test, int value, v2i p)
{
  // A cell outside the grid passes this too when the fill byte equals value, so a trace can run
  // through the ring around the grid.
  if (cellByte(map, p.x, p.y) != value) {
    return 0;
  }
  int flags = 0;
  if (isOutside(test, cellByte(map, p.x - 1, p.y), value)) {
    flags |= e_XMinus;
  }
  if (isOutside(test, cellByte(map, p.x + 1, p.y), value)) {
    flags |= e_XPlus;
  }
  if (isOutside(test, cellByte(map, p.x, p.y - 1), value)) {
    flags |= e_YMinus;
  }
  if (isOutside(test, cellByte(map, p.x, p.y + 1), value)) {
    flags |= e_YPlus;
  }
  return flags;
}

// The index follows the order in which a trace goes round a single cell, 1, 4, 2, 8, and picks the
// row of c_NextCandidates.
int edgeIndex(e_Edge e)
{
  switch (int(e)) {
  case e_XMinus:
    return 0;
  case e_YMinus:
    return 1;
  case e_XPlus:
    return 2;
  case e_YPlus:
    return 3;
  default:
    return -1;
  }
}

Tuple<float, 2> edgeMidPoint(v3i e)
{
  const float x = float(e.x);
  const float y = float(e.y);
  switch (e.z) {
  case e_XMinus:
    return Tuple<float, 2>(x, y + 0.5f);
  case e_XPlus:
    return Tuple<float, 2>(x + 1.0f, y + 0.5f);
  case e_YMinus:
    return Tuple<float, 2>(x + 0.5f, y);
  case e_YPlus:
    return Tuple<float, 2>(x + 0.5f, y + 1.0f);
  default:
    orn_assert(false);
    return Tuple<float, 2>(0.0f);
  }
}

v2i edgeDirection(v3i e)
{
  switch (e.z) {
  case e_XMinus:
    return v2i(0, -1);
  case e_XPlus:
    return v2i(0, 1);
  case e_YMinus:
    return v2i(1, 0);
  case e_YPlus:
    return v2i(-1, 0);
  default:
    orn_assert(false);
    return v2i(0);
  }
}

v2i edgeStartCorner(v3i e)
{
  switch (e.z) {
  case e_XMinus:
    return v2i(e.x, e.y + 1);
  case e_XPlus:
    return v2i(e.x + 1, e.y);
  case e_YMinus:
    return v2i(e.x, e.y);
  case e_YPlus:
    return v2i(e.x + 1, e.y + 1);
  default:
    orn_assert(false);
    return v2i(0);
  }
}

v2i edgeInnerPixelNeighbor(v3i e)
{
  switch (e.z) {
  case e_XMinus:
  case e_XPlus:
  case e_YMinus:
  case e_YPlus:
    return v2i(e.x, e.y);
  default:
    orn_assert(false);
    return v2i(0);
  }
}

v3i nextEdge(const Array2DRemap &map, e_EdgeTest test, int value, v3i cur)
{
  const int idx = edgeIndex(e_Edge(cur.z));
  orn_assert(idx >= 0);
  // Every candidate starts at the corner where cur ends. Under e_NotEqual two of them can match
  // only where region cells touch just diagonally; the table order then picks the outwards turn
  // and so joins those cells in one contour.
  for (const t_Candidate &c : c_NextCandidates[idx]) {
    const v2i cell(cur.x + c.dx, cur.y + c.dy);
    if (getEdges(map, test, value, cell) & c.code) {
      return v3i(cell.x, cell.y, c.code);
    }
  }
  return noEdge();
}

void extract(const Array2DRemap &map, e_EdgeTest seedTest, e_EdgeTest traceTest, int value,
             std::vector<std::vector<v3i>> &contours)
{
  const std::pair<int, int> extent = gridExtent(map);
  const int width = extent.first;
  const int height = extent.second;
  if (height < 1 || width < 1) {
    return;
  }
  const int defaultByte = cellByte(map, -1, -1);

  // 1. Seeds in scan order, indexed by row (rowStart[y] .. rowStart[y + 1]).
  std::vector<v3i> seeds;
  std::vector<int> rowStart(size_t(height) + 1, 0);
  for (int y = 0; y < height; ++y) {
    rowStart[size_t(y)] = int(seeds.size());
    // Column 0 is tested against the fill byte, so a region touching the left border gets seeds
    // there unless that byte fails seedTest.
    int previous = defaultByte;
    for (int x = 0; x < width; ++x) {
      const int cur = cellByte(map, x, y);
      if (cur == value && isOutside(seedTest, previous, value)) {
        seeds.push_back(v3i(x, y, int(e_XMinus)));
      }
      previous = cur;
    }
  }
  // The extra entry closes the last row, so that rowStart[y + 1] can be read for every row.
  rowStart[size_t(height)] = int(seeds.size());
  // A column of three region cells gives three seeds on one contour; the first traces it and marks
  // the others, which are then skipped.
  std::vector<bool> used(seeds.size(), false);

  // A closed contour visits each boundary edge once; every boundary edge
  // belongs to a cell of the grid or of the ring of cells around it.
  const size_t maxLength = 4 * (size_t(width) + 2) * (size_t(height) + 2);

  // 2. and 3. Trace from every unused seed.
  for (size_t s = 0; s < seeds.size(); ++s) {
    if (used[s]) {
      continue;
    }
    const v3i seed = seeds[s];
    std::vector<v3i> contour;
    v3i cur = seed;
    for (;;) {
      contour.push_back(cur);
      // A trace can reach rows -1 and height through cells outside the grid, so the row is checked
      // before it indexes rowStart.
      if (cur.z == e_XMinus && cur.y >= seed.y && cur.y < height) {
        for (int k = rowStart[size_t(cur.y)]; k < rowStart[size_t(cur.y) + 1]; ++k) {
          if (seeds[size_t(k)] == cur) {
            used[size_t(k)] = true;
            break;
          }
        }
      }
      cur = nextEdge(map, traceTest, value, cur);
      // The side code is compared as well: a contour may pass the seed's cell along another side
      // before it closes.
      if (cur == seed) {
        break;
      }
      if (cur == noEdge()) {
        throw LibOrn::Errors::Fatal(
            "Contour::extract - the boundary traced from cell (%d, %d) has no continuation "
            "after %d edges (seed and trace tests do not fit the grid)",
            seed.x, seed.y, int(contour.size()));
      }
      // This ends a trace caught in a loop that does not contain the seed. Contours finished
      // before a throw stay in the caller's list.
      if (contour.size() >= maxLength) {
        throw LibOrn::Errors::Fatal(
            "Contour::extract - the boundary traced from cell (%d, %d) does not return "
            "to its start (seed and trace tests do not fit the grid)",
            seed.x, seed.y);
      }
    }
    contours.push_back(std::move(contour));
  }
}

void convertContourIntoPixelCornerPath(const std::vector<v3i> &incontour, std::vector<v2i> &outpath)
{
  orn_assert(incontour.size() >= 1);
  // outpath may already hold other paths, so the closing check compares with this path's own first
  // point.
  const size_t first = outpath.size();
  v2i corner = edgeStartCorner(incontour.front());
  // Only the first edge's corner is looked up; the rest follow by adding directions. The lone cell
  // (2, 3) gives (2, 4), (2, 3), (3, 3), (3, 4) and again (2, 4).
  for (const v3i &e : incontour) {
    outpath.push_back(corner);
    corner += edgeDirection(e);
  }
  outpath.push_back(corner);
  orn_assert_func(outpath.back() == outpath[first], "_outpaths.back() == _outpaths.front()", __FILE__,
                  __LINE__);
}

void convertContourIntoEdgeMidPointPath(const std::vector<v3i> &incontour,
                                        std::vector<Tuple<float, 2>> &outpath)
{
  for (const v3i &e : incontour) {
    outpath.push_back(edgeMidPoint(e));
  }
}

} // namespace Contour
} // namespace Geometry
} // namespace LibOrn
