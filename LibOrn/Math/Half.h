#pragma once
// A 16-bit half-precision floating-point value, kept as its raw bits.
//
// The system only stores and copies halves (GPU texel formats, packed
// vertex attributes), so the type carries no arithmetic.  The conversions
// below are exact for every half (float holds all of them) and round to
// nearest-even from float; values beyond the half range become infinities,
// NaN stays NaN.

#include <cstdint>

namespace LibOrn {
namespace Math {

struct half
{
  uint16_t m_Bits = 0;

  half() = default;
  explicit half(float f) : m_Bits(floatToHalfBits(f)) {}

  static half fromBits(uint16_t bits)
  {
    half h;
    h.m_Bits = bits;
    return h;
  }
  float toFloat() const { return halfBitsToFloat(m_Bits); }
  explicit operator float() const { return toFloat(); }

  bool operator==(const half &o) const { return m_Bits == o.m_Bits; }
  bool operator!=(const half &o) const { return m_Bits != o.m_Bits; }

  static uint16_t floatToHalfBits(float f);
  static float halfBitsToFloat(uint16_t h);
};

} // namespace Math
} // namespace LibOrn
