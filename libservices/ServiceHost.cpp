#include "libservices/ServiceHost.h"

#include "LibOrn/Image/DistanceField.h"

LibOrn::Math::Tuple<float, 3> ServiceHost::defaultBrushColor(int brush)
{
  static const float fixed[5][3] = {
      {0.6f, 0.6f, 0.8f}, {0.0f, 0.0f, 1.0f}, {0.6f, 0.4f, 0.3f}, {0.5f, 0.0f, 0.5f}, {1.0f, 1.0f, 0.0f}};
  if (brush >= 0 && brush < 5) {
    return LibOrn::Math::Tuple<float, 3>(fixed[brush][0], fixed[brush][1], fixed[brush][2]);
  }
  return LibOrn::Image::randomColorFromIndex(unsigned(brush));
}
