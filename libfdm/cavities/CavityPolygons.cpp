/*
 * Works on Clipper paths at three levels: wrapping point arithmetic, booleans with positive fill,
 * and brush convolutions whose raw outlines may cross themselves until a Clipper union cleans them
 * up. The loop functions hold a position as a segment index plus an offset and rely on a lengths
 * array with one entry per segment of the same loop. extendSegs combines lengthBetween, advance
 * and rewind to grow or merge intervals in place. Results go to the caller's arguments or return
 * values, and nothing is kept between calls.
 */
#include "libfdm/cavities/CavityPolygons.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace CavityPolygons {

using ClipperLib::Clipper;
using ClipperLib::PolyTree;

IntPoint addPoints(const IntPoint &a, const IntPoint &b)
{
  // The sums are taken on unsigned values because signed overflow is undefined in C++, while
  // unsigned arithmetic wraps.
  return IntPoint((long long)(uint64_t(a.X) + uint64_t(b.X)), (long long)(uint64_t(a.Y) + uint64_t(b.Y)), 0);
}

IntPoint subPoints(const IntPoint &a, const IntPoint &b)
{
  return IntPoint((long long)(uint64_t(a.X) - uint64_t(b.X)), (long long)(uint64_t(a.Y) - uint64_t(b.Y)), 0);
}

long long det(const IntPoint &a, const IntPoint &b)
{
  return ClipperLib::cross(a, b);
}

IntPoint lerp(const IntPoint &a, const IntPoint &b, double t)
{
  return IntPoint((long long)std::round((1.0 - t) * double(a.X) + t * double(b.X)),
                  (long long)std::round((1.0 - t) * double(a.Y) + t * double(b.Y)), 0);
}

double cautiousDistance(const IntPoint &a, const IntPoint &b)
{
  const int32_t dx = int32_t(std::llabs(a.X - b.X));
  const int32_t dy = int32_t(std::llabs(a.Y - b.Y));
  const double M = std::max(dx, dy), m = std::min(dx, dy);
  // Equal points leave here, before the division by M. Otherwise the larger difference is factored
  // out, so no large integer is squared: differences of 3 and 4 give q = 0.75 and 4 * 1.25 = 5.
  if (M <= 0.0) {
    return 0.0;
  }
  const double q = m / M;
  return M * std::sqrt(1.0 + q * q);
}

PointAppender::~PointAppender()
{
  // The size test comes first, so with a minimum of 1 a path whose points all coincide keeps one
  // point instead of becoming empty.
  while (m_Target.size() > m_MinSize && samePoint(m_Target.back(), m_Target.front())) {
    m_Target.pop_back();
  }
}

void PointAppender::operator()(const IntPoint &p)
{
  if (m_Target.empty() || !samePoint(m_Target.back(), p)) {
    m_Target.push_back(p);
  }
}

void PointAppender::removeLast()
{
  if (!m_Target.empty()) {
    m_Target.pop_back();
  }
}

// ---- Booleans ----------------------------------------------------------------

