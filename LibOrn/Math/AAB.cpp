#include "LibOrn/Math/AAB.h"

namespace LibOrn {
namespace Geometry {

AAB<3, float> operator*(const LibOrn::Math::Matrix4x4<float> &m, const AAB<3, float> &box)
{
  AAB<3, float> r;
  for (int i = 0; i < 3; ++i) {
    if (box.mins[i] >= box.maxs[i]) {
      return r;
    }
  }
  // Corner order: z varies fastest, then y, then x (0 = mins, 1 = maxs).
  for (int c = 0; c < 8; ++c) {
    const LibOrn::Math::Tuple<float, 3> corner((c & 4) ? box.maxs.x : box.mins.x,
                                               (c & 2) ? box.maxs.y : box.mins.y,
                                               (c & 1) ? box.maxs.z : box.mins.z);
    r.addPoint(m.mulPoint(corner));
  }
  return r;
}

} // namespace Geometry
} // namespace LibOrn
