/*
 * Builds, multiplies and inverts 4x4 matrices held as sixteen values in row order. The makers
 * return a fresh matrix by value, and the products write into a separate result, so operands stay
 * intact while they are read. The determinant and the inverse both rest on signed 3x3 minors taken
 * straight from the flat array, and the inverse computes the determinant first to refuse a
 * singular matrix.
 */
#include "LibOrn/Math/Matrix4x4.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>

namespace LibOrn {
namespace Math {

namespace {

// Determinant of the 3x3 minor of m that leaves out row r and column c.
template <typename T> T minorDet(const T *m, int r, int c)
{
  // The kept indices stay in ascending order, which the sign rule in cofactor depends on: leaving
  // out row 1 gives rows 0, 2, 3.
  int rows[3];
  int cols[3];
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != r) {
      rows[k++] = i;
    }
  }
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != c) {
      cols[k++] = i;
    }
  }
  // Maps a position in the minor to the flat array: with r = 0 and c = 1, e(0, 0) is row 1, column
  // 0, which is m[4].
  auto e = [&](int i, int j) { return m[4 * rows[i] + cols[j]]; };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
         e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

// The sign alternates like a chessboard: (0, 0) keeps the minor's sign, (0, 1) flips it.
template <typename T> T cofactor(const T *m, int r, int c)
{
  const T d = minorDet(m, r, c);
  return ((r + c) & 1) ? -d : d;
}

} // namespace

template <typename T> Matrix4x4<T>::Matrix4x4()
{
  for (int i = 0; i < 16; ++i) {
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5 below 16.
    m_Values[i] = (i % 5 == 0) ? T(1) : T(0);
  }
}

// The parameter is really a pointer, so the compiler does not check the length: the caller must
// supply sixteen readable values.
template <typename T> Matrix4x4<T>::Matrix4x4(const T values[16])
{
  for (int i = 0; i < 16; ++i) {
    m_Values[i] = values[i];
  }
}

