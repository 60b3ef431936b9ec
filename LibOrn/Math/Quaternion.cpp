/*
 * Builds a rotation from axis and angle, composes rotations, and applies them to a vector or turns
 * them into a matrix. transform goes through the product twice, whereas toMatrix is expanded from
 * the elements and matches it only at unit length. Products are not renormalised, so rounding
 * error builds up over long chains.
 */
#include "LibOrn/Math/Quaternion.h"

#include <cmath>

namespace LibOrn {
namespace Math {

template <typename T> Quaternion<T>::Quaternion(const Tuple<T, 3> &axis, T angle)
{
  // Halved because transform multiplies by the quaternion on both sides: 90 degrees about z stores
  // about (0, 0, 0.707, 0.707).
  const T halfAngle = angle * T(0.5);
  // Sine and cosine in double, then rounded to T.
  const T s = static_cast<T>(std::sin(static_cast<double>(halfAngle)));
  w = static_cast<T>(std::cos(static_cast<double>(halfAngle)));
  const T len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  x = axis.x / len * s;
  y = axis.y / len * s;
  z = axis.z / len * s;
}

template <typename T> Quaternion<T> operator*(const Quaternion<T> &a, const Quaternion<T> &b)
{
  const Tuple<T, 3> av = a.vector();
  const Tuple<T, 3> bv = b.vector();
  // The cross term makes the order of factors matter.
  const Tuple<T, 3> v = a.w * bv + b.w * av + cross(av, bv);
  return Quaternion<T>(v.x, v.y, v.z, a.w * b.w - dot(av, bv));
}

template <typename T> Tuple<T, 3> Quaternion<T>::transform(const Tuple<T, 3> &v) const
{
  const Quaternion<T> r = *this * Quaternion<T>(v.x, v.y, v.z, T(0)) * conjugate();
  return r.vector();
}

template <typename T> Matrix4x4<T> Quaternion<T>::toMatrix() const
{
  return Matrix4x4<T>(T(1) - T(2) * (y * y + z * z), T(2) * (x * y - z * w), T(2) * (x * z + y * w), T(0),
                      T(2) * (x * y + z * w), T(1) - T(2) * (x * x + z * z), T(2) * (y * z - x * w), T(0),
                      T(2) * (x * z - y * w), T(2) * (y * z + x * w), T(1) - T(2) * (x * x + y * y), T(0),
                      T(0), T(0), T(0), T(1));
}

// The header declares these extern, so another element type needs its own lines here.
template class Quaternion<float>;
template class Quaternion<double>;
template Quaternion<float> operator*(const Quaternion<float> &, const Quaternion<float> &);
template Quaternion<double> operator*(const Quaternion<double> &, const Quaternion<double> &);

} // namespace Math
} // namespace LibOrn
