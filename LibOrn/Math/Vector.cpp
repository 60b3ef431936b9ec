/*
 * Builds two unit axes perpendicular to a given vector, and generates from one macro the makers
 * that forward their arguments to the Tuple constructor.
 */
#include "LibOrn/Math/Vector.h"

#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace Math {

std::pair<Tuple<float, 3>, Tuple<float, 3>> frame(const Tuple<float, 3> &v)
{
  // 1e-5 on the squared length of a projection: below it the direction of
  // the projection is too noisy to build an axis from.
  const float c_MinSqLength = 1e-5f;
  Tuple<float, 3> t1;
  // A quarter turn of v's xy projection is perpendicular to v whatever v.z is, but vanishes when v
  // lies along z. So (0, 0, 2) takes the xz branch, giving t1 = (1, 0, 0) and t2 = (0, 1, 0).
  if (v.x * v.x + v.y * v.y >= c_MinSqLength) {
    t1 = normalize(Tuple<float, 3>(-v.y, v.x, 0.0f));
  } else if (v.x * v.x + v.z * v.z >= c_MinSqLength) {
    t1 = normalize(Tuple<float, 3>(v.z, 0.0f, -v.x));
  } else {
    // The limit is absolute, so length counts as well as direction: (0.001, 0, 0) gives 1e-6 in
    // both tests and ends here.
    throw LibOrn::Errors::Fatal("LibOrn::Math::Vector::frame - cannot create frame!");
  }
  // With t1 unit and perpendicular to v, the cross product has v's length; normalising removes it,
  // so v need not be unit.
  const Tuple<float, 3> t2 = normalize(cross(v, t1));
  return std::make_pair(t1, t2);
}

#define LIBORN_MAKERS(Letter, T)                                                                             \
  Tuple<T, 2> V2##Letter(T x, T y)                                                                           \
  {                                                                                                          \
    return Tuple<T, 2>(x, y);                                                                                \
  }                                                                                                          \
  Tuple<T, 3> V3##Letter(T x, T y, T z)                                                                      \
  {                                                                                                          \
    return Tuple<T, 3>(x, y, z);                                                                             \
  }                                                                                                          \
  Tuple<T, 4> V4##Letter(T x, T y, T z, T w)                                                                 \
  {                                                                                                          \
    return Tuple<T, 4>(x, y, z, w);                                                                          \
  }

// Vector.h declares the makers one by one, so a new element type needs three declarations there
// besides its line here.
LIBORN_MAKERS(H, half)
LIBORN_MAKERS(F, float)
LIBORN_MAKERS(D, double)
LIBORN_MAKERS(I, int)
LIBORN_MAKERS(U, unsigned int)
LIBORN_MAKERS(C, char)
LIBORN_MAKERS(B, unsigned char)
LIBORN_MAKERS(S, short)

#undef LIBORN_MAKERS

} // namespace Math
} // namespace LibOrn
