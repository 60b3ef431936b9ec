#pragma once
// Point-to-segment distances on 3D float points.

#include "LibOrn/Math/Tuple.h"

namespace LibOrn {
namespace Geometry {
namespace Distances {

// Euclidean distance from p to the segment [a, b].  A segment whose squared
// length is below 2^-23 counts as the point a.
float Point_Segment(const LibOrn::Math::Tuple<float, 3> &p, const LibOrn::Math::Tuple<float, 3> &a,
                    const LibOrn::Math::Tuple<float, 3> &b);

// Point_Segment(p, a, b) with the arguments in segment-first order.
float Segment_Point(const LibOrn::Math::Tuple<float, 3> &a, const LibOrn::Math::Tuple<float, 3> &b,
                    const LibOrn::Math::Tuple<float, 3> &p);

} // namespace Distances
} // namespace Geometry
} // namespace LibOrn
