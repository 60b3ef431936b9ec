#pragma once
// Rotations as quaternions, stored x, y, z, w: (x, y, z) is the vector
// part, w the scalar part.  Angles in radians, right-hand rule.
//
// The system uses T = float; double is also instantiated.

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

namespace LibOrn {
namespace Math {

template <typename T> class Quaternion
{
public:
  T x, y, z, w;

  // The identity rotation (0, 0, 0, 1).
  Quaternion() : x(0), y(0), z(0), w(1) {}
  Quaternion(T qx, T qy, T qz, T qw) : x(qx), y(qy), z(qz), w(qw) {}
  // The rotation by `angle` radians about `axis`, counter-clockwise when the
  // axis points at the viewer.  The axis is normalised here (any length),
  // but must not be zero: a zero axis gives NaN elements (unchecked).
  Quaternion(const Tuple<T, 3> &axis, T angle);

  Tuple<T, 3> vector() const { return Tuple<T, 3>(x, y, z); }
  Tuple<T, 4> asTuple() const { return Tuple<T, 4>(x, y, z, w); }
  Quaternion conjugate() const { return Quaternion(-x, -y, -z, w); }

  // The vector part of q (v, 0) conj(q).  For a unit quaternion this is the
  // rotation of v; otherwise v is also scaled by the squared length.
  Tuple<T, 3> transform(const Tuple<T, 3> &v) const;

  // The rotation matrix of this (unit) quaternion, rows
  // (1-2(y^2+z^2), 2(xy-zw), 2(xz+yw)), (2(xy+zw), 1-2(x^2+z^2), 2(yz-xw)),
  // (2(xz-yw), 2(yz+xw), 1-2(x^2+y^2)), completed with (0, 0, 0, 1).
  Matrix4x4<T> toMatrix() const;

  bool operator==(const Quaternion &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const Quaternion &o) const { return !(*this == o); }
};

// Hamilton product a x b: applying it rotates by b first, then by a.
template <typename T> Quaternion<T> operator*(const Quaternion<T> &a, const Quaternion<T> &b);

typedef Quaternion<float> quatf;
typedef Quaternion<double> quatd;

extern template class Quaternion<float>;
extern template class Quaternion<double>;
extern template Quaternion<float> operator*(const Quaternion<float> &, const Quaternion<float> &);
extern template Quaternion<double> operator*(const Quaternion<double> &, const Quaternion<double> &);

} // namespace Math
} // namespace LibOrn
