#include "libdlp/ImageSlicer/PixelRings.h"

#include <algorithm>
#include <cstdint>

namespace ResinLayers {

namespace {

// x and y moved by 2^31: within 32 bits each when the point is.
uint64_t shifted(ClipperLib::cInt c)
{
  return uint64_t(c) + (uint64_t(1) << 31);
}

uint64_t keyOf(const ClipperLib::IntPoint &p)
{
  return (shifted(p.X) << 32) | (shifted(p.Y) & 0xffffffffu);
}

bool within32Bits(const ClipperLib::IntPoint &p)
{
  return ((shifted(p.X) | shifted(p.Y)) >> 32) == 0;
}

// One step along x or y.
bool unitStep(const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b)
{
  const uint64_t dx = uint64_t(b.X) - uint64_t(a.X) + 1, dy = uint64_t(b.Y) - uint64_t(a.Y) + 1;
  return dx <= 2 && dy <= 2 && (dx == 1) != (dy == 1);
}

// The direction of a unit step as one bit: +x 1, +y 2, -x 4, -y 8 (0: not
// a unit step along x or y).
uint8_t stepBit(const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b)
{
  const ClipperLib::cInt dx = b.X - a.X, dy = b.Y - a.Y;
  if (dy == 0) {
    return dx == 1 ? 1 : (dx == -1 ? 4 : 0);
  }
  if (dx == 0) {
    return dy == 1 ? 2 : (dy == -1 ? 8 : 0);
  }
  return 0;
}

uint8_t backwards(uint8_t bit)
{
  return uint8_t(((bit << 2) | (bit >> 2)) & 15);
}

// The two directions a visit leaves its point by (towards the points
// before and after it) turn: neither straight on nor back.
bool turns(uint8_t visit)
{
  return visit == 3 || visit == 6 || visit == 12 || visit == 9;
}

// The points of the first n of `walk` where it turns, in order.
void corners(const ClipperLib::Path &walk, size_t n, ClipperLib::Path &out)
{
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    const ClipperLib::IntPoint &p = walk[i == 0 ? n - 1 : i - 1], &a = walk[i],
                               &b = walk[i + 1 == n ? 0 : i + 1];
    if ((a.X - p.X) != (b.X - a.X) || (a.Y - p.Y) != (b.Y - a.Y)) {
      out.push_back(a);
    }
  }
}

// The corners of a walk that meets no point twice as the union gives them:
// counter-clockwise, and last the right end of the leftmost of its lowest
// edges, where the union closes it (its sweep goes downwards and merges at
// each local bottom the two parts that meet there, the last at the lowest
// edges).  Whether the walk runs clockwise is told too.
void cornersOfWalk(const ClipperLib::Path &walk, size_t n, ClipperLib::Path &out, bool &clockwise)
{
  corners(walk, n, out);
  // The leftmost of the lowest corners, the left end of its edge.
  const size_t m = out.size();
  size_t left = 0;
  for (size_t i = 1; i < m; ++i) {
    const ClipperLib::IntPoint &q = out[i], &l = out[left];
    if (q.Y < l.Y || (q.Y == l.Y && q.X < l.X)) {
      left = i;
    }
  }
  clockwise = !ClipperLib::Orientation(out);
  // Its right end follows it counter-clockwise, and comes before it
  // clockwise.
  const size_t right = clockwise ? (left + m - 1) % m : (left + 1) % m;
  if (clockwise) {
    std::rotate(out.begin(), out.begin() + std::ptrdiff_t(right), out.end());
    std::reverse(out.begin(), out.end());
  } else {
    std::rotate(out.begin(), out.begin() + std::ptrdiff_t((right + 1) % m), out.end());
  }
}

} // namespace

PixelRings::e_Walk PixelRings::simplify(const ClipperLib::Path &walk, ClipperLib::Paths &out)
{
  out.clear();
  size_t n = walk.size();
  if (n > 1 && walk.front() == walk.back()) {
    --n;
  }
  // A closed walk of unit steps has an even number of them, and at least
  // four when it walks no segment twice.
  if (n < 4 || n % 2 != 0) {
    return e_Walk::e_NotAPixelWalk;
  }
  m_Keys.clear();
  m_Keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const ClipperLib::IntPoint &a = walk[i];
    if (!unitStep(a, walk[i + 1 == n ? 0 : i + 1])) {
      return e_Walk::e_NotAPixelWalk;
    }
    m_Keys.push_back(keyOf(a));
  }
  std::sort(m_Keys.begin(), m_Keys.end());
  m_Twice.clear();
  for (size_t i = 1; i < n; ++i) {
    if (m_Keys[i] == m_Keys[i - 1]) {
      if (!m_Twice.empty() && m_Twice.back() == m_Keys[i]) {
        return e_Walk::e_NotAPixelWalk; // a point met three times or more
      }
      m_Twice.push_back(m_Keys[i]);
    }
  }
  if (m_Twice.empty()) {
    bool clockwise = false;
    cornersOfWalk(walk, n, m_Corners, clockwise);
    out.emplace_back(m_Corners);
    return clockwise ? e_Walk::e_Hole : e_Walk::e_Outline;
  }
  // Where the walk comes back to a point, both visits turn there and
  // between them leave it by all four directions: regions that touch at
  // a corner, not a crossing, a segment walked twice or a walk back.
  m_Visits.assign(m_Twice.size(), 0);
  for (size_t i = 0; i < n; ++i) {
    const auto at = std::lower_bound(m_Twice.begin(), m_Twice.end(), keyOf(walk[i]));
    if (at == m_Twice.end() || *at != keyOf(walk[i])) {
      continue;
    }
    const uint8_t visit = uint8_t(stepBit(walk[i], walk[i + 1 == n ? 0 : i + 1]) |
                                  backwards(stepBit(walk[i == 0 ? n - 1 : i - 1], walk[i])));
    uint8_t &seen = m_Visits[size_t(at - m_Twice.begin())];
    if (!turns(visit) || (seen & visit) != 0) {
      return e_Walk::e_NotAPixelWalk;
    }
    seen = uint8_t(seen | visit);
  }
  // The union drops the points between the corners as it reads a path:
  // from the first corner on, it sweeps the corners alike.  Its points are
  // told apart by their keys, exact within 32 bits (beyond, two points may
  // share a key and be taken for one met twice above).
  corners(walk, n, m_Corners);
  if (!std::all_of(m_Corners.begin(), m_Corners.end(), within32Bits) || !unionOfWalk(m_Corners, out)) {
    out.clear();
    return e_Walk::e_NotAPixelWalk;
  }
  return ClipperLib::Orientation(walk) ? e_Walk::e_Outline : e_Walk::e_Hole;
}