namespace {

template <typename Out> void runClipper(const Paths &A, const Paths &B, ClipperLib::ClipType op, Out &out)
{
  // Positive fill keeps regions with a winding number above zero, so orientation matters: a
  // counter-clockwise outline adds area, and a clockwise one inside it cuts a hole.
  Clipper c;
  c.AddPaths(A, ClipperLib::ptSubject, true);
  c.AddPaths(B, ClipperLib::ptClip, true);
  c.Execute(op, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

} // namespace

void differencePaths(const Paths &A, const Paths &B, Paths &out)
{
  runClipper(A, B, ClipperLib::ctDifference, out);
}
void unionPaths(const Paths &A, const Paths &B, Paths &out)
{
  runClipper(A, B, ClipperLib::ctUnion, out);
}
void intersectPaths(const Paths &A, const Paths &B, Paths &out)
{
  runClipper(A, B, ClipperLib::ctIntersection, out);
}
void intersectPaths(const Paths &A, const Paths &B, PolyTree &out)
{
  runClipper(A, B, ClipperLib::ctIntersection, out);
}

void intersectClosedAndOpenPaths(const Paths &A, const Paths &B, PolyTree &out)
{
  // Clipper accepts open paths only as subjects and returns them only through a PolyTree. That is
  // why B is the subject here and A the clip, the reverse of the other wrappers.
  Clipper c;
  c.AddPaths(B, ClipperLib::ptSubject, false);
  c.AddPaths(A, ClipperLib::ptClip, true);
  c.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

void intersectAndDifferencePaths(const Paths &A, const Paths &B, Paths &inter, Paths &diff)
{
  Clipper c;
  c.AddPaths(A, ClipperLib::ptSubject, true);
  c.AddPaths(B, ClipperLib::ptClip, true);
  // The loaded edges stay in the Clipper object after Execute, so both operations run on one load
  // of A and B.
  c.Execute(ClipperLib::ctIntersection, inter, ClipperLib::pftPositive, ClipperLib::pftPositive);
  c.Execute(ClipperLib::ctDifference, diff, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

// ---- Convolution ------------------------------------------------------------------

namespace {

// Extent of brush vertex b along the right-hand normal of direction e.
long long extent(const IntPoint &e, const IntPoint &b)
{
  // This is the dot product of b with (e.Y, -e.X). For e = (1, 0) it equals -b.Y, so the lowest
  // brush vertex reaches furthest; on a counter-clockwise path the right-hand side is the outside.
  return (long long)(uint64_t(e.Y) * uint64_t(b.X) - uint64_t(e.X) * uint64_t(b.Y));
}

void emit(Path &out, const IntPoint &p)
{
  if (out.empty() || !samePoint(out.back(), p)) {
    out.push_back(p);
  }
}

} // namespace

void blowPath(const Path &brush, const Path &path, Path &out)
{
  out.clear();
  if (brush.empty() || path.empty()) {
    return;
  }
  const size_t n = path.size(), nb = brush.size();
  const auto next = [n, &path](size_t i) {
    // The next vertex (cyclically) whose point differs from vertex i.
    size_t k = (i + 1) % n;
    while (k != i && samePoint(path[k], path[i])) {
      k = (k + 1) % n;
    }
    return k;
  };
  const auto prevB = [nb](size_t k) { return (k + nb - 1) % nb; };
  const auto nextB = [nb](size_t k) { return (k + 1) % nb; };
  // The walk must begin where a run of equal points begins, because next() lands only on such
  // starts. Vertex 0 may lie inside a run that wraps around the end, and the walk would then never
  // come back to it.
  size_t c = 1;
  while (c < n && samePoint(path[c], path[0])) {
    ++c;
  }
  // The path is a single repeated point, so the result is the brush moved to that point.
  if (c >= n) {
    for (const IntPoint &b : brush) {
      emit(out, addPoints(path[0], b));
    }
  } else {
    const size_t v = next(c);
    IntPoint ein = subPoints(path[v], path[c]);
    size_t j = 0;
    // A full search finds the support vertex for the first edge; later turns only step from it to
    // neighbouring brush vertices, which is enough because the brush is convex.
    for (size_t k = 1; k < nb; ++k) {
      if (extent(ein, brush[k]) > extent(ein, brush[j])) {
        j = k;
      }
    }
    // Among vertices of equal extent the last one in brush order is taken, so that a following
    // left turn moves on from the far end of a parallel brush edge. The guard ends the loop when
    // the whole brush ties.
    for (size_t guard = 0; guard < nb && extent(ein, brush[nextB(j)]) == extent(ein, brush[j]); ++guard) {
      j = nextB(j);
    }
    size_t V = v;
    for (size_t steps = 0; steps <= n; ++steps) {
      const size_t W = next(V);
      const IntPoint eout = subPoints(path[W], path[V]);
      const long long cr = ClipperLib::cross(ein, eout);
      const long long dp = ClipperLib::dot(ein, eout);
      if (cr == 0 && dp >= 0) {
        // Straight on: the support stays.
      } else if (cr < 0) {
        // At a right turn the support moves backwards through the brush. The path vertex itself is
        // put between the two offset points, which makes a small loop that the later union
        // resolves.
        emit(out, addPoints(path[V], brush[j]));
        size_t k = j;
        for (size_t g = 0; g < nb && extent(eout, brush[prevB(k)]) > extent(eout, brush[k]); ++g) {
          k = prevB(k);
        }
        // q goes back to the first vertex of a tie, where the offset of the outgoing edge begins,
        // while j keeps k, the tied vertex reached first.
        size_t q = k;
        for (size_t g = 0; g < nb && extent(eout, brush[prevB(q)]) == extent(eout, brush[k]); ++g) {
          q = prevB(q);
        }
        emit(out, path[V]);
        emit(out, addPoints(path[V], brush[q]));
        j = k;
      } else {
        // A left turn, or a full reversal with cr = 0 and dp < 0, sweeps forward and emits every
        // brush vertex passed. With the brush (1,0), (0,1), (-1,0), (0,-1), a path corner at
        // (10,10) turning from up to left gives (11,10) and (10,11).
        emit(out, addPoints(path[V], brush[j]));
        for (size_t g = 0; g < nb && extent(eout, brush[nextB(j)]) > extent(eout, brush[j]); ++g) {
          j = nextB(j);
          emit(out, addPoints(path[V], brush[j]));
        }
        for (size_t g = 0; g < nb && extent(eout, brush[nextB(j)]) == extent(eout, brush[j]); ++g) {
          j = nextB(j);
        }
      }
      ein = eout;
      // The walk started one vertex after c, so c is the last corner to be handled, and its
      // outgoing edge is the one that set the first ein.
      if (V == c) {
        break;
      }
      V = W;
    }
  }
  while (!out.empty() && samePoint(out.back(), out.front())) {
    out.pop_back();
  }
}

namespace {

template <typename Out> void uniteBlown(const Paths &blown, Out &out)
{
  Clipper c;
  c.AddPaths(blown, ClipperLib::ptSubject, true);
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

Paths blowAll(const Path &brush, const Paths &paths, bool reversed)
{
  Paths blown;
  blown.reserve(paths.size());
  Path in, out;
  for (const Path &p : paths) {
    if (p.empty()) {
      continue;
    }
    in = p;
    // Reversing the path puts its inner side on the right, so the same convolution offsets
    // inwards. The result is turned back so that outlines and holes regain the winding that the
    // positive fill expects.
    if (reversed) {
      std::reverse(in.begin(), in.end());
    }
    blowPath(brush, in, out);
    if (reversed) {
      std::reverse(out.begin(), out.end());
    }
    blown.push_back(out);
  }
  return blown;
}

} // namespace

void dilatePaths(const Path &brush, const Paths &paths, Paths &out)
{
  out.clear();
  uniteBlown(blowAll(brush, paths, false), out);
}

void dilatePaths(const Path &brush, const Paths &paths, PolyTree &out)
{
  uniteBlown(blowAll(brush, paths, false), out);
}

void erodePaths(const Path &brush, const Paths &paths, Paths &out)
{
  out.clear();
  uniteBlown(blowAll(brush, paths, true), out);
}

void erodePaths(const Path &brush, const Paths &paths, PolyTree &out)
{
  uniteBlown(blowAll(brush, paths, true), out);
}

// ---- Paths and loops ----------------------------------------------------------------

void extendOpenPath(Path &path, double d)
{
  const size_t n = path.size();
  if (n < 2) {
    return;
  }
  // Moves one end away from its reference point by d, truncating each component towards zero. L
  // must not be zero, which the searches for a differing vertex below ensure; a path of equal
  // points is therefore left as it is.
  const auto push = [d](IntPoint &end, const IntPoint &toward) {
    const IntPoint delta = subPoints(toward, end);
    const double L = std::sqrt(double(delta.X * delta.X + delta.Y * delta.Y));
    end = IntPoint(end.X - (long long)(d / L * double(delta.X)), end.Y - (long long)(d / L * double(delta.Y)),
                   0);
  };
  size_t i = 1;
  while (i < n && samePoint(path[i], path[0])) {
    ++i;
  }
  if (i < n) {
    push(path[0], path[i]);
  }
  size_t j = n - 1;
  while (j > 0 && samePoint(path[j - 1], path[n - 1])) {
    --j;
  }
  if (j > 0) {
    push(path[n - 1], path[j - 1]);
  }
}

double lengthBetween(const Path &loop, const PointOnPath &a, const PointOnPath &b,
                     const std::vector<double> &lengths)
{
  // With segments of length 10, going from offset 8 on segment 0 to offset 3 on segment 2 gives -8
  // + 10 + 10 + 3 = 15. Two positions on one segment give the plain difference of offsets, which
  // is negative when b lies behind a.
  const size_t n = loop.size();
  double sum = -a.offset;
  for (size_t k = a.segment; n > 0 && k != b.segment; k = (k + 1) % n) {
    sum += lengths[k];
  }
  return sum + b.offset;
}

namespace {

bool hasLength(const std::vector<double> &lengths)
{
  double total = 0.0;
  for (double l : lengths) {
    total += l;
  }
  return total > 0.0;
}

} // namespace

void advance(const Path &loop, PointOnPath &p, const std::vector<double> &lengths, double x)
{
  const size_t n = loop.size();
  double t = p.offset + x;
  // A loop without any length must leave here, since the subtraction below would never bring t
  // under a segment length.
  if (t < 0.0 || n == 0 || !hasLength(lengths)) {
    return;
  }
  // The test includes equality, so a position exactly on a vertex becomes offset 0 of the next
  // segment. With lengths of 10, offset 8 advanced by 5 becomes offset 3 one segment on.
  while (t >= lengths[p.segment]) {
    t -= lengths[p.segment];
    p.segment = unsigned((p.segment + 1) % n);
  }
  p.offset = t;
}

void rewind(const Path &loop, PointOnPath &p, const std::vector<double> &lengths, double x)
{
  const size_t n = loop.size();
  // r measures back from the end of the current segment. With lengths of 10, offset 3 and x = 5
  // give r = 12, then r = 2 on the previous segment, hence offset 8 there.
  double r = lengths[p.segment] - p.offset + x;
  if (r < 0.0 || n == 0 || !hasLength(lengths)) {
    return;
  }
  // A position that falls exactly on a vertex ends up at the full length of the previous segment,
  // the mirror image of advance.
  while (lengths[p.segment] <= r) {
    r -= lengths[p.segment];
    p.segment = unsigned((p.segment + n - 1) % n);
  }
  p.offset = lengths[p.segment] - r;
}

void extendSegs(const Path &loop, std::vector<SegOnPath> &segs, const std::vector<double> &lengths, double d,
                double e)
{
  const double T = 2.0 * (d + e);
  size_t i = 0;
  while (i < segs.size()) {
    const size_t ni = (i + 1) % segs.size();
    const double gap = lengthBetween(loop, segs[i].end, segs[ni].start, lengths);
    // Growing both sides takes 2 d plus the facing excesses, so this test leaves more than 2 e of
    // the gap free. With d = 100, e = 50 and no excess, a gap of 301 shrinks to 101, while a gap
    // of 300 leads to a merge.
    if (T + segs[i].excessAfter + segs[ni].excessBefore < gap) {
      advance(loop, segs[i].end, lengths, d + segs[i].excessAfter);
      rewind(loop, segs[ni].start, lengths, d + segs[ni].excessBefore);
      ++i;
    } else if (segs.size() == 1) {
      // The only interval faces itself across the gap, so there is nothing to merge with, and the
      // marker replaces its excess.
      segs[i].excessBefore = -1.0;
      ++i;
    } else {
      SegOnPath &cur = segs[i];
      const SegOnPath &nxt = segs[ni];
      cur.path.insert(cur.path.end(), nxt.path.begin(), nxt.path.end());
      // If the neighbour is the first interval, its end was already advanced and the current start
      // already rewound in earlier rounds, so the merged interval needs no further growth.
      cur.end = nxt.end;
      cur.excessAfter = nxt.excessAfter;
      // The merged interval is tested against its new neighbour; after
      // merging the first one into the last, the walk is over.
      segs.erase(segs.begin() + long(ni));
    }
  }
}

void computePathBounds(const Path &path, CLRect &rect)
{
  if (path.empty()) {
    rect = CLRect();
    return;
  }
  rect.left = rect.right = path[0].X;
  rect.top = rect.bottom = path[0].Y;
  for (const IntPoint &p : path) {
    rect.left = std::min(rect.left, p.X);
    rect.right = std::max(rect.right, p.X);
    rect.bottom = std::min(rect.bottom, p.Y);
    rect.top = std::max(rect.top, p.Y);
  }
}

std::pair<int, int> findSuperPath(const IntPoint &point, const Paths &paths, const std::vector<CLRect> &rects)
{
  for (size_t i = 0; i < paths.size() && i < rects.size(); ++i) {
    // The box test spares the vertex scan, so rects[i] must have been computed from the current
    // paths[i]; an outdated box can hide a vertex.
    if (!rects[i].contains(point)) {
      continue;
    }
    for (size_t j = 0; j < paths[i].size(); ++j) {
      if (samePoint(paths[i][j], point)) {
        return {int(i), int(j)};
      }
    }
  }
  return {-1, -1};
}

void makeCirclePath(unsigned r, Path &path, int n)
{
  path.clear();
  for (int k = 0; k < n; ++k) {
    // The first point is not repeated at the end, and n of zero or less leaves the path empty. A
    // radius of 100 with n = 4 gives (100,0), (0,100), (-100,0), (0,-100).
    const double theta = 2.0 * M_PI * double(k) / double(n);
    path.emplace_back((long long)int32_t(std::lround(double(r) * std::cos(theta))),
                      (long long)int32_t(std::lround(double(r) * std::sin(theta))), 0);
  }
}

bool comparePathInt(const Path &path, long long r)
{
  return path.front().X < r;
}

void removeColinearPointsOnOpenPath(Path &path)
{
  size_t i = 1;
  while (i + 1 < path.size()) {
    // A zero determinant also covers repeated points and spikes that turn straight back. After an
    // erase, i stays, so the next vertex is tested against the same predecessor; the two end
    // points are never removed.
    if (det(subPoints(path[i], path[i - 1]), subPoints(path[i], path[i + 1])) == 0) {
      path.erase(path.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void removeColinearPointsOnClosedPath(Path &path)
{
  size_t i = 0;
  while (i < path.size()) {
    const size_t n = path.size();
    const IntPoint &prev = path[(i + n - 1) % n], &next = path[(i + 1) % n];
    // With two points left, prev and next are the same vertex and the determinant is zero, so an
    // outline without area shrinks to an empty path.
    if (det(subPoints(path[i], prev), subPoints(path[i], next)) == 0) {
      path.erase(path.begin() + long(i));
    } else {
      ++i;
    }
  }
}

namespace {

void visitLocalMinima(const ClipperLib::PolyNode &node, bool isRoot, std::vector<LocalMinima> &out)
{
  if (!isRoot && !node.IsHole() && !node.Contour.empty()) {
    LocalMinima lm;
    for (const ClipperLib::PolyNode *h : node.Childs) {
      if (h->ChildCount() > 0) {
        lm.contours.push_back(h->Contour);
      } else {
        lm.islands.push_back(h->Contour);
      }
    }
    // A void without childless holes gives no record, but the walk still goes down into its
    // children, where further voids may lie inside the holes.
    if (!lm.islands.empty()) {
      lm.contours.push_back(node.Contour);
      out.push_back(std::move(lm));
    }
  }
  for (const ClipperLib::PolyNode *c : node.Childs) {
    visitLocalMinima(*c, false, out);
  }
}

} // namespace

void extractCandidateLocalMinima(const PolyTree &tree, std::vector<LocalMinima> &out)
{
  out.clear();
  visitLocalMinima(tree, true, out);
}

// ---- Lengths ------------------------------------------------------------------------

double lengthOfOpenPath(const Path &path, size_t from, size_t to)
{
  double sum = 0.0;
  // from and to are vertex numbers: 1 and 3 add the segments 1-2 and 2-3. A larger to stops at the
  // last vertex.
  for (size_t k = from; k < to && k + 1 < path.size(); ++k) {
    sum += cautiousDistance(path[k], path[k + 1]);
  }
  return sum;
}

double lengthOfOpenPath(const Path &path)
{
  return path.size() < 2 ? 0.0 : lengthOfOpenPath(path, 0, path.size() - 1);
}

double lengthOfClosedPath(const Path &path)
{
  return path.empty() ? 0.0 : lengthOfOpenPath(path) + cautiousDistance(path.back(), path.front());
}

double lengthOfOpenPaths(const Paths &paths)
{
  double sum = 0.0;
  for (const Path &p : paths) {
    sum += lengthOfOpenPath(p);
  }
  return sum;
}

double lengthOfLongestOpenPaths(const Paths &paths)
{
  double best = 0.0;
  for (const Path &p : paths) {
    best = std::max(best, lengthOfOpenPath(p));
  }
  return best;
}

} // namespace CavityPolygons
