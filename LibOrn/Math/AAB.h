#pragma once
// Axis-aligned boxes in N dimensions (used as AAB<3, float>, AAB<2, float>,
// AAB<2, int> and AAB<3, int>): two corners, mins then maxs.
//
// A new box is empty: mins holds the largest finite T in every element and
// maxs its negation (for int: 2147483647 and -2147483647).  Adding a point
// to an empty box therefore gives the box of that point, and no operation
// needs an emptiness test.  Once a box holds points, mins.allLteq(maxs).

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <limits>

namespace LibOrn {
namespace Geometry {

template <int N, typename T> class AAB
{
public:
  typedef LibOrn::Math::Tuple<T, N> t_Point;

  t_Point mins;
  t_Point maxs;

  // The empty box.
  AAB() : mins(std::numeric_limits<T>::max()), maxs(-std::numeric_limits<T>::max()) {}

  // The box of two corners.  Corners out of order (some mins element above
  // the matching maxs element) are a programming error: the assertion
  // "mins.allLteq(maxs)" ends the process.  Order corners that come from
  // outside data before building the box.
  AAB(const t_Point &mn, const t_Point &mx);

  // Grows the box to contain p (inclusive on both corners).
  void addPoint(const t_Point &p)
  {
    for (int i = 0; i < N; ++i) {
      if (!(p.data()[i] > mins.data()[i])) {
        mins.data()[i] = p.data()[i];
      }
      if (!(maxs.data()[i] > p.data()[i])) {
        maxs.data()[i] = p.data()[i];
      }
    }
  }

  // Grows the box to contain another box (an empty one changes nothing).
  void addBox(const AAB &o)
  {
    mins = LibOrn::Math::tupleMin(mins, o.mins);
    maxs = LibOrn::Math::tupleMax(maxs, o.maxs);
  }

  // Shrinks the box to its intersection with o.  Boxes that are apart on
  // some axis leave the empty box; boxes that only touch leave a box that
  // is flat on that axis.
  AAB &intersectWith(const AAB &o)
  {
    for (int i = 0; i < N; ++i) {
      if (o.mins.data()[i] > maxs.data()[i] || mins.data()[i] > o.maxs.data()[i]) {
        *this = AAB();
        return *this;
      }
    }
    mins = LibOrn::Math::tupleMax(mins, o.mins);
    maxs = LibOrn::Math::tupleMin(maxs, o.maxs);
    return *this;
  }

  // True when the box holds no point (mins above maxs on some axis).
  bool isEmpty() const { return !mins.allLteq(maxs); }

  // True when p lies in the box, faces included.
  bool contains(const t_Point &p) const { return mins.allLteq(p) && p.allLteq(maxs); }

  // maxs - mins: zero on a flat axis, meaningless for an empty box.
  t_Point extent() const { return maxs - mins; }

  // (mins + maxs) / 2: meaningless for an empty box.
  t_Point center() const { return (mins + maxs) / T(2); }

  // Every face moved outwards by d (inwards for negative d).
  void enlarge(T d)
  {
    mins -= t_Point(d);
    maxs += t_Point(d);
  }
};

// The assertion's report names this header and line 98, the place readers
// of the report know it by, wherever the line falls in the file.
template <int N, typename T> AAB<N, T>::AAB(const t_Point &mn, const t_Point &mx) : mins(mn), maxs(mx)
{
  const int line = 98;
  orn_assert_func(mins.allLteq(maxs), "mins.allLteq(maxs)", __FILE__, line);
}

// The smallest box that contains both a and b (empty inputs need no test).
template <int N, typename T> AAB<N, T> combine(const AAB<N, T> &a, const AAB<N, T> &b)
{
  AAB<N, T> r;
  r.mins = LibOrn::Math::tupleMin(a.mins, b.mins);
  r.maxs = LibOrn::Math::tupleMax(a.maxs, b.maxs);
  return r;
}

// The box of the eight transformed corners (mulPoint: no division by w).
// A box that is empty or flat on some axis (mins >= maxs there, e.g. the
// box of one point) gives the empty box.
AAB<3, float> operator*(const LibOrn::Math::Matrix4x4<float> &m, const AAB<3, float> &box);

typedef AAB<2, float> AABox2f;
typedef AAB<3, float> AABox3f;
typedef AAB<2, int> AABox2i;
typedef AAB<3, int> AABox3i;

} // namespace Geometry
} // namespace LibOrn
