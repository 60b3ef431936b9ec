#include "libdlp/ImageSlicer/PixelErosion.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ResinLayers {

namespace {

// The box of the rings: pixels x0 .. x1 - 1 by y0 .. y1 - 1.
struct t_Box
{
  ClipperLib::cInt x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty = true;
};

t_Box boxOf(const ClipperLib::Paths &rings)
{
  t_Box b;
  for (const ClipperLib::Path &ring : rings) {
    for (const ClipperLib::IntPoint &p : ring) {
      if (b.empty) {
        b.x0 = b.x1 = p.X;
        b.y0 = b.y1 = p.Y;
        b.empty = false;
      }
      b.x0 = std::min(b.x0, p.X);
      b.y0 = std::min(b.y0, p.Y);
      b.x1 = std::max(b.x1, p.X);
      b.y1 = std::max(b.y1, p.Y);
    }
  }
  return b;
}

// The pixels of a box with a margin of one pixel on every side, which lies
// outside the region: pixel (x, y) of the layer is (x - x0 + 1, y - y0 + 1)
// here, row after row.  A point (gx, gy) of the grid is the lower left
// corner of pixel (gx, gy).
struct t_Grid
{
  ClipperLib::cInt x0, y0;
  int width, height;
  size_t at(int gx, int gy) const { return size_t(gy) * size_t(width) + size_t(gx); }
  ClipperLib::IntPoint point(int gx, int gy) const
  {
    return ClipperLib::IntPoint(x0 + gx - 1, y0 + gy - 1, 0);
  }
};

// Winding numbers of the pixels' centres: a ray from a centre towards -x
// crosses the vertical edges at or left of its pixel, each downward one
// adding 1 (the left side of a counter-clockwise ring) and each upward one
// taking 1.  Each row's crossings, sorted, give its runs inside: `inside`
// gets 1 per pixel inside the region, 0 outside.
void windings(const ClipperLib::Paths &rings, const t_Grid &g, std::vector<uint8_t> &inside)
{
  struct t_Crossing
  {
    int gx, step;
    bool operator<(const t_Crossing &o) const { return gx < o.gx; }
  };
  // The crossings of all rows, row after row: first counted, then placed.
  std::vector<size_t> first(size_t(g.height) + 1, 0);
  auto eachVertical = [&rings](const auto &f) {
    for (const ClipperLib::Path &ring : rings) {
      for (size_t i = 0; i < ring.size(); ++i) {
        const ClipperLib::IntPoint &a = ring[i], &b = ring[i + 1 == ring.size() ? 0 : i + 1];
        if (a.X != b.X && a.Y != b.Y) {
          throw LibOrn::Errors::Fatal(
              "[ImageSlicer] a wall eroded on the pixels: the edge (%lld, %lld) - (%lld, "
              "%lld) does not run along the pixels' edges",
              (long long)a.X, (long long)a.Y, (long long)b.X, (long long)b.Y);
        }
        if (a.X == b.X && a.Y != b.Y) {
          f(a, b);
        }
      }
    }
  };
  eachVertical([&](const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b) {
    for (ClipperLib::cInt y = std::min(a.Y, b.Y); y < std::max(a.Y, b.Y); ++y) {
      ++first[size_t(y - g.y0) + 2];
    }
  });
  for (size_t r = 1; r < first.size(); ++r) {
    first[r] += first[r - 1];
  }
  std::vector<t_Crossing> crossings(first.back());
  std::vector<size_t> next(first.begin(), first.end() - 1);
  eachVertical([&](const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b) {
    const t_Crossing c{int(a.X - g.x0) + 1, b.Y > a.Y ? -1 : 1};
    for (ClipperLib::cInt y = std::min(a.Y, b.Y); y < std::max(a.Y, b.Y); ++y) {
      crossings[next[size_t(y - g.y0) + 1]++] = c;
    }
  });
  inside.assign(size_t(g.width) * size_t(g.height), 0);
  for (int gy = 0; gy < g.height; ++gy) {
    const auto begin = crossings.begin() + std::ptrdiff_t(first[size_t(gy)]),
               end = crossings.begin() + std::ptrdiff_t(first[size_t(gy) + 1]);
    std::sort(begin, end);
    int winding = 0, from = 0;
    for (auto c = begin; c != end; ++c) {
      if (winding != 0) {
        std::fill(inside.begin() + std::ptrdiff_t(g.at(from, gy)),
                  inside.begin() + std::ptrdiff_t(g.at(c->gx, gy)), uint8_t(1));
      }
      winding += c->step;
      from = c->gx;
    }
  }
}

// Per pixel inside, the rows from it to the nearest pixel outside in its
// column (1 next to one); 0 outside.  Rows fit 16 bits: a grid is at most
// 2^15 + 2 pixels high.
void columnDistances(const t_Grid &g, const std::vector<uint8_t> &inside, std::vector<uint16_t> &rows)
{
  rows.assign(inside.size(), 0);
  for (int gy = 1; gy < g.height; ++gy) {
    for (int gx = 0; gx < g.width; ++gx) {
      const size_t i = g.at(gx, gy);
      rows[i] = inside[i] ? uint16_t(rows[i - size_t(g.width)] + 1) : uint16_t(0);
    }
  }
  for (int gy = g.height - 2; gy >= 0; --gy) {
    for (int gx = 0; gx < g.width; ++gx) {
      const size_t i = g.at(gx, gy);
      rows[i] = std::min(rows[i], uint16_t(rows[i + size_t(g.width)] + 1));
    }
  }
}

// The first and last pixel kept in a row of the grid (none: width, -1).
typedef std::pair<int, int> t_Span;

// Keeps, in `keep` (1 or 0 per pixel), the pixels inside whose centres lie
// at least w from every pixel square outside, and in `spans` the pixels
// kept of each row.  Four times the square of the distance from the centre
// of pixel x to a square outside k columns and j rows away is
// (2|k| - 1)^2 + (2|j| - 1)^2, a term being 0 for k or j = 0; the nearest
// square outside in a column x' lies rows[x'] rows away, so that per row
//   D(x) = min(G(x), min over x' != x of (2|x - x'| - 1)^2 + G(x')),
//   G(x') = (2 rows[x'] - 1)^2 (0 outside),
// and pixel x stays when D(x) >= T = 4w^2: G(x) >= T, rows[x] at least
// `fewest`, and no column x' rules it out.  Set between columns k and
// k + 1 with S the lesser of G(k) and G(k + 1), the term (2x - 2k - 1)^2 + S
// is the exact one of column k for x > k and of column k + 1 for x < k + 1,
// and more than exact elsewhere: the pixels it rules out, |2x - 2k - 1| <=
// a(S), a(S) the largest odd a with a^2 < T - S, are those the two columns
// rule out (but for x' = x, whose G(x) >= T rules nothing out).  Only rows
// below `fewest` give an S below T, so a(S) is looked up by rows.
void keepFarPixels(const t_Grid &g, const std::vector<uint16_t> &rows, double w, std::vector<uint8_t> &keep,
                   std::vector<t_Span> &spans)
{
  const double T = 4.0 * w * w;
  auto G = [](int32_t r) { return r == 0 ? 0.0 : double(2 * int64_t(r) - 1) * double(2 * int64_t(r) - 1); };
  // The fewest rows to the outside that keep a pixel: G(rows) >= T, a
  // pixel more than the grid is high when none can stay.
  const int32_t most = g.height + 1;
  int32_t fewest = int32_t(std::min(double(most), std::max(1.0, std::ceil(w + 0.5))));
  while (fewest > 1 && G(fewest - 1) >= T) {
    --fewest;
  }
  while (fewest < most && G(fewest) < T) {
    ++fewest;
  }
  // reach[r]: a column r rows from the outside, between k and k + 1, rules
  // out the pixels from k - reach[r] to k + 1 + reach[r] (a(S) = 2 reach + 1;
  // -1: none).
  std::vector<int> reach(size_t(fewest), -1);
  for (int32_t r = 0; r < fewest; ++r) {
    const double m = T - G(r);
    double a = std::floor(std::sqrt(m));
    while (a > 0.0 && a * a >= m) {
      a -= 1.0;
    }
    while ((a + 1.0) * (a + 1.0) < m) {
      a += 1.0;
    }
    if (std::fmod(a, 2.0) == 0.0) {
      a -= 1.0;
    }
    reach[size_t(r)] = a < 1.0 ? -1 : int(std::min(double(g.width), (a - 1.0) / 2.0));
  }
  const int farthest = reach.empty() ? -1 : reach[0];
  std::vector<int32_t> cover(size_t(g.width) + 1, 0);
  spans.assign(size_t(g.height), t_Span(g.width, -1));
  for (int gy = 0; gy < g.height; ++gy) {
    const size_t row = g.at(0, gy);
    int first = -1, last = -1;
    for (int gx = 0; gx < g.width; ++gx) {
      const bool far = rows[row + size_t(gx)] >= fewest;
      keep[row + size_t(gx)] = far ? 1 : 0;
      if (far) {
        first = first < 0 ? gx : first;
        last = gx;
      }
    }
    if (first < 0) {
      continue;
    }
    // Each column near enough rules out a run of pixels: +1 where the run
    // starts, -1 past its end.
    const int k0 = std::max(0, first - 1 - farthest), k1 = std::min(g.width - 2, last + farthest);
    for (int k = k0; k <= k1; ++k) {
      const int32_t r = std::min(rows[row + size_t(k)], rows[row + size_t(k) + 1]);
      if (r >= fewest || reach[size_t(r)] < 0) {
        continue;
      }
      const int lo = std::max(first, k - reach[size_t(r)]), hi = std::min(last, k + 1 + reach[size_t(r)]);
      if (lo <= hi) {
        ++cover[size_t(lo)];
        --cover[size_t(hi) + 1];
      }
    }
    int32_t over = 0, kept0 = g.width, kept1 = -1;
    for (int gx = first; gx <= last; ++gx) {
      over += cover[size_t(gx)];
      cover[size_t(gx)] = 0;
      uint8_t &k = keep[row + size_t(gx)];
      k = over > 0 ? 0 : k;
      if (k) {
        kept0 = std::min(kept0, gx);
        kept1 = gx;
      }
    }
    cover[size_t(last) + 1] = 0;
    spans[size_t(gy)] = t_Span(kept0, kept1);
  }
}

// The rings around the pixels kept (bit 0 of `mark`), each edge with the
// pixels kept on its left; bit 1 of a pixel marks its lower edge traced.
// At a corner where two pixels kept touch diagonally the walk turns left,
// round the pixel it came along: such pixels fall in separate rings.
void traceRings(const t_Grid &g, const std::vector<t_Span> &spans, std::vector<uint8_t> &mark,
                ClipperLib::Paths &out)
{
  enum
  {
    e_East,
    e_North,
    e_West,
    e_South
  };
  static const int s_DX[4] = {1, 0, -1, 0}, s_DY[4] = {0, 1, 0, -1};
  auto kept = [&](int gx, int gy) { return (mark[g.at(gx, gy)] & 1) != 0; };
  for (int gy = 1; gy < g.height; ++gy) {
    // The edges under row gy lie where it or the row below keeps pixels.
    const t_Span &a = spans[size_t(gy) - 1], &b = spans[size_t(gy)];
    const int first = std::min(a.first, b.first), last = std::max(a.second, b.second);
    for (int gx = first; gx <= last; ++gx) {
      const uint8_t here = mark[g.at(gx, gy)], below = mark[g.at(gx, gy - 1)];
      if ((here & 2) != 0 || (here & 1) == (below & 1)) {
        continue;
      }
      // Eastwards under a pixel kept, westwards over one.
      const int sx = (here & 1) != 0 ? gx : gx + 1, sy = gy, sd = (here & 1) != 0 ? e_East : e_West;
      ClipperLib::Path ring;
      int x = sx, y = sy, d = sd;
      do {
        if (d == e_East) {
          mark[g.at(x, y)] |= 2;
        } else if (d == e_West) {
          mark[g.at(x - 1, y)] |= 2;
        }
        x += s_DX[d];
        y += s_DY[d];
        const bool ne = kept(x, y), nw = kept(x - 1, y), sw = kept(x - 1, y - 1), se = kept(x, y - 1);
        bool aheadLeft = false, aheadRight = false;
        switch (d) {
        case e_East:
          aheadLeft = ne;
          aheadRight = se;
          break;
        case e_North:
          aheadLeft = nw;
          aheadRight = ne;
          break;
        case e_West:
          aheadLeft = sw;
          aheadRight = nw;
          break;
        default:
          aheadLeft = se;
          aheadRight = sw;
          break;
        }
        // Directions run counter-clockwise: a left turn is the next one.
        const int next = !aheadLeft ? (d + 1) % 4 : (aheadRight ? (d + 3) % 4 : d);
        if (next != d) {
          ring.push_back(g.point(x, y));
        }
        d = next;
      } while (x != sx || y != sy || d != sd);
      out.push_back(std::move(ring));
    }
  }
}

} // namespace

