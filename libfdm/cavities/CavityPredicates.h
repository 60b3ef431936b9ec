#pragma once
// Exact integer predicates on Clipper points for the cavity engine: the
// skeleton graph checks that the edges around a vertex are sorted by angle,
// and micrometre coordinates of large parts overflow 64-bit products.  The
// 64-bit forms wrap (two's complement); the 128-bit forms are exact over the
// whole 64-bit range.  Z is ignored throughout.

#include <clipper/clipper.hpp>

#include <cstdint>

namespace ClipperLib {

// A signed 128-bit integer in two's complement: hi * 2^64 + lo.
struct _Int128
{
  uint64_t lo = 0;
  int64_t hi = 0;
};

bool operator==(const _Int128 &a, const _Int128 &b);
bool operator<(const _Int128 &a, const _Int128 &b);

// The exact product a * b.
_Int128 _Int128Mul(long long a, long long b);

// a.X * b.X + a.Y * b.Y and a.X * b.Y - a.Y * b.X, wrapping on overflow.
long long dot(const IntPoint &a, const IntPoint &b);
long long cross(const IntPoint &a, const IntPoint &b);
// The same, exact.
_Int128 dot128(const IntPoint &a, const IntPoint &b);
_Int128 cross128(const IntPoint &a, const IntPoint &b);

// 1, -1 or 0 for a positive, negative or zero value.
template <typename T> int clipperSignOf(const T &value)
{
  static const T zero = T();
  if (zero < value) {
    return 1;
  }
  if (value < zero) {
    return -1;
  }
  return 0;
}
template <> int clipperSignOf<_Int128>(const _Int128 &value);

// The rotation decision from the signs of cross(axis, a), cross(axis, b),
// dot(axis, a), dot(axis, b) and cross(a, b): 1 when a comes before b
// turning counter-clockwise from the axis, -1 after, 0 at the same angle.
int compareRotation(int sA, int sB, int cA, int cB, int sAB);
// Compares the counter-clockwise angles in [0, 2 pi) from `axis` to `a` and
// to `b` (1: a's is smaller).  exact: 128-bit products, else 64-bit ones
// (exact while coordinates stay below 2^31).  A zero vector throws
// LibOrn::Errors::Fatal ("Edge 0 has length zero", "Edge 1 ...", "Axis ...").
int compareRotation(const IntPoint &a, const IntPoint &b, const IntPoint &axis, bool exact);

} // namespace ClipperLib
