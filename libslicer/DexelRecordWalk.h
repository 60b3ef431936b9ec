#pragma once
// Reading a resolved dexel tile back into grid edges (the dexel slicer's
// edge collection), free of OpenGL so that tests can feed it record tables
// made by hand.
//
// Records: a reader R gives first(x, y) (index of the first record of
// tile-local pixel (x, y), 0 for none), next(r) (0 at the end), depthRaw(r)
// (24-bit stored depth, 0 at the top of the processing box, 2^24 at its
// bottom) and data(r) (brush in the low 16 bits).  Each pixel's records run
// from the deepest (lowest z) to the shallowest, entering and leaving
// records alternating, as the dexel buffer's resolve leaves them.
//
// Brush states: 0 .. 255, or c_NoBrush where a column holds no material.

#include "libslicer/DexelEdgeSet.h"
#include "libslicer/DexelSliceEdges.h"
#include "libslicer/SlicingPlan.h"

#include "LibOrn/System/Parallel.h"
#include "LibOrn/System/WorkBound.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace DexelWalk {

const uint32_t c_NoBrush = 256;
const uint32_t c_MaxDepth = 16777216u;     // 2^24: the bottom of the box
const uint32_t c_BeyondDepth = 0x1000001u; // deeper than any stored depth

// Per-pixel depth offset (curved slicing): subtracted from every depth of
// the tile-local pixel unless it is not smaller than the depth.
typedef std::function<unsigned int(LibOrn::Math::Tuple<int, 2>)> t_DepthOffset;

// One pixel's records.  `record` is the record last read (0: list ended).
struct t_ColumnIt
{
  int px = 0, py = 0;
  uint32_t record = 0;
  uint32_t depth = 0;
  uint32_t data = c_NoBrush;
};

template <class R> t_ColumnIt columnCreate(const R &records, int res, int px, int py)
{
  t_ColumnIt it;
  it.px = px;
  it.py = py;
  if (px >= 0 && py >= 0 && px < res && py < res) {
    it.record = records.first(unsigned(px), unsigned(py));
  }
  return it;
}

inline uint32_t offsetDepth(uint32_t depth, const t_DepthOffset *offset, int px, int py)
{
  if (offset != nullptr && *offset) {
    const uint32_t o = (*offset)(LibOrn::Math::Tuple<int, 2>(px, py));
    if (o < depth) {
      return depth - o;
    }
  }
  return depth;
}

template <class R> void columnRead(const R &records, t_ColumnIt &it, const t_DepthOffset *offset)
{
  it.depth = offsetDepth(records.depthRaw(it.record), offset, it.px, it.py);
  it.data = records.data(it.record) & 0xFFFFu;
}

// Three columns walked together, from the deepest record up: a pixel, its
// +x neighbour and its +y neighbour.  After each level, `state` holds the
// brush inside each column just above `depth`.
struct t_SideIt
{
  uint32_t depth = c_BeyondDepth;
  t_ColumnIt col[3];
  uint32_t state[3] = {c_NoBrush, c_NoBrush, c_NoBrush};
};

inline bool sideEnd(const t_SideIt &side)
{
  return side.col[0].record == 0 && side.col[1].record == 0 && side.col[2].record == 0;
}

inline void toggle(uint32_t &state, uint32_t data)
{
  state = (state == c_NoBrush) ? data : c_NoBrush;
}

// Moves to the next level: passes every record at or below the current
// level, takes the deepest remaining one, and toggles each column that has a
// record there once per record at that depth, in list order (an end and a
// start at one depth, or an empty span, keep the column's state right).
template <class R> void sideNext(const R &records, t_SideIt &side, const t_DepthOffset *offset)
{
  bool any = false;
  uint32_t M = 0;
  for (t_ColumnIt &c : side.col) {
    if (c.record == 0) {
      continue;
    }
    columnRead(records, c, offset);
    while (c.depth >= side.depth) {
      c.record = records.next(c.record);
      if (c.record == 0) {
        break;
      }
      columnRead(records, c, offset);
    }
    if (c.record != 0) {
      M = any ? std::max(M, c.depth) : c.depth;
      any = true;
    }
  }
  for (int i = 0; i < 3; ++i) {
    t_ColumnIt &c = side.col[i];
    if (c.record == 0 || c.depth != M) {
      continue;
    }
    toggle(side.state[i], c.data);
    for (uint32_t r = records.next(c.record); r != 0; r = records.next(r)) {
      t_ColumnIt peek = c;
      peek.record = r;
      columnRead(records, peek, offset);
      if (peek.depth != M) {
        break;
      }
      toggle(side.state[i], peek.data);
    }
  }
  side.depth = M;
}