bool alongPixelEdges(const ClipperLib::Paths &rings)
{
  for (const ClipperLib::Path &p : rings) {
    for (size_t i = 0; i < p.size(); ++i) {
      const ClipperLib::IntPoint &a = p[i], &b = p[i + 1 == p.size() ? 0 : i + 1];
      if (a.X != b.X && a.Y != b.Y) {
        return false;
      }
    }
  }
  return true;
}

uint64_t boxPixels(const ClipperLib::Paths &rings)
{
  const t_Box b = boxOf(rings);
  return b.empty ? 0 : uint64_t(b.x1 - b.x0) * uint64_t(b.y1 - b.y0);
}

ClipperLib::Paths erodedPixels(const ClipperLib::Paths &rings, double w)
{
  const t_Box b = boxOf(rings);
  ClipperLib::Paths out;
  if (b.empty || b.x1 == b.x0 || b.y1 == b.y0) {
    return out;
  }
  // Within 2^15 pixels a side a grid's rows to the outside fit 16 bits,
  // and its index and the squares of its doubled coordinates stay exact.
  const ClipperLib::cInt c_Side = ClipperLib::cInt(1) << 15;
  if (b.x1 - b.x0 > c_Side || b.y1 - b.y0 > c_Side) {
    throw LibOrn::Errors::Fatal(
        "[ImageSlicer] a wall eroded on the pixels: a region of %lld x %lld pixels is "
        "wider than %lld",
        (long long)(b.x1 - b.x0), (long long)(b.y1 - b.y0), (long long)c_Side);
  }
  const t_Grid g{b.x0, b.y0, int(b.x1 - b.x0) + 2, int(b.y1 - b.y0) + 2};
  std::vector<uint8_t> mark;
  std::vector<uint16_t> rows;
  std::vector<t_Span> spans;
  windings(rings, g, mark);
  columnDistances(g, mark, rows);
  keepFarPixels(g, rows, std::max(0.0, w), mark, spans);
  traceRings(g, spans, mark, out);
  return out;
}

} // namespace ResinLayers
