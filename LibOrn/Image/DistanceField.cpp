#include "LibOrn/Image/DistanceField.h"

#include "LibOrn/Math/Random.h"

#include <algorithm>

namespace LibOrn {
namespace Image {

namespace {

inline int sqLen(const Math::Tuple<int, 2> &v)
{
  return v.x * v.x + v.y * v.y;
}

// The cell takes the candidate only when it is strictly nearer (ties keep
// the cell's own vector).
inline void offer(Math::Tuple<int, 2> &cell, int dx, int dy)
{
  Math::Tuple<int, 2> cand(dx, dy);
  if (sqLen(cell) > sqLen(cand)) {
    cell = cand;
  }
}

// Left-to-right then right-to-left sweeps of one row.
void sweepRow(t_OffsetField &f, int y)
{
  const int w = int(f.xsize());
  for (int x = 1; x < w; ++x) {
    const Math::Tuple<int, 2> &n = f.at(x - 1, y);
    offer(f.at(x, y), n.x - 1, n.y);
  }
  for (int x = w - 2; x >= 0; --x) {
    const Math::Tuple<int, 2> &n = f.at(x + 1, y);
    offer(f.at(x, y), n.x + 1, n.y);
  }
}

} // namespace

void computeEuclidianDistanceField(t_OffsetField &field)
{
  const int w = int(field.xsize());
  const int h = int(field.ysize());
  if (h < 2) {
    return;
  }
  for (int y = 1; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Math::Tuple<int, 2> &n = field.at(x, y - 1);
      offer(field.at(x, y), n.x, n.y - 1);
    }
    sweepRow(field, y);
  }
  for (int y = h - 2; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const Math::Tuple<int, 2> &n = field.at(x, y + 1);
      offer(field.at(x, y), n.x, n.y + 1);
    }
    sweepRow(field, y);
  }
}

Math::Tuple<float, 3> randomColorFromIndex(unsigned int index)
{
  static Memory::Array::Array<Math::Tuple<float, 3>> clrs;
  if (clrs.empty()) {
    clrs.allocate(256);
    for (int i = 0; i < 256; ++i) {
      float a = Math::rnd();
      float b = Math::rnd();
      float c = Math::rnd();
      Math::Tuple<float, 3> col(c, b, a);
      float m = std::max(c, std::max(b, a));
      // Three zero draws would divide by zero: take white then.
      clrs[i] = m > 0.0f ? col / m : Math::Tuple<float, 3>(1.0f);
    }
  }
  return clrs[int(index & 255)];
}

} // namespace Image
} // namespace LibOrn
