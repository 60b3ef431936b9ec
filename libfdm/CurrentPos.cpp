/*
 * Turns path vertices into nozzle states and prices the moves between those states.
 * posAndTangentAt builds a state from a path, taking the direction from loopTangentAt for a cyclic
 * outline and from the neighbouring vertices for an open one. timeTo then compares two states:
 * from the start it reads only position and direction, from the target also the type bits and the
 * mixing flag. The two cost scales meet at 1, and the per-thread threshold decides which one
 * applies.
 */
#include "libfdm/CurrentPos.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cmath>

// While this is 0 the unsigned test d < 0 cannot hold, so each move costs its squared length + 1.
thread_local uint64_t CurrentPos::small_sq_distance_threshold = 0;

double CurrentPos::timeTo(const CurrentPos &to) const
{
  // Widened before subtracting, since the difference of two int coordinates can overflow an int.
  const int64_t dx = int64_t(to.pos.x) - int64_t(pos.x);
  const int64_t dy = int64_t(to.pos.y) - int64_t(pos.y);
  const uint64_t d = uint64_t(dx * dx + dy * dy);
  const bool shortHopTarget = (to.type & (e_Shell | e_Brim)) != 0 ||
                              ((to.type & e_Perimeter) != 0 && (to.type & e_OuterPerimeter) == 0);
  // A hop that passes costs at most 1 and any other move at least 1, so a qualifying hop never
  // ranks behind a longer move. Only the target's mixing flag counts, not this state's.
  if (d < small_sq_distance_threshold && shortHopTarget && !to.mixed) {
    const float len = std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
    const v2f n = len > 1e-9f ? v2f(float(dx) / len, float(dy) / len) : v2f(0.0f, 0.0f);
    // The dot product of unit vectors maps 1 to 0 and -1 to 1: moving along (1, 0) with dir (0, 1)
    // gives 0.5. A zero-length hop has n = (0, 0) and so also gives 0.5 where the direction is
    // known.
    const float B =
        (dir.x * dir.x + dir.y * dir.y) < 1e-9f ? 1.0f : 0.5f - 0.5f * (n.x * dir.x + n.y * dir.y);
    const float A = (to.dir.x * to.dir.x + to.dir.y * to.dir.y) < 1e-9f
                        ? 1.0f
                        : 0.5f - 0.5f * (n.x * to.dir.x + n.y * to.dir.y);
    return double(std::max(A, B));
  }
  return double(d) + 1.0;
}

namespace {

// (tx, ty) normalised; (0, 0) when shorter than 1e-9.
CurrentPos::v2f unitTangent(int tx, int ty)
{
  const float len = std::sqrt(float(tx) * float(tx) + float(ty) * float(ty));
  return len > 1e-9f ? CurrentPos::v2f(float(tx) / len, float(ty) / len) : CurrentPos::v2f(0.0f, 0.0f);
}

} // namespace

CurrentPos::v2f loopTangentAt(const std::vector<Path::t_Vertex> &p, int k)
{
  const int sz = int(p.size());
  orn_assert(sz > 2);
  // From the vertex before k to the one after it, the closing vertex (the
  // first one again) skipped; the indices taken modulo sz - 1, which for k
  // in 0 .. sz - 1 needs no division.
  const int m = sz - 1;
  size_t a = 0, b = 0;
  // With sz = 5, m is 4: k = 0 and k = 4 are the same point and both give a = 1, b = 3.
  if (k >= 0 && k <= m) {
    a = size_t(k + 1 < m ? k + 1 : k + 1 - m);
    b = size_t(k == 0 ? m - 1 : k - 1);
  } else {
    // The remainder of a negative int is negative or zero in C++, hence the added m: for m = 4, k
    // = -1 gives a = 0, b = 2, the neighbours of vertex 3.
    a = size_t(((k + 1) % m + m) % m);
    b = size_t(((k + sz - 2) % m + m) % m);
  }
  return unitTangent(p[a].x - p[b].x, p[a].y - p[b].y);
}

CurrentPos posAndTangentAt(int slice, const LibOrn::Memory::Pointer::AutoPtr<Path> &path, int k, bool forward)
{
  const std::vector<Path::t_Vertex> &p = path->outline();
  const int sz = int(p.size());
  orn_assert(sz > 0);
  CurrentPos c;
  c.pos = p[size_t(((k % sz) + sz) % sz)];
  CurrentPos::v2f t;
  if (path->isCyclic()) {
    t = loopTangentAt(p, k);
  } else {
    int tx = 0, ty = 0;
    if (k == 0) {
      // With a single vertex 1 % sz is 0, so the tangent is (0, 0) and no index leaves the
      // outline.
      tx = p[size_t(1 % sz)].x - p[0].x;
      ty = p[size_t(1 % sz)].y - p[0].y;
    } else if (k > 0 && k < sz - 1) {
      tx = p[size_t(k + 1)].x - p[size_t(k - 1)].x;
      ty = p[size_t(k + 1)].y - p[size_t(k - 1)].y;
    } else {
      orn_assert(k == sz - 1);
      tx = p[size_t(k)].x - p[size_t(k - 1)].x;
      ty = p[size_t(k)].y - p[size_t(k - 1)].y;
    }
    t = unitTangent(tx, ty);
  }
  c.dir = forward ? t : CurrentPos::v2f(-t.x, -t.y);
  c.slice = slice;
  c.type = path->m_PathType;
  c.extruder = path->getTool();
  c.mixed = false;
  for (int i = 0; i < Path::t_Ratios::e_Size; ++i) {
    if (!(path->m_MixRatios[i] == 0.0f)) {
      c.mixed = true;
    }
  }
  return c;
}
