#pragma once
// 4x4 matrices for transforms and projections.
//
// Storage is row by row: element (r, c) is the (4r + c)-th value.  Points
// are column vectors multiplied on the right (p' = M p), so an affine
// transform keeps its translation in elements 3, 7 and 11 and its bottom
// row is (0, 0, 0, 1).  (A * B) applied to a point applies B first, then A.
// OpenGL wants columns: upload with transpose true.
//
// The system uses T = float; double is also instantiated.

#include "LibOrn/Math/Tuple.h"

namespace LibOrn {
namespace Math {

template <typename T> class Matrix4x4
{
public:
  typedef T t_Element;

  // The identity.
  Matrix4x4();
  // Sixteen values in storage order (row by row).
  explicit Matrix4x4(const T values[16]);
  Matrix4x4(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22, T m23, T m30, T m31,
            T m32, T m33);

  // ---- Element access (no bounds check; r, c in 0..3, i in 0..15) ----
  // m[r][c] reads row r, column c.
  T *operator[](int r) { return m_Values + 4 * r; }
  const T *operator[](int r) const { return m_Values + 4 * r; }
  T &at(int r, int c) { return m_Values[4 * r + c]; }
  const T &at(int r, int c) const { return m_Values[4 * r + c]; }
  T *data() { return m_Values; }
  const T *data() const { return m_Values; }

  // ---- Makers ----
  static Matrix4x4 identity() { return Matrix4x4(); }
  static Matrix4x4 translation(const Tuple<T, 3> &t);
  static Matrix4x4 scale(const Tuple<T, 3> &s);
  static Matrix4x4 scale(T s) { return scale(Tuple<T, 3>(s)); }
  // Rotation by `angle` radians about `axis` (any non-zero length), right-hand
  // rule: about +z, a positive angle turns +x towards +y.
  static Matrix4x4 rotation(const Tuple<T, 3> &axis, T angle);
  // OpenGL-style projections (gluPerspective, glOrtho, gluLookAt): fovy in
  // radians, near and far positive distances, eye space looks down -z, so
  // a perspective matrix has -1 in row 3, column 2.
  static Matrix4x4 perspective(T fovy, T aspect, T znear, T zfar);
  static Matrix4x4 ortho(T left, T right, T bottom, T top, T znear, T zfar);
  static Matrix4x4 lookat(const Tuple<T, 3> &eye, const Tuple<T, 3> &target, const Tuple<T, 3> &up);

  bool operator==(const Matrix4x4 &o) const;
  bool operator!=(const Matrix4x4 &o) const { return !(*this == o); }

  // The product this x other: element (r, c) sums this(r, k) * other(k, c)
  // from zero, k = 0..3 in order.
  Matrix4x4 operator*(const Matrix4x4 &other) const;
  Matrix4x4 &operator*=(const Matrix4x4 &other) { return *this = *this * other; }

  // Affine transform of a point: rows 0..2 applied to (p, 1).  The bottom
  // row is ignored (no division by w), even for a projection.
  Tuple<T, 3> mulPoint(const Tuple<T, 3> &p) const;
  // Rows 0..2 applied to (v, 0): directions, no translation.
  Tuple<T, 3> mulVector(const Tuple<T, 3> &v) const;
  // The full product M v.
  Tuple<T, 4> mul(const Tuple<T, 4> &v) const;

  // Determinant by full cofactor expansion, in T precision.
  T det() const;
  // Adjugate divided by the determinant, no pivoting.  Throws Fatal
  // "Matrix4x4::inverse - nul determinant" when |det| < 1e-18 (this matrix
  // is left unchanged).
  Matrix4x4 inverse() const;
  Matrix4x4 transpose() const;

private:
  T m_Values[16];
};

typedef Matrix4x4<float> m4x4f;
typedef Matrix4x4<double> m4x4d;

extern template class Matrix4x4<float>;
extern template class Matrix4x4<double>;

} // namespace Math
} // namespace LibOrn
