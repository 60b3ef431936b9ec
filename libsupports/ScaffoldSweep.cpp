/*
 * Sweeps a line across the plane of one bridge direction and tries bridges along it at each stop.
 * sweepPlane keeps the stops in a map ordered by x, adds the crossings it discovers on the way,
 * and passes the sorted active segments to sweepLine. That method turns them into points along the
 * line, grows windows over them at the useful heights, and hands windows that beat separate
 * pillars to offer. offer writes to the two records given to the constructor, which must outlive
 * the sweep.
 */
#include "libsupports/ScaffoldSweep.h"

#include <algorithm>
#include <memory>

namespace ScaffoldSearch {

bool CompareSweepLine::operator()(const Segment *a, const Segment *b) const
{
  const float ya = yAt(a), yb = yAt(b);
  if (ya != yb) {
    // Just left of a common point the steeper segment lies lower. Slopes 2 and 1 that meet at
    // height 5 are at 3 and 4 one unit earlier, so the larger slope sorts first.
    return ya < yb;
  }
  // Equal here: the order just left of x.
  const float sa = slope(a), sb = slope(b);
  if (sa != sb) {
    return sa > sb;
  }
  if (a->primitive == nullptr || b->primitive == nullptr) {
    return a->primitive == nullptr && b->primitive != nullptr;
  }
  // The id settles segments that coincide, which keeps the order the same from run to run.
  return a->primitive->m_PrimitiveId < b->primitive->m_PrimitiveId;
}

void Sweeping::sweepPlane(const std::vector<Segment *> &segments)
{
  // Segments that start, end or cross at the same x share one event. References into a map survive
  // insertions, so ev stays valid while test adds later events.
  std::map<float, Event> events;
  for (Segment *s : segments) {
    // This also keeps zero out of the divisor in CompareSweepLine::slope.
    if (!(s->p1.x - s->p0.x > c_Eps)) {
      continue; // parallel to the sweep lines
    }
    Event &start = events[s->p0.x];
    start.starting.push_back(s);
    start.points.insert(s->p0.y);
    events[s->p1.x].ending.push_back(s);
    // A segment that keeps its position along the line gets an extra stop halfway: one from x = 2
    // to x = 6 is also tried at 4.
    if (s->p0.y == s->p1.y) {
      events[(s->p0.x + s->p1.x) * 0.5f].points.insert(s->p0.y);
    }
  }
  std::vector<Segment *> active;
  while (!events.empty()) {
    const auto it = events.begin();
    const float x = it->first;
    Event &ev = it->second;
    const CompareSweepLine cmp(x);
    // Starting segments join before sweepLine and ending ones leave after it, so a segment counts
    // at both of its ends.
    active.insert(active.end(), ev.starting.begin(), ev.starting.end());
    std::sort(active.begin(), active.end(), cmp);
    sweepLine(active, x);
    for (Segment *s : ev.ending) {
      const auto e = std::find(active.begin(), active.end(), s);
      if (e != active.end()) {
        active.erase(e);
      }
    }
    // Segments that meet at the event's points may swap order further on.
    auto test = [&](const Segment *a, const Segment *b) {
      const v2f da = a->p1 - a->p0;
      auto cross = [&](const v2f &p) {
        const v2f v = p - a->p1;
        return std::fabs(da.x * v.y - da.y * v.x);
      };
      // Both ends of b lie on the line through a, so there is no single crossing to find.
      if (cross(b->p0) < c_Eps && cross(b->p1) < c_Eps) {
        return;
      }
      v2f hit;
      // New events must lie clearly ahead of x. Without the margin, rounding could bring the same
      // crossing back again and again.
      if (intersectSegmentXY<2>(a->p0, a->p1, b->p0, b->p1, hit) && hit.x > x + 0.01f) {
        events[hit.x].points.insert(hit.y);
      }
    };
    const size_t n = active.size();
    for (float y : ev.points) {
      const size_t first = size_t(std::partition_point(active.begin(), active.end(),
                                                       [&](const Segment *a) { return cmp.yAt(a) < y; }) -
                                  active.begin());
      if (first == n) {
        continue;
      }
      size_t end = first;
      while (end < n && std::fabs(cmp.yAt(active[end]) - y) <= c_Eps) {
        ++end;
      }
      // Segments through one point reverse their order beyond it. The last of the group becomes
      // the lowest there and faces the neighbour below.
      if (end > first && first > 0) {
        test(active[end - 1], active[first - 1]);
      }
      if (end + 1 < n) {
        test(active[first], active[end + 1]);
      }
    }
    events.erase(it);
  }
}

void Sweeping::offer(const BridgeCandidate &c)
{
  if (c.score < m_Second->score) {
    *m_Second = c;
  }
  if (c.score < m_First->score) {
    *m_First = c;
  }
}

void Sweeping::sweepLine(const std::vector<Segment *> &active, float x)
{
  const CompareSweepLine cmp(x);
  const float t = m_Params->m_BridgeThickness, L = m_Params->m_MaxBridgeLength;
  std::vector<std::unique_ptr<ContribPoint>> store;
  std::vector<ContribPoint *> pts;
  // The tops of the primitives are the heights worth trying, and the set drops duplicates.
  std::set<float> heights;
  for (Segment *g : active) {
    const float y = cmp.yAt(g);
    // Primitives are queried in world coordinates, so the point is rotated back first.
    const v2f q = m_Rotation.toWorld(x, y);
    store.emplace_back(new ContribPoint);
    ContribPoint &c = *store.back();
    c.along = y;
    c.zmin = g->primitive->zmin(q);
    c.zmax = g->primitive->zmax(q);
    c.cost = g->primitive->costXY(q);
    c.primitive = g->primitive;
    c.group = g->group;
    c.obstructing = g->primitive->isObstructing();
    if (c.zmax > t) {
      heights.insert(c.zmax);
    }
    pts.push_back(&c);
  }
  std::sort(pts.begin(), pts.end(), ContribPoint::compare);
  {
    // After this loop group holds an index into pts instead of a group number: groups 7, 3, 7
    // become -1, -1, 0. It has to follow the sort, which fixes the indices.
    std::map<int, int> firstOfGroup;
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto f = firstOfGroup.emplace(pts[i]->group, int(i));
      pts[i]->group = f.second ? -1 : f.first->second;
    }
  }
  const int n = int(pts.size());
  for (float z : heights) {
    // The window starts at s and grows to the right, while M holds the tops and A the summed costs
    // of what it catches.
    for (int s = 0; s < n; ++s) {
      std::multiset<float> M;
      double A = 0.0;
      const ContribPoint &S = *pts[size_t(s)];
      for (int j = s; j < n; ++j) {
        ContribPoint &N = *pts[size_t(j)];
        N.used = false;
        if (N.along - S.along > L) {
          break;
        }
        if (N.obstructing) {
          // A line just above an existing bridge would rest on it.
          if (z - N.zmax >= c_Eps && N.zmax + 2.0f * t - z >= c_Eps) {
            break;
          }
          continue;
        }
        if (!(N.zmin <= z && z <= N.zmax)) {
          continue;
        }
        bool take = true;
        if (N.group >= s) {
          ContribPoint &G = *pts[size_t(N.group)];
          if (G.used) {
            // Of two members of one group the one with the lower sum of cost and top is kept. A
            // first member with 3 + 10 gives way to one with 1 + 11.
            if (G.cost + G.zmax > N.zmax + N.cost) {
              G.used = false;
              A -= double(G.cost);
              // Erasing by iterator removes one entry; erasing by value would also drop other
              // primitives with an equal top.
              M.erase(M.find(G.zmax));
            } else {
              take = false;
            }
          }
        }
        if (take) {
          N.used = true;
          A += double(N.cost);
          M.insert(N.zmax);
        }
        const int R = int(M.size());
        const float span = N.along - S.along;
        if (R > 2 && span > c_Eps && span <= L) {
          // With span 10, z 20, costs 5 and four primitives the base is 55 and the balance 55 - 80
          // = -25, so the bridge pays off. If the highest top is 22, the score is 55 + 4 * (2 -
          // 20) = -17.
          const double base = double(span) + 2.0 * double(z) + A;
          const double score =
              base + double(R) * (std::max(double(*M.rbegin()) - double(z), 0.0) - double(z));
          const double balance = base - double(R) * double(z);
          if (balance < 0.0) {
            BridgeCandidate c;
            c.dir = m_DirIndex;
            c.across = x;
            c.z = z;
            c.alongStart = S.along;
            c.alongEnd = N.along;
            // How far either end could move with the other fixed: for L = 30 and a window from 5
            // to 20 these are -10 and 35.
            c.leftReach = N.along - L;
            c.rightReach = S.along + L;
            c.score = score;
            c.balance = balance;
            for (int k = s; k <= j; ++k) {
              if (pts[size_t(k)]->used) {
                c.contributions.push_back(std::make_pair(pts[size_t(k)]->primitive, pts[size_t(k)]->along));
              }
            }
            offer(c);
          }
        }
      }
      pts[size_t(s)]->used = false;
    }
  }
}

} // namespace ScaffoldSearch
