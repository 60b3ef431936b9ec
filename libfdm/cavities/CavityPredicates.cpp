/*
 * Builds signed 128-bit sums and products from 64-bit words and orders directions by their angle
 * from an axis. The point form of compareRotation rejects zero vectors, reduces five products to
 * their signs, and leaves the decision to the form that takes signs alone. Exact and wrapping
 * arithmetic share that decision and differ only in how the signs are obtained.
 */
#include "libfdm/cavities/CavityPredicates.h"

#include "LibOrn/Errors/Fatal.h"

namespace ClipperLib {

namespace {

uint64_t magnitude(long long v)
{
  // Subtracting in unsigned arithmetic also works for the smallest long long, whose positive
  // counterpart does not fit the signed type.
  return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
}

_Int128 negate(_Int128 v)
{
  _Int128 r;
  r.lo = uint64_t(0) - v.lo;
  // Negation inverts the bits and adds one; the carry reaches the high word only when the low word
  // is zero.
  r.hi = int64_t(v.lo == 0 ? uint64_t(0) - uint64_t(v.hi) : ~uint64_t(v.hi));
  return r;
}

_Int128 add(const _Int128 &a, const _Int128 &b)
{
  _Int128 r;
  r.lo = a.lo + b.lo;
  // An unsigned sum smaller than one of its operands has wrapped, which is the carry into the high
  // word.
  r.hi = int64_t(uint64_t(a.hi) + uint64_t(b.hi) + (r.lo < a.lo ? 1u : 0u));
  return r;
}

} // namespace

bool operator==(const _Int128 &a, const _Int128 &b)
{
  return a.lo == b.lo && a.hi == b.hi;
}

bool operator<(const _Int128 &a, const _Int128 &b)
{
  return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

_Int128 _Int128Mul(long long a, long long b)
{
  const bool negative = (a < 0) != (b < 0);
  const uint64_t ma = magnitude(a), mb = magnitude(b);
  const uint64_t aH = ma >> 32, aL = ma & 0xFFFFFFFFu, bH = mb >> 32, bL = mb & 0xFFFFFFFFu;
  // Each cross term is below 2^63 (both halves are below 2^32 and one
  // magnitude's high half is at most 2^31), so their sum fits.
  const uint64_t m = aH * bL + aL * bH;
  _Int128 r;
  // The upper half of m belongs to the high word and its lower half to the low word. For a = b =
  // 2^32 + 1, m is 2, hi is 1 and lo is 2^33 + 1.
  r.hi = int64_t(aH * bH + (m >> 32));
  const uint64_t low = aL * bL;
  r.lo = (m << 32) + low;
  if (r.lo < low) {
    r.hi = int64_t(uint64_t(r.hi) + 1u);
  }
  return negative ? negate(r) : r;
}

long long dot(const IntPoint &a, const IntPoint &b)
{
  return (long long)(uint64_t(a.X) * uint64_t(b.X) + uint64_t(a.Y) * uint64_t(b.Y));
}

long long cross(const IntPoint &a, const IntPoint &b)
{
  return (long long)(uint64_t(a.X) * uint64_t(b.Y) - uint64_t(a.Y) * uint64_t(b.X));
}

_Int128 dot128(const IntPoint &a, const IntPoint &b)
{
  return add(_Int128Mul(a.X, b.X), _Int128Mul(a.Y, b.Y));
}

_Int128 cross128(const IntPoint &a, const IntPoint &b)
{
  return add(_Int128Mul(a.X, b.Y), negate(_Int128Mul(a.Y, b.X)));
}

template <> int clipperSignOf<_Int128>(const _Int128 &value)
{
  if (value.hi != 0) {
    return value.hi > 0 ? 1 : -1;
  }
  return value.lo != 0 ? 1 : 0;
}

int compareRotation(int sA, int sB, int cA, int cB, int sAB)
{
  // A sign of zero or more places a direction in [0, pi], a negative one in (pi, 2 pi), so
  // different halves decide at once.
  if (sB < 0 && sA >= 0) {
    return 1;
  }
  if (sA < 0 && sB >= 0) {
    return -1;
  }
  if (sA != 0 && sB != 0) {
    return sAB;
  }
  if (sA != 0) {
    // Here b lies on the axis line and a strictly in the first half turn. If b points backwards it
    // is at pi and a comes first; otherwise b is at angle 0.
    return cB <= 0 ? 1 : -1;
  }
  if (sB != 0) {
    return cA <= 0 ? -1 : 1;
  }
  if (cA > 0 && cB < 0) {
    return 1;
  }
  if (cA < 0 && cB > 0) {
    return -1;
  }
  return 0;
}

int compareRotation(const IntPoint &a, const IntPoint &b, const IntPoint &axis, bool exact)
{
  const auto zero = [](const IntPoint &p) { return p.X == 0 && p.Y == 0; };
  if (zero(a)) {
    throw LibOrn::Errors::Fatal("Edge 0 has length zero");
  }
  if (zero(b)) {
    throw LibOrn::Errors::Fatal("Edge 1 has length zero");
  }
  if (zero(axis)) {
    throw LibOrn::Errors::Fatal("Axis has length zero");
  }
  if (exact) {
    return compareRotation(clipperSignOf(cross128(axis, a)), clipperSignOf(cross128(axis, b)),
                           clipperSignOf(dot128(axis, a)), clipperSignOf(dot128(axis, b)),
                           clipperSignOf(cross128(a, b)));
  }
  return compareRotation(clipperSignOf(cross(axis, a)), clipperSignOf(cross(axis, b)),
                         clipperSignOf(dot(axis, a)), clipperSignOf(dot(axis, b)),
                         clipperSignOf(cross(a, b)));
}

} // namespace ClipperLib
