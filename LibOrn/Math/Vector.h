#pragma once
// Vector operations on tuples: dot and cross products, lengths,
// normalisation, element-wise minimum and maximum, orthonormal frames, and
// the tuple makers V2F(x, y), V3I(x, y, z), ...
//
// Included by Tuple.h; include "LibOrn/Math/Tuple.h" to use them.

#include "LibOrn/Math/Tuple.h"

#include <utility>

namespace LibOrn {
namespace Math {

template <typename T, int N> T dot(const Tuple<T, N> &a, const Tuple<T, N> &b)
{
  T s = T(0);
  for (int i = 0; i < N; ++i) {
    s += a.data()[i] * b.data()[i];
  }
  return s;
}

template <typename T> Tuple<T, 3> cross(const Tuple<T, 3> &a, const Tuple<T, 3> &b)
{
  return Tuple<T, 3>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The z component of the 3D cross product of (a, 0) and (b, 0): positive
// when b turns counter-clockwise from a.
template <typename T> T cross(const Tuple<T, 2> &a, const Tuple<T, 2> &b)
{
  return a.x * b.y - a.y * b.x;
}

// Sum of the squared elements, accumulated from zero in element order.
template <typename T, int N> T sqLength(const Tuple<T, N> &v)
{
  return dot(v, v);
}

// Euclidean length: sqrt of the squared elements accumulated from zero.
template <typename T, int N> T length(const Tuple<T, N> &v)
{
  return static_cast<T>(std::sqrt(sqLength(v)));
}

// v / length(v), without a check: a zero vector gives NaN or infinity.
template <typename T, int N> Tuple<T, N> normalize(const Tuple<T, N> &v)
{
  return v / length(v);
}

// v / length(v) when the length is above 1e-9 (compared in double), else
// the zero tuple.
template <typename T, int N> Tuple<T, N> normalize_safe(const Tuple<T, N> &v)
{
  const T len = length(v);
  if (static_cast<double>(len) > 1e-9) {
    return v / len;
  }
  return Tuple<T, N>(T(0));
}

template <typename T, int N> Tuple<T, N> tupleMin(const Tuple<T, N> &a, const Tuple<T, N> &b)
{
  Tuple<T, N> r;
  for (int i = 0; i < N; ++i) {
    r.data()[i] = (b.data()[i] < a.data()[i]) ? b.data()[i] : a.data()[i];
  }
  return r;
}

template <typename T, int N> Tuple<T, N> tupleMax(const Tuple<T, N> &a, const Tuple<T, N> &b)
{
  Tuple<T, N> r;
  for (int i = 0; i < N; ++i) {
    r.data()[i] = (a.data()[i] < b.data()[i]) ? b.data()[i] : a.data()[i];
  }
  return r;
}

// Two unit vectors (t1, t2) perpendicular to v and to each other, with
// t2 = v x t1 normalised.  t1 is (-v.y, v.x, 0) normalised when
// v.x^2 + v.y^2 >= 1e-5, else (v.z, 0, -v.x) normalised when
// v.x^2 + v.z^2 >= 1e-5; a vector shorter than that on both planes throws
// Fatal "LibOrn::Math::Vector::frame - cannot create frame!".
std::pair<Tuple<float, 3>, Tuple<float, 3>> frame(const Tuple<float, 3> &v);

// ---- Makers: a tuple from its elements, in order ---------------------------

Tuple<half, 2> V2H(half x, half y);
Tuple<half, 3> V3H(half x, half y, half z);
Tuple<half, 4> V4H(half x, half y, half z, half w);
Tuple<float, 2> V2F(float x, float y);
Tuple<float, 3> V3F(float x, float y, float z);
Tuple<float, 4> V4F(float x, float y, float z, float w);
Tuple<double, 2> V2D(double x, double y);
Tuple<double, 3> V3D(double x, double y, double z);
Tuple<double, 4> V4D(double x, double y, double z, double w);
Tuple<int, 2> V2I(int x, int y);
Tuple<int, 3> V3I(int x, int y, int z);
Tuple<int, 4> V4I(int x, int y, int z, int w);
Tuple<unsigned int, 2> V2U(unsigned int x, unsigned int y);
Tuple<unsigned int, 3> V3U(unsigned int x, unsigned int y, unsigned int z);
Tuple<unsigned int, 4> V4U(unsigned int x, unsigned int y, unsigned int z, unsigned int w);
Tuple<char, 2> V2C(char x, char y);
Tuple<char, 3> V3C(char x, char y, char z);
Tuple<char, 4> V4C(char x, char y, char z, char w);
Tuple<unsigned char, 2> V2B(unsigned char x, unsigned char y);
Tuple<unsigned char, 3> V3B(unsigned char x, unsigned char y, unsigned char z);
Tuple<unsigned char, 4> V4B(unsigned char x, unsigned char y, unsigned char z, unsigned char w);
Tuple<short, 2> V2S(short x, short y);
Tuple<short, 3> V3S(short x, short y, short z);
Tuple<short, 4> V4S(short x, short y, short z, short w);

} // namespace Math
} // namespace LibOrn
