#pragma once
// A small field for the tests of the optimiser and the program that prints
// its kernels for them: angles that vary over a 24 x 24 grid, a phase, and
// two cells that hold their angle.  Its optimised kernels depend on the
// order of the updates whenever a correction reads kernels that the same
// pass has already written.

#include "lib/libquivaro/Quivaro.h"

#include <cmath>
#include <vector>

// Runs `q` on the field; level 0's words afterwards.  Needs a current GL
// context.
inline std::vector<unsigned> optimisedTestField(Quivaro &q)
{
  const int n = 24;
  q.m_UseAngles = 1;
  q.m_Phase = 0.3;
  q.m_Angles.clear();
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      q.m_Angles.push_back({float(std::sin(0.7 * x) + std::cos(0.4 * y)), Quivaro::e_None});
    }
  }
  q.m_Angles[size_t(3 + 5 * n)].second = Quivaro::e_Angle;
  q.m_Angles[size_t(20 + 17 * n)].second = Quivaro::e_Angle;
  q.run(n, n);
  return q.levelWords(0);
}