template <class R> t_SideIt sideCreate(const R &records, int res, int px, int py, const t_DepthOffset *offset)
{
  t_SideIt side;
  side.col[0] = columnCreate(records, res, px, py);
  side.col[1] = columnCreate(records, res, px + 1, py);
  side.col[2] = columnCreate(records, res, px, py + 1);
  sideNext(records, side, offset);
  return side;
}

// A reader that leaves out the open tops of columns.  A column whose records
// leave it inside a brush at the top has met an open surface (the facet
// through which the ray should leave is missing): the dexel buffer then
// holds material from the last surface it met up to the top of the box,
// which is not the model, and the walks of the column and of its neighbours
// would not agree on it, so that the slice's contours could not close.  Such
// a column is read as empty above the last height at which it was empty: the
// facet's hole costs its own pixels, never material outside the model.
template <class R> struct t_ClosedColumns
{
  const R &records;
  std::unordered_set<uint32_t> stops; // the first record left out of a column

  unsigned int first(unsigned int x, unsigned int y) const { return cut(records.first(x, y)); }
  unsigned int next(unsigned int r) const { return cut(records.next(r)); }
  unsigned int depthRaw(unsigned int r) const { return records.depthRaw(r); }
  unsigned int data(unsigned int r) const { return records.data(r); }
  unsigned int cut(unsigned int r) const { return (r != 0 && !stops.empty() && stops.count(r) != 0) ? 0 : r; }
};

// Whether the column of records from `first` ends inside a brush; if so,
// `stop` is the record after its last empty height.
template <class R> bool openColumnStop(const R &records, uint32_t first, uint32_t &stop)
{
  uint32_t state = c_NoBrush;
  stop = first;
  for (uint32_t r = first; r != 0; r = records.next(r)) {
    toggle(state, records.data(r) & 0xFFFFu);
    if (state == c_NoBrush) {
      stop = records.next(r);
    }
  }
  return state != c_NoBrush;
}

// The columns of a res x res tile that end inside a brush, each by the record
// after its last empty height; returns how many there are.
template <class R> size_t findOpenColumns(const R &records, int res, std::unordered_set<uint32_t> &stops)
{
  size_t open = 0;
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      uint32_t stop = 0;
      if (openColumnStop(records, records.first(unsigned(x), unsigned(y)), stop)) {
        stops.insert(stop);
        ++open;
      }
    }
  }
  return open;
}

// Where a tile lies: res pixels per side, tile-local pixel (0, 0) at global
// pixel (gx0, gy0), depths spanning zmin (2^24) to zmax (0) in mm.
struct t_TileFrame
{
  int res = 0;
  int gx0 = 0, gy0 = 0;
  double zmin = 0.0, zmax = 0.0;
  double heightOf(uint32_t depth) const { return zmax + double(depth) * (zmin - zmax) / double(c_MaxDepth); }
};

// The edges of global pixel (gx, gy) between states s0 (the pixel), s1 (its
// +x neighbour) and s2 (its +y neighbour), added to slices first .. last.
// `Sink` is a DexelSliceEdges, or anything with its add.
template <class Sink>
void addPixelEdges(Sink &sink, int gx, int gy, uint32_t s0, uint32_t s1, uint32_t s2, int first, int last,
                   bool border)
{
  if (s0 != s1 && s1 != c_NoBrush) {
    sink.add(makeEdge(t_GridVertex(gx + 1, gy + 1), e_NegY, int(s1)), first, last, border);
  }
  if (s0 != s1 && s0 != c_NoBrush) {
    sink.add(makeEdge(t_GridVertex(gx + 1, gy), e_PosY, int(s0)), first, last, border);
  }
  if (s0 != s2 && s2 != c_NoBrush) {
    sink.add(makeEdge(t_GridVertex(gx, gy + 1), e_PosX, int(s2)), first, last, border);
  }
  if (s0 != s2 && s0 != c_NoBrush) {
    sink.add(makeEdge(t_GridVertex(gx + 1, gy + 1), e_NegX, int(s0)), first, last, border);
  }
}

// What one band of a tile's rows adds, in its order, to be replayed into the
// slices' edges.
struct t_EdgeLog
{
  struct t_Add
  {
    uint64_t edge; // DexelEdgeSet::pack << 1 | border
    int first, last;
  };
  std::vector<t_Add> adds;
  void add(const t_GridEdge &e, int first, int last, bool border)
  {
    adds.push_back(t_Add{(DexelEdgeSet::pack(e) << 1) | (border ? 1u : 0u), first, last});
  }
  template <class Edges> void replayInto(Edges &edges) const
  {
    for (const t_Add &a : adds) {
      edges.add(DexelEdgeSet::unpack(a.edge >> 1), a.first, a.last, (a.edge & 1u) != 0);
    }
  }
};