// On such a walk the strictly-simple union sweeps as the plain one does:
// its two additions (points where a local top touches a horizontal edge
// within, and joins where two edges of the sweep meet at one point) need
// an edge passed through at a point of another, or edges overlapping, and
// no point of its rings lies straight between its neighbours for its
// clean-up to keep.  What differs is its last pass, which parts each ring
// where it meets a point twice.  It takes the rings in turn (those it parts
// off join the end of the list) and each ring's points from its first: the
// first later point of the ring at the same place parts the ring.  The
// point and those after it up to that later point stay, from the point;
// the rest becomes a ring of its own, from the later point.  No point
// matches one before it still in its ring, and a ring parted off took the
// points before the parting one along, all compared with the whole ring
// already: what is left to compare is the run from the later point to the
// end of what was left, a run of the union's ring.  So each point is
// compared only with its twin (a point is met at most twice), by their
// places in that ring.
bool PixelRings::unionOfWalk(const ClipperLib::Path &corners, ClipperLib::Paths &out)
{
  m_Rings.clear();
  {
    ClipperLib::Clipper c;
    c.AddPath(corners, ClipperLib::ptSubject, true);
    c.Execute(ClipperLib::ctUnion, m_Rings, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  }
  // The union gives each ring from the point before its first one,
  // backwards: its first point is the last given.
  m_Points.clear();
  m_Next.clear();
  m_Prev.clear();
  m_Position.clear();
  m_RingOf.clear();
  struct t_Part
  {
    int first;    // its first point
    int ring;     // the union's ring it was parted from
    int from, to; // the positions in that ring of the points not compared yet
  };
  std::vector<t_Part> parts;
  for (size_t r = 0; r < m_Rings.size(); ++r) {
    const ClipperLib::Path &ring = m_Rings[r];
    const int m = int(ring.size()), base = int(m_Points.size());
    for (int p = 0; p < m; ++p) {
      m_Points.push_back(ring[size_t(m - 1 - p)]);
      m_Next.push_back(base + (p + 1) % m);
      m_Prev.push_back(base + (p + m - 1) % m);
      m_Position.push_back(p);
      m_RingOf.push_back(int(r));
    }
    parts.push_back(t_Part{base, int(r), 0, m});
  }
  const int points = int(m_Points.size());
  m_ByPoint.clear();
  for (int i = 0; i < points; ++i) {
    m_ByPoint.emplace_back(keyOf(m_Points[size_t(i)]), i);
  }
  std::sort(m_ByPoint.begin(), m_ByPoint.end());
  m_Twin.assign(size_t(points), -1);
  bool twins = false;
  for (size_t i = 1; i < m_ByPoint.size(); ++i) {
    if (m_ByPoint[i].first != m_ByPoint[i - 1].first) {
      continue;
    }
    if (i >= 2 && m_ByPoint[i - 2].first == m_ByPoint[i].first) {
      return false;
    }
    m_Twin[size_t(m_ByPoint[i].second)] = m_ByPoint[i - 1].second;
    m_Twin[size_t(m_ByPoint[i - 1].second)] = m_ByPoint[i].second;
    twins = true;
  }
  if (!twins) {
    out.swap(m_Rings);
    return true;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    const int ring = parts[k].ring, base = parts[k].first - parts[k].from;
    int to = parts[k].to;
    for (int p = parts[k].from; p < to; ++p) {
      const int op = base + p, op2 = m_Twin[size_t(op)];
      if (op2 < 0 || m_RingOf[size_t(op2)] != ring || m_Position[size_t(op2)] <= p ||
          m_Position[size_t(op2)] >= to || m_Next[size_t(op2)] == op || m_Prev[size_t(op2)] == op) {
        continue;
      }
      const int op3 = m_Prev[size_t(op)], op4 = m_Prev[size_t(op2)];
      m_Prev[size_t(op)] = op4;
      m_Next[size_t(op4)] = op;
      m_Prev[size_t(op2)] = op3;
      m_Next[size_t(op3)] = op2;
      parts[k].first = op;
      const int q = m_Position[size_t(op2)];
      parts.push_back(t_Part{op2, ring, q, to});
      to = q;
    }
  }
  out.clear();
  for (const t_Part &part : parts) {
    const int last = m_Prev[size_t(part.first)];
    if (last == part.first) {
      continue; // a single point: no polygon
    }
    out.emplace_back();
    int p = last;
    out.back().reserve(m_Rings[size_t(part.ring)].size());
    do {
      out.back().push_back(m_Points[size_t(p)]);
      p = m_Prev[size_t(p)];
    } while (p != last);
  }
  return true;
}

} // namespace ResinLayers
