/*
 * Tests that limit what is drawn for one primitive: planes around its screen region, and a check
 * that skips boxes outside the depth slab.
 */
#include "libhashbuffer/DexelPrimitives.h"

#include "libhashbuffer/DexelCSGProcessor.h"

#include <algorithm>
#include <limits>

namespace DexelRessources {

void regionClipPlanes(const Frustum &frustum, const Frustum::t_Box &roi, Dexel::t_Plane planes[4])
{
  // This plane evaluates to 1 at any point, so an entry that clipPlanes leaves untouched clips
  // nothing.
  const Dexel::t_Plane keepAll(0.0f, 0.0f, 0.0f, 1.0f);
  for (int i = 0; i < 4; ++i) {
    planes[i] = keepAll;
  }
  Dexel::clipPlanes(frustum.m_Projection, frustum.m_View, Frustum::t_Matrix(), roi, frustum.m_FlipOrient,
                    planes);
}

bool boxMeetsSlab(const Frustum::t_Matrix &M, const Frustum::t_Box &box, float zClipNear, float zClipFar)
{
  if (!box.mins.allLt(box.maxs)) {
    return false;
  }
  float zmin = std::numeric_limits<float>::max();
  float zmax = -std::numeric_limits<float>::max();
  // The bits of c pick the corner: 5 gives max x, min y, max z. Clip-space z is linear before the
  // divide by w, so the corners bound the box.
  for (int c = 0; c < 8; ++c) {
    const float x = (c & 1) ? box.maxs.x : box.mins.x;
    const float y = (c & 2) ? box.maxs.y : box.mins.y;
    const float z = (c & 4) ? box.maxs.z : box.mins.z;
    const float zc = M.at(2, 0) * x + M.at(2, 1) * y + M.at(2, 2) * z + M.at(2, 3);
    zmin = std::min(zmin, zc);
    zmax = std::max(zmax, zc);
  }
  return !(double(zmax) < double(zClipNear) - DexelCSGProcessor::c_SlabMargin ||
           double(zmin) > double(zClipFar) + DexelCSGProcessor::c_SlabMargin);
}

} // namespace DexelRessources