// Whether tile-local pixel (px, py) and its +x and +y neighbours, all in the
// tile, hold the very same records (depths and brushes, in order): their
// brushes then agree at every level and the pixel has no edge.  Most pixels
// of a part are so, and the comparison reads each record once where the
// three-column walk reads it again at every level.
template <class R> bool sameColumns(const R &records, int res, int px, int py)
{
  if (px < 0 || py < 0 || px + 1 >= res || py + 1 >= res) {
    return false;
  }
  uint32_t r0 = records.first(unsigned(px), unsigned(py));
  uint32_t r1 = records.first(unsigned(px + 1), unsigned(py));
  uint32_t r2 = records.first(unsigned(px), unsigned(py + 1));
  while (r0 != 0 && r1 != 0 && r2 != 0) {
    const uint32_t d = records.depthRaw(r0);
    const uint32_t b = records.data(r0) & 0xFFFFu;
    if (records.depthRaw(r1) != d || records.depthRaw(r2) != d || (records.data(r1) & 0xFFFFu) != b ||
        (records.data(r2) & 0xFFFFu) != b) {
      return false;
    }
    r0 = records.next(r0);
    r1 = records.next(r1);
    r2 = records.next(r2);
  }
  return r0 == 0 && r1 == 0 && r2 == 0;
}

// The edges of row `a` of a tile (pixels b from -1 to res) into sink, pixel
// after pixel, each from the deepest level up.
template <class R, class Sink>
void collectRowEdges(const R &records, const t_TileFrame &f, const SlicingPlan &plan,
                     const t_DepthOffset *offset, int a, Sink &sink)
{
  const int n = plan.numSlices();
  const bool offsets = offset != nullptr && *offset;
  for (int b = -1; b <= f.res; ++b) {
    if (!offsets && sameColumns(records, f.res, b, a)) {
      continue;
    }
    t_SideIt side = sideCreate(records, f.res, b, a, offset);
    if (sideEnd(side)) {
      continue;
    }
    const bool border = (a < 0 || b < 0 || b == f.res - 1 || a == f.res - 1);
    const int gx = f.gx0 + b;
    const int gy = f.gy0 + a;
    double prevZ = f.heightOf(c_MaxDepth);
    uint32_t s[3] = {c_NoBrush, c_NoBrush, c_NoBrush};
    while (!sideEnd(side)) {
      const double zcur = f.heightOf(side.depth);
      if (!(s[0] == s[1] && s[1] == s[2])) {
        std::pair<int, int> range = plan.getSliceRange(prevZ, zcur);
        if (range.second >= range.first) {
          const int first = std::min(std::max(range.first, 0), n - 1);
          const int last = std::min(std::max(range.second, 0), n - 1);
          addPixelEdges(sink, gx, gy, s[0], s[1], s[2], first, last, border);
        }
      }
      std::copy(side.state, side.state + 3, s);
      sideNext(records, side, offset);
      prevZ = zcur;
    }
  }
}

// Rows a band of the side-by-side collection walks.
const int c_RowsPerBand = 8;

// Adds the boundary edges of one tile to the slices' edges (a
// DexelSliceEdges, or anything with its add): for each pixel
// from (-1, -1) to (res, res), every height interval over which the pixel
// and its +x and +y neighbours do not all hold the same brush adds its
// edges to the slices whose mid-height it contains (indices clamped into
// the plan).  Pixels outside the tile are empty, so the edges two tiles make
// along their seam cancel.  Columns open at the top are read through
// t_ClosedColumns; returns how many there were.  On up to `threads` threads
// (LibOrn::System::Parallel) bands of rows are walked side by side into
// logs of their own, which are then replayed band after band: the edges
// receive the very additions, in the very order, of a walk on one thread,
// so they are the same whatever the threads.  A depth offset is read on one
// thread.  A tile may hold millions of pixels: the time bound of the work
// (LibOrn::System::WorkBound) is checked before each row.
template <class R, class Edges>
size_t collectTileEdges(const R &source, const t_TileFrame &f, const SlicingPlan &plan,
                        const t_DepthOffset *offset, Edges &edges, int threads = 1)
{
  if (plan.numSlices() <= 0) {
    return 0;
  }
  t_ClosedColumns<R> records{source, {}};
  const size_t open = findOpenColumns(source, f.res, records.stops);
  const int rows = f.res + 2; // a = -1 .. res
  if (threads <= 1 || (offset != nullptr && *offset) || rows < 2 * c_RowsPerBand) {
    for (int a = -1; a <= f.res; ++a) {
      LibOrn::System::WorkBound::check();
      collectRowEdges(records, f, plan, offset, a, edges);
    }
    return open;
  }
  const int bands = threads;
  std::vector<t_EdgeLog> logs(static_cast<size_t>(bands));
  for (int a0 = -1; a0 <= f.res; a0 += bands * c_RowsPerBand) {
    LibOrn::System::Parallel::forEach(bands, threads, [&](int j) {
      const int begin = a0 + j * c_RowsPerBand;
      const int end = std::min(begin + c_RowsPerBand, f.res + 1);
      t_EdgeLog &band = logs[size_t(j)];
      for (int a = begin; a < end; ++a) {
        LibOrn::System::WorkBound::check();
        collectRowEdges(records, f, plan, offset, a, band);
      }
    });
    for (t_EdgeLog &band : logs) {
      band.replayInto(edges);
      band.adds.clear();
    }
  }
  return open;
}

