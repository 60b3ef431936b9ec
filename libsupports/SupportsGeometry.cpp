/*
 * Projects the point onto the segment's line, holds the foot between the two ends and measures to
 * it; the 2D form lifts its arguments to z = 0 and calls the 3D one.
 */
#include "libsupports/SupportsGeometry.h"

#include <algorithm>
#include <cmath>

namespace SupportsCommon {

typedef LibOrn::Math::Tuple<float, 2> v2f;
typedef LibOrn::Math::Tuple<float, 3> v3f;

float pointSegmentDistance(const v3f &p, const v3f &a, const v3f &b)
{
  const v3f ab = b - a;
  const float l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  float t = 0.0f;
  if (l2 > 0.0f) {
    const v3f ap = p - a;
    // For p = (5, 0, 0) and a segment from the origin to (2, 0, 0) this gives 10 / 4 = 2.5,
    // clamped to 1, so the distance is 3, to b.
    t = std::clamp((ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / l2, 0.0f, 1.0f);
  }
  const v3f d = p - (a + ab * t);
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

float pointSegmentDistance(const v2f &p, const v2f &a, const v2f &b)
{
  return pointSegmentDistance(v3f(p[0], p[1], 0.0f), v3f(a[0], a[1], 0.0f), v3f(b[0], b[1], 0.0f));
}

} // namespace SupportsCommon
