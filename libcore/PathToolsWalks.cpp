// Walks along closed polylines and splitting of polylines.

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/Geom2D.h"

#include <cmath>

namespace PathTools {

namespace {

inline double walkDistance(const v2i &a, const v2i &b)
{
  // Widened before subtracting, as the difference of two ints can overflow an int.
  const double dx = double(int64_t(b.x) - int64_t(a.x));
  const double dy = double(int64_t(b.y) - int64_t(a.y));
  return std::sqrt(dx * dx + dy * dy);
}

// The vertices from s to n stepping by dir (cyclically), then target;
// returns the length of that way.
double walkToVertex(const t_Polyline &p, int s, int n, int dir, v2i target, t_Polyline &way)
{
  const int size = int(p.size());
  way.clear();
  way.push_back(p[size_t(s)]);
  double len = 0.0;
  for (int i = s; i != n;) {
    // The remainder of a negative number is negative in C++, hence the second one: from vertex 0
    // of 5 with dir -1 it gives -1, then 4.
    const int j = ((i + dir) % size + size) % size;
    len += walkDistance(p[size_t(i)], p[size_t(j)]);
    way.push_back(p[size_t(j)]);
    i = j;
  }
  len += walkDistance(p[size_t(n)], target);
  way.push_back(target);
  return len;
}

} // namespace

// Walks both ways round to the vertex nearest to target and takes the shorter; a tie goes forward.
void pathTravelAlongTo(const t_Polyline &path, int start, v2i target, t_Polyline &result)
{
  const int n = closestPathPoint(path, target);
  orn_assert(start >= 0 && start < (int)path.size());
  t_Polyline forward, backward;
  const double lf = walkToVertex(path, start, n, 1, target, forward);
  const double lb = walkToVertex(path, start, n, -1, target, backward);
  result.swap(lf > lb ? backward : forward);
}

// Neither `from` nor `to` is appended, and the total ends at the last collected vertex: from 0 to
// 3 by 1 collects 1 and 2 and adds two edges. With from equal to to it goes once round the loop.
double lengthForPathAlongCycleFromTo(const ClipperLib::Path &path, int from, int to, int step,
                                     t_Polyline &collected)
{
  const int n = int(path.size());
  orn_assert(from >= 0 && from < n && to >= 0 && to < n);
  double total = 0.0;
  v2i prev = Geom2D::to_v2i(path[size_t(from)]);
  int h = ((from + step) % n + n) % n;
  // A walk longer than the loop never reaches `to` (a step that skips it).
  for (int walked = 0; h != to && walked < n; ++walked) {
    const v2i cur = Geom2D::to_v2i(path[size_t(h)]);
    collected.push_back(cur);
    total += std::sqrt(double(Geom2D::sqLength64(cur - prev)));
    prev = cur;
    h = ((h + step) % n + n) % n;
  }
  return total;
}

void pathSplit(const t_Polyline &path_in, int count, std::vector<t_Polyline> &pieces)
{
  orn_assert(path_in.size() > 0);
  // A count below 1 is taken as 1.
  const size_t n = size_t(std::max(count, 1));
  const double piece = pathLength(path_in, 1.0f) / double(n);
  pieces.clear();
  pieces.emplace_back(1, path_in[0]);
  double run = 0.0;
  for (size_t t = 1; t < path_in.size(); ++t) {
    double px = path_in[t - 1].x, py = path_in[t - 1].y;
    double d = walkDistance(path_in[t - 1], path_in[t]);
    run += d;
    // One edge may hold several cuts. With piece 4 and a first edge of length 10, cuts fall at 4
    // and 8 and a run of 2 carries over. The limit on pieces leaves any rest to the last one.
    while (run > piece && pieces.size() < n) {
      // run - d is the length the current piece already had before this stretch of the edge.
      const double along = piece - (run - d);
      const double f = along / d;
      px += (path_in[t].x - px) * f;
      py += (path_in[t].y - py) * f;
      // Only the cut is rounded; px and py stay exact, so rounding does not add up along an edge.
      // The cut both ends one piece and starts the next.
      const v2i cut(int(std::lround(px)), int(std::lround(py)));
      pieces.back().push_back(cut);
      pieces.emplace_back(1, cut);
      run -= piece;
      d = run;
    }
    pieces.back().push_back(path_in[t]);
  }
}

} // namespace PathTools