// Cuts, in place, the columns of the rows a holder holds that end inside a
// brush, where t_ClosedColumns would leave them out: the holder H (a
// Dexel::HostEvents) has res, y0, rows, first, next, data and cut(x, y, r),
// which ends pixel (x, y)'s records before its record r.  Returns how many
// of them lie in rows countFrom .. countTo - 1.
template <class H> size_t closeOpenColumns(H &held, int countFrom, int countTo)
{
  size_t open = 0;
  for (unsigned int j = 0; j < held.rows; ++j) {
    const unsigned int y = held.y0 + j;
    for (unsigned int x = 0; x < held.res; ++x) {
      uint32_t stop = 0;
      if (openColumnStop(held, held.first(x, y), stop)) {
        held.cut(x, y, stop);
        if (int(y) >= countFrom && int(y) < countTo) {
          ++open;
        }
      }
    }
  }
  return open;
}

// Rows a band of the resolving collection resolves and walks.
const int c_ResolvedRowsPerBand = 16;

// As collectTileEdges without a depth offset, the records made band by
// band as the walk comes to them: source.resolveRows(y0, y1, held) fills a
// holder H (see closeOpenColumns) with tile rows y0 .. y1 - 1.  Each band of
// rows is resolved together with the row after it, its open columns cut,
// and walked at once, while its records are still in the cache; no table
// of the whole tile is made.  Bands run side by side on up to `threads`
// threads and their edges are replayed in band order: the edges receive the
// very additions, in the very order, of collectTileEdges.  Returns the
// number of open columns.
template <class H, class Source, class Edges>
size_t collectResolvedTileEdges(const Source &source, const t_TileFrame &f, const SlicingPlan &plan,
                                Edges &edges, int threads = 1)
{
  if (plan.numSlices() <= 0) {
    return 0;
  }
  threads = std::max(1, threads);
  const int rows = f.res + 2; // a = -1 .. res
  const int bands = (rows + c_ResolvedRowsPerBand - 1) / c_ResolvedRowsPerBand;
  std::vector<H> held(static_cast<size_t>(threads));
  std::vector<t_EdgeLog> logs(static_cast<size_t>(threads));
  std::vector<size_t> open(static_cast<size_t>(threads), 0);
  size_t total = 0;
  for (int k0 = 0; k0 < bands; k0 += threads) {
    const int n = std::min(threads, bands - k0);
    LibOrn::System::Parallel::forEach(n, threads, [&](int j) {
      const int a0 = -1 + (k0 + j) * c_ResolvedRowsPerBand;
      const int a1 = std::min(a0 + c_ResolvedRowsPerBand, f.res + 1);
      // Row a's walk reads rows a and a + 1.
      const int y0 = std::max(a0, 0);
      const int y1 = std::min(a1 + 1, f.res);
      H &h = held[size_t(j)];
      t_EdgeLog &log = logs[size_t(j)];
      log.adds.clear();
      open[size_t(j)] = 0;
      if (y0 < y1) {
        source.resolveRows(unsigned(y0), unsigned(y1), h);
        open[size_t(j)] = closeOpenColumns(h, std::max(a0, 0), std::min(a1, f.res));
      }
      for (int a = a0; a < a1; ++a) {
        LibOrn::System::WorkBound::check();
        collectRowEdges(h, f, plan, nullptr, a, log);
      }
    });
    for (int j = 0; j < n; ++j) {
      logs[size_t(j)].replayInto(edges);
      total += open[size_t(j)];
    }
  }
  return total;
}

} // namespace DexelWalk
