#pragma once
// Distances the support generators measure on their own geometry.

#include "LibOrn/Math/Tuple.h"

namespace SupportsCommon {

// Distance from p to the segment a-b (a zero-length segment: to a).
float pointSegmentDistance(const LibOrn::Math::Tuple<float, 3> &p, const LibOrn::Math::Tuple<float, 3> &a,
                           const LibOrn::Math::Tuple<float, 3> &b);
float pointSegmentDistance(const LibOrn::Math::Tuple<float, 2> &p, const LibOrn::Math::Tuple<float, 2> &a,
                           const LibOrn::Math::Tuple<float, 2> &b);

} // namespace SupportsCommon