template <typename T>
Matrix4x4<T>::Matrix4x4(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22, T m23,
                        T m30, T m31, T m32, T m33)
    : m_Values{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}
{
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::translation(const Tuple<T, 3> &t)
{
  Matrix4x4 m;
  m.at(0, 3) = t.x;
  m.at(1, 3) = t.y;
  m.at(2, 3) = t.z;
  return m;
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::scale(const Tuple<T, 3> &s)
{
  Matrix4x4 m;
  m.at(0, 0) = s.x;
  m.at(1, 1) = s.y;
  m.at(2, 2) = s.z;
  return m;
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::rotation(const Tuple<T, 3> &axis, T angle)
{
  // The formula below holds for a unit axis only. For axis +z and a quarter turn, c = 0, s = 1 and
  // t = 1, so the first two rows begin (0, -1, 0) and (1, 0, 0).
  const Tuple<T, 3> a = normalize(axis);
  const T c = static_cast<T>(std::cos(static_cast<double>(angle)));
  const T s = static_cast<T>(std::sin(static_cast<double>(angle)));
  const T t = T(1) - c;
  return Matrix4x4(t * a.x * a.x + c, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y, T(0),
                   t * a.x * a.y + s * a.z, t * a.y * a.y + c, t * a.y * a.z - s * a.x, T(0),
                   t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c, T(0), T(0), T(0),
                   T(0), T(1));
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::perspective(T fovy, T aspect, T znear, T zfar)
{
  // f is the cotangent of half the field of view. With znear = 1 and zfar = 3 the third row ends
  // in -2, -3: z = -1 gives -1 over w = 1, and z = -3 gives 3 over w = 3, so depth runs from -1 to
  // 1 after the division by w. znear and zfar must differ and aspect must not be zero.
  const T f = static_cast<T>(1.0 / std::tan(static_cast<double>(fovy) * 0.5));
  return Matrix4x4(f / aspect, T(0), T(0), T(0), T(0), f, T(0), T(0), T(0), T(0),
                   (zfar + znear) / (znear - zfar), T(2) * zfar * znear / (znear - zfar), T(0), T(0), T(-1),
                   T(0));
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::ortho(T left, T right, T bottom, T top, T znear, T zfar)
{
  // Each axis is scaled and shifted to -1..1: left = 0 and right = 4 give a factor of 0.5 and an
  // offset of -1. Opposite bounds must differ.
  return Matrix4x4(T(2) / (right - left), T(0), T(0), -(right + left) / (right - left), T(0),
                   T(2) / (top - bottom), T(0), -(top + bottom) / (top - bottom), T(0), T(0),
                   T(-2) / (zfar - znear), -(zfar + znear) / (zfar - znear), T(0), T(0), T(0), T(1));
}

template <typename T>
Matrix4x4<T> Matrix4x4<T>::lookat(const Tuple<T, 3> &eye, const Tuple<T, 3> &target, const Tuple<T, 3> &up)
{
  // The rows become the camera's right, up and backward axes, and the dot products move eye to the
  // origin. u needs no normalising, being the cross product of two perpendicular unit vectors. eye
  // must differ from target and up must not be parallel to the view, or a zero vector gets
  // normalised.
  const Tuple<T, 3> f = normalize(target - eye);
  const Tuple<T, 3> s = normalize(cross(f, up));
  const Tuple<T, 3> u = cross(s, f);
  return Matrix4x4(s.x, s.y, s.z, -dot(s, eye), u.x, u.y, u.z, -dot(u, eye), -f.x, -f.y, -f.z, dot(f, eye),
                   T(0), T(0), T(0), T(1));
}

template <typename T> bool Matrix4x4<T>::operator==(const Matrix4x4 &o) const
{
  for (int i = 0; i < 16; ++i) {
    // Exact comparison without tolerance: a NaN element makes a matrix unequal even to itself,
    // while 0 and -0 are equal.
    if (!(m_Values[i] == o.m_Values[i])) {
      return false;
    }
  }
  return true;
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::operator*(const Matrix4x4 &other) const
{
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      T s = T(0);
      for (int k = 0; k < 4; ++k) {
        s += at(row, k) * other.at(k, col);
      }
      r.at(row, col) = s;
    }
  }
  return r;
}

template <typename T> Tuple<T, 3> Matrix4x4<T>::mulPoint(const Tuple<T, 3> &p) const
{
  Tuple<T, 3> r;
  for (int row = 0; row < 3; ++row) {
    T s = T(0);
    s += at(row, 0) * p.x;
    s += at(row, 1) * p.y;
    s += at(row, 2) * p.z;
    s += at(row, 3);
    r.data()[row] = s;
  }
  return r;
}

template <typename T> Tuple<T, 3> Matrix4x4<T>::mulVector(const Tuple<T, 3> &v) const
{
  Tuple<T, 3> r;
  for (int row = 0; row < 3; ++row) {
    r.data()[row] = at(row, 0) * v.x + at(row, 1) * v.y + at(row, 2) * v.z;
  }
  return r;
}

template <typename T> Tuple<T, 4> Matrix4x4<T>::mul(const Tuple<T, 4> &v) const
{
  Tuple<T, 4> r;
  for (int row = 0; row < 4; ++row) {
    r.data()[row] = at(row, 0) * v.x + at(row, 1) * v.y + at(row, 2) * v.z + at(row, 3) * v.w;
  }
  return r;
}

template <typename T> T Matrix4x4<T>::det() const
{
  T d = T(0);
  for (int c = 0; c < 4; ++c) {
    d += at(0, c) * cofactor(m_Values, 0, c);
  }
  return d;
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::inverse() const
{
  // The limit is absolute, not relative to the elements: a uniform scale by 1e-7 has a determinant
  // near 1e-21 and is refused.
  const T d = det();
  // 1e-18 as a float constant (1.0000000458e-18), for both element types.
  if (std::fabs(d) < static_cast<T>(1e-18f)) {
    throw LibOrn::Errors::Fatal("Matrix4x4::inverse - nul determinant");
  }
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      // The swapped indices do the adjugate's transposition: element (0, 1) comes from the
      // cofactor of row 1, column 0.
      r.at(row, col) = cofactor(m_Values, col, row) / d;
    }
  }
  return r;
}

template <typename T> Matrix4x4<T> Matrix4x4<T>::transpose() const
{
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      r.at(row, col) = at(col, row);
    }
  }
  return r;
}

// The bodies are in this source file and the header declares these two instances extern, so a
// further element type needs its own line here to link.
template class Matrix4x4<float>;
template class Matrix4x4<double>;

} // namespace Math
} // namespace LibOrn
