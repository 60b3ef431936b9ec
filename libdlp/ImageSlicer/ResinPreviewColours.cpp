/*
 * Gives one fixed table of RGB colours, looked up by the name of the kind of deposit.
 */
#include "libdlp/ImageSlicer/ResinPreviewColours.h"

const std::map<std::string, LibOrn::Math::Tuple<float, 3>> &resinPreviewColours()
{
  typedef LibOrn::Math::Tuple<float, 3> c;
  // Built once, at the first call, even when threads call together. The reference returned stays
  // valid until static objects are destroyed; a name that is absent needs find or at.
  static const std::map<std::string, c> s_Colours = {
      {"Cover", c(0.189f, 0.927f, 0.991f)},  {"Shell", c(0.239f, 0.480f, 0.858f)},
      {"Infill", c(0.708f, 0.938f, 1.0f)},   {"Gapfill", c(0.098f, 0.267f, 0.541f)},
      {"Travel", c(1.0f, 0.933f, 0.345f)},   {"Retract", c(0.937f, 0.325f, 0.314f)},
      {"Brim", c(0.553f, 0.819f, 0.453f)},   {"Raft", c(0.332f, 0.491f, 0.272f)},
      {"Spiral", c(0.970f, 0.710f, 0.370f)}, {"Seam", c(1.0f, 0.0f, 1.0f)},
      {"Bridge", c(0.5f, 0.4f, 0.3f)},       {"Support", c(0.934f, 1.0f, 0.996f)},
      {"Ironing", c(1.0f, 0.7f, 0.3f)},      {"Perimeter", c(0.354f, 0.737f, 0.770f)},
      {"Tower", c(0.6f, 0.6f, 0.6f)},        {"Shield", c(0.5f, 0.5f, 0.5f)}};
  return s_Colours;
}
