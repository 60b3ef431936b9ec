#pragma once
// Nearest-seed offsets on a grid (two-pass propagation) and stable colours
// for small integers.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

namespace LibOrn {
namespace Image {

typedef Memory::Array::Array2D<Math::Tuple<int, 2>, Memory::Array::InitNop, Memory::Array::CheckNop>
    t_OffsetField;

// On entry a seed cell holds (0, 0) and every other cell a far vector
// (components within +-32767, squared lengths are 32-bit).  On return each
// cell holds the offset from itself to the nearest seed found (seed minus
// cell: the cell right of a seed holds (-1, 0)); its length is the distance.
// Propagation from the four neighbours in one downward and one upward pass,
// so distances are approximate (exact for a single seed).  A field of fewer
// than two rows is left unchanged.
void computeEuclidianDistanceField(t_OffsetField &field);

// A bright, random-looking colour for index & 255 (red, green, blue in
// [0, 1], the largest component exactly 1).  The 256 colours are drawn once,
// at the first call, from the C library's rand(), whose state other code
// shares; they stay fixed for the rest of the process.  Main thread only.
Math::Tuple<float, 3> randomColorFromIndex(unsigned int index);

} // namespace Image
} // namespace LibOrn
