#pragma once
// Readers refuse a vertex position with an infinite or NaN coordinate.  Such
// a mesh loads, but its bounding box and every slice through it come out
// empty or unbounded, and the user learns only much later that there is
// nothing to slice, with no word of the file that caused it.

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Tuple.h"

#include <cmath>

namespace LibOrn {
namespace Mesh {

// Throws Fatal "<reader> - <item> <index> has a non-finite coordinate (x y z)
// in file '<path>'" unless all three coordinates of p are finite.  `item`
// says what `index` counts ("facet" for STL, "vertex" for indexed formats).
inline void checkFinitePosition(const Math::Tuple<float, 3> &p, const char *reader, const char *item,
                                unsigned index, const char *path)
{
  if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
    return;
  }
  throw Errors::Fatal("%s - %s %u has a non-finite coordinate (%g %g %g) in file '%s'", reader, item, index,
                      double(p.x), double(p.y), double(p.z), path);
}

} // namespace Mesh
} // namespace LibOrn
