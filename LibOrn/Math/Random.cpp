#include "LibOrn/Math/Random.h"

#include <cstdlib>

namespace LibOrn {
namespace Math {

namespace {
// 2^-31: maps rand()'s range onto [0, 1).  The product is formed in double
// and only then rounded to float, which is why values near the top of
// rand()'s range give exactly 1.0f.
const double c_InvTwoPow31 = 1.0 / 2147483648.0;

double unitDraw(int randValue)
{
  return static_cast<double>(randValue % 2147483647) * c_InvTwoPow31;
}
} // namespace

float rndOf(int randValue)
{
  return static_cast<float>(unitDraw(randValue));
}

float srndOf(int randValue)
{
  return static_cast<float>((unitDraw(randValue) - 0.5) * 2.0);
}

float rnd()
{
  return rndOf(std::rand());
}

float srnd()
{
  return srndOf(std::rand());
}

} // namespace Math
} // namespace LibOrn
