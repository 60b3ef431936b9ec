#include "LibOrn/Math/Random.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace LibOrn::Math;

// rand() values and what rnd/srnd make of them: both ends of rand()'s range
// and the points where the product rounds to exactly 1.0f.
TEST(Random, MapsRandValuesOntoUnitRanges)
{
  struct t_Case
  {
    int rand;
    float rnd;
    float srnd;
  };
  const float belowOne = 1.0f - 1.0f / 16777216.0f; // largest float < 1
  const t_Case cases[] = {
      {0, 0.0f, -1.0f},
      {2147483647, 0.0f, -1.0f},
      {1073741824, 0.5f, 0.0f},
      {2147483583, belowOne, belowOne},
      {2147483584, 1.0f, belowOne},
      {2147483615, 1.0f, belowOne},
      {2147483616, 1.0f, 1.0f},
      {2147483646, 1.0f, 1.0f},
  };
  for (const t_Case &c : cases) {
    EXPECT_EQ(rndOf(c.rand), c.rnd) << c.rand;
    EXPECT_EQ(srndOf(c.rand), c.srnd) << c.rand;
  }
}

TEST(Random, SharesTheCLibraryGenerator)
{
  std::srand(1234);
  const int a = std::rand();
  const int b = std::rand();
  std::srand(1234);
  EXPECT_EQ(rnd(), rndOf(a));
  EXPECT_EQ(srnd(), srndOf(b));
  for (int i = 0; i < 1000; ++i) {
    const float r = rnd();
    const float s = srnd();
    ASSERT_TRUE(r >= 0.0f && r <= 1.0f) << r;
    ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
  }
}
