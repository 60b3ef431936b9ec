#include "LibOrn/Geometry/Contour.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Geometry/Distances.h"

#include <cmath>
#include <functional>
#include <queue>
#include <utility>

namespace LibOrn {
namespace Geometry {
namespace Contour {

using LibOrn::Math::Tuple;

namespace {

Tuple<float, 3> lift(const v2i &p)
{
  return Tuple<float, 3>(float(p.x), float(p.y), 0.0f);
}

// Squared distance from p to the segment [a, b], in double precision.
double sqDistToSegment(const v2i &p, const v2i &a, const v2i &b)
{
  const double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
  const double apx = double(p.x) - a.x, apy = double(p.y) - a.y;
  if (a == b) {
    return apx * apx + apy * apy;
  }
  const double t = apx * abx + apy * aby;
  const double len2 = abx * abx + aby * aby;
  if (t <= 0.0) {
    return apx * apx + apy * apy;
  }
  if (t >= len2) {
    const double bpx = double(p.x) - b.x, bpy = double(p.y) - b.y;
    return bpx * bpx + bpy * bpy;
  }
  const double qx = a.x + abx * t / len2 - p.x;
  const double qy = a.y + aby * t / len2 - p.y;
  return qx * qx + qy * qy;
}

// One Douglas-Peucker step of the closed ring on (first, last), indices
// modulo n: recurses on the first part of a split, loops on the second.
void ringStep(const std::vector<v2i> &cnt, std::vector<v2i> &out, int first, int last, double sqEps)
{
  const int n = int(cnt.size());
  for (;;) {
    if (last < first) {
      last += n;
    }
    if (first + 1 >= last) {
      out.push_back(cnt[size_t(first % n)]);
      return;
    }
    const v2i &a = cnt[size_t(first % n)];
    const v2i &b = cnt[size_t(last % n)];
    double best = 0.0;
    int split = -1;
    for (int i = first + 1; i < last; ++i) {
      const double d = sqDistToSegment(cnt[size_t(i % n)], a, b);
      if (d > best) {
        best = d;
        split = i;
      }
    }
    if (!(best > sqEps)) {
      out.push_back(a);
      return;
    }
    ringStep(cnt, out, first % n, split % n, sqEps);
    first = split % n;
    last = last % n;
  }
}

double dist(const v2i &a, const v2i &b)
{
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Weight of point b between its ring neighbours a and c.
double vaWeight(const v2i &a, const v2i &b, const v2i &c, e_Weighting weighting)
{
  const double ab = dist(a, b), bc = dist(b, c), ca = dist(c, a);
  const double s = (ab + bc + ca) * 0.5;
  const double product = s * (s - ab) * (s - bc) * (s - ca);
  const double area = product > 0.0 ? std::sqrt(product) : 0.0;
  if (weighting != e_AreaAngle) {
    return area;
  }
  if (ab == 0.0 || bc == 0.0) {
    // No angle at a point equal to a neighbour; its triangle is flat, so
    // weigh it 0 (removed first) rather than let 0/0 poison the queue.
    return 0.0;
  }
  const double cosAngle =
      ((double(b.x) - a.x) * (double(b.x) - c.x) + (double(b.y) - a.y) * (double(b.y) - c.y)) / (ab * bc);
  return area * (1.0 - 0.7 * cosAngle);
}

} // namespace

int simplify(const std::vector<v2i> &cnt, std::vector<v2i> &out, float eps)
{
  orn_assert(cnt.size() >= 2);
  // Kept points go between the first and the last point appended here, so
  // the result is correct even when `out` already holds other points.
  const int insertAt = int(out.size()) + 1;
  out.push_back(cnt.front());
  out.push_back(cnt.back());
  return simplify(cnt, out, 0, int(cnt.size()) - 1, eps, insertAt);
}

int simplify(const std::vector<v2i> &cnt, std::vector<v2i> &out, int start, int end, float eps, int insertAt)
{
  orn_assert(start >= 0);
  orn_assert(end >= 0);
  orn_assert(insertAt >= 0 && insertAt <= int(out.size()));
  int inserted = 0;
  for (;;) {
    // clang-format off
    orn_assert(start< (int)cnt.size());
    // clang-format on
    // clang-format off
    orn_assert(end<(int)cnt.size());
    // clang-format on
    if (start + 1 >= end) {
      return inserted;
    }
    const v2i &a = cnt[size_t(start)];
    const v2i &b = cnt[size_t(end)];
    int split = -1;
    if (a == b) {
      // A closed polyline (first point repeated at the end) has no chord:
      // split it in the middle.
      split = (start + end) / 2;
    } else {
      const Tuple<float, 3> fa = lift(a), fb = lift(b);
      float best = 0.0f;
      for (int i = start + 1; i < end; ++i) {
        const float d = Distances::Point_Segment(lift(cnt[size_t(i)]), fa, fb);
        if (d > eps && d > best) {
          best = d;
          split = i;
        }
      }
      if (split < 0) {
        return inserted;
      }
    }
    const int l = simplify(cnt, out, start, split, eps, insertAt);
    out.insert(out.begin() + (insertAt + l), cnt[size_t(split)]);
    inserted += l + 1;
    insertAt += l + 1;
    start = split;
  }
}

void simplifyDP(const std::vector<v2i> &cnt, std::vector<v2i> &out, float eps)
{
  out.clear();
  if (cnt.empty()) {
    return;
  }
  int left = 0, right = 0;
  for (int i = 1; i < int(cnt.size()); ++i) {
    const v2i &p = cnt[size_t(i)];
    const v2i &l = cnt[size_t(left)];
    const v2i &r = cnt[size_t(right)];
    if (p.x < l.x || (p.x == l.x && p.y < l.y)) {
      left = i;
    }
    if (p.x > r.x || (p.x == r.x && p.y > r.y)) {
      right = i;
    }
  }
  const double sqEps = double(eps) * double(eps);
  ringStep(cnt, out, left, right, sqEps);
  ringStep(cnt, out, right, left, sqEps);
}

void simplifyVA(const std::vector<v2i> &cnt, std::vector<v2i> &out, float eps, e_Weighting weighting)
{
  const int n = int(cnt.size());
  // Ring links and current weights; a removed point weighs -1.
  std::vector<int> prev(static_cast<size_t>(n));
  std::vector<int> next(static_cast<size_t>(n));
  std::vector<double> weight(static_cast<size_t>(n));
  typedef std::pair<double, int> t_Entry; // (weight, index): ties by index
  std::priority_queue<t_Entry, std::vector<t_Entry>, std::greater<t_Entry>> queue;
  auto weigh = [&](int i) { weight[i] = vaWeight(cnt[prev[i]], cnt[i], cnt[next[i]], weighting); };
  for (int i = 0; i < n; ++i) {
    prev[i] = (i == 0) ? n - 1 : i - 1;
    next[i] = (i + 1) % n;
  }
  for (int i = 0; i < n; ++i) {
    weigh(i);
    queue.push(t_Entry(weight[i], i));
  }
  const double threshold = double(eps);
  while (!queue.empty()) {
    const t_Entry top = queue.top();
    queue.pop();
    const int i = top.second;
    if (top.first != weight[i]) {
      continue; // stale: the point was removed or re-weighed since
    }
    if (top.first >= threshold || prev[i] == next[i]) {
      break;
    }
    const int p = prev[i];
    const int q = next[i];
    next[p] = q;
    prev[q] = p;
    weight[i] = -1.0;
    weigh(p);
    weigh(q);
    queue.push(t_Entry(weight[p], p));
    queue.push(t_Entry(weight[q], q));
  }
  out.clear();
  for (int i = 0; i < n; ++i) {
    if (!(weight[i] < 0.0)) {
      out.push_back(cnt[i]);
    }
  }
}

} // namespace Contour
} // namespace Geometry
} // namespace LibOrn
