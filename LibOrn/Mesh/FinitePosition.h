#pragma once
// Readers refuse a vertex position with an infinite or NaN coordinate.  Such
// a mesh loads, but its bounding box and every slice through it come out
// empty or unbounded, and the user learns only much later that there is
// nothing to slice, with no word of the file that caused it.

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Tuple.h"

#include <cmath>
#include <cstdlib>
#include <string>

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

// A coordinate token of a text mesh format: digits, ".", signs and an
// exponent ("e" or "E"), converted whole by strtod.  False for anything
// else (empty, "nan", "inf", hexadecimal, "1-2", "1.5x"), so that a reader
// can refuse it rather than read part of it and shift every later value.
// The value may still lie beyond the float range: callers check it.
inline bool decimalToken(const std::string &token, double &value)
{
  if (token.empty() || token.find_first_not_of("0123456789.-+eE") != std::string::npos) {
    return false;
  }
  char *end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end == token.c_str() + token.size();
}

} // namespace Mesh
} // namespace LibOrn
