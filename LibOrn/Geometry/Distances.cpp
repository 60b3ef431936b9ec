#include "LibOrn/Geometry/Distances.h"

namespace LibOrn {
namespace Geometry {
namespace Distances {

using LibOrn::Math::Tuple;

float Point_Segment(const Tuple<float, 3> &p, const Tuple<float, 3> &a, const Tuple<float, 3> &b)
{
  // 2^-23: float epsilon; below it the direction of the segment is noise.
  const float c_MinSqLength = 1.1920929e-7f;
  const Tuple<float, 3> d = b - a;
  const float len2 = LibOrn::Math::sqLength(d);
  if (len2 < c_MinSqLength) {
    return LibOrn::Math::length(p - a);
  }
  const float t = LibOrn::Math::dot(d, p - a);
  if (t < 0.0f) {
    return LibOrn::Math::length(p - a);
  }
  if (t > len2) {
    return LibOrn::Math::length(p - b);
  }
  return LibOrn::Math::length(p - (a + d * (t / len2)));
}

float Segment_Point(const Tuple<float, 3> &a, const Tuple<float, 3> &b, const Tuple<float, 3> &p)
{
  return Point_Segment(p, a, b);
}

} // namespace Distances
} // namespace Geometry
} // namespace LibOrn
