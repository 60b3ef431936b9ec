/*
 * Checks the fixed-size tuple and the 16-bit half type. Compile-time assertions pin the type names
 * and the packed layout; the tests then cover construction, comparison, element-wise arithmetic,
 * index checking, normalisation and the building of a frame around a vector. Failing calls are
 * expected to throw LibOrn::Errors::Fatal, and the message text is checked as well in the index
 * and frame tests. The half cases compare raw bits, because equal values such as 0 and -0 can
 * differ there.
 */
#include "LibOrn/Math/Tuple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

using namespace LibOrn::Math;

// The short names and the storage: N elements side by side, nothing else.
static_assert(std::is_same<v2i, Tuple<int, 2>>::value, "v2i");
static_assert(std::is_same<v3f, Tuple<float, 3>>::value, "v3f");
static_assert(std::is_same<v4b, Tuple<unsigned char, 4>>::value, "v4b");
static_assert(std::is_same<v3u, Tuple<unsigned int, 3>>::value, "v3u");
static_assert(sizeof(v3f) == 3 * sizeof(float), "v3f layout");
static_assert(sizeof(v4b) == 4, "v4b layout");
static_assert(sizeof(v2h) == 4, "v2h layout");
// Sizes beyond the short names must be packed in the same way.
static_assert(sizeof(Tuple<float, 16>) == 16 * sizeof(float), "16-tuple layout");
static_assert(sizeof(Tuple<short, 5>) == 5 * sizeof(short), "5-tuple layout");
static_assert(std::is_trivially_copyable<v3f>::value, "tuples copy as bytes");
static_assert(std::is_standard_layout<v3f>::value, "tuples are standard layout");

TEST(Tuple, BuildsFromOneScalarOrFromElements)
{
  EXPECT_EQ(v2i(-1), V2I(-1, -1));
  EXPECT_EQ(v3f(1, 2, 3), V3F(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(v3f(), v3f(0.0f));
  const v3f p(1.5f, -2.0f, 4.0f);
  EXPECT_EQ(p.x, 1.5f);
  EXPECT_EQ(p.y, -2.0f);
  EXPECT_EQ(p.z, 4.0f);
  EXPECT_EQ(&p[1], &p.y) << "named members and indices are the same storage";
  const Tuple<float, 5> ratios(0.5f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ratios[i], 0.5f);
  }
}

TEST(Tuple, ComparesElementByElement)
{
  EXPECT_TRUE(V3I(1, 2, 3) == V3I(1, 2, 3));
  EXPECT_TRUE(V3I(1, 2, 3) != V3I(1, 2, 4));
  EXPECT_FALSE(V3I(1, 2, 3) != V3I(1, 2, 3));
  // Lexicographic order: the first differing element decides.
  EXPECT_TRUE(V3I(1, 9, 9) < V3I(2, 0, 0));
  EXPECT_TRUE(V3I(1, 2, 3) < V3I(1, 2, 4));
  EXPECT_FALSE(V3I(1, 2, 3) < V3I(1, 2, 3));
  EXPECT_FALSE(V3I(2, 0, 0) < V3I(1, 9, 9));
  // Unlike operator<, allLteq looks at all elements: (1, 4) against (1, 3) fails on y although x
  // is equal.
  EXPECT_TRUE(V2F(1, 2).allLteq(V2F(1, 3)));
  EXPECT_FALSE(V2F(1, 4).allLteq(V2F(1, 3)));
}

TEST(Tuple, MakersKeepElementsInOrder)
{
  EXPECT_EQ(V4F(1, 2, 3, 4)[3], 4.0f);
  EXPECT_EQ(V4D(1, 2, 3, 4)[0], 1.0);
  // 4000000000 does not fit a signed int, so a maker that passed through int would change it.
  EXPECT_EQ(V3U(7u, 8u, 4000000000u).z, 4000000000u);
  EXPECT_EQ(V4B(1, 2, 3, 255).w, 255);
  EXPECT_EQ(V2C('a', 'b').y, 'b');
  EXPECT_EQ(V3S(-32768, 0, 32767).x, -32768);
  EXPECT_EQ(V4I(1, 2, 3, -4).w, -4);
  const v3h h = V3H(half(1.0f), half(-2.0f), half(0.5f));
  // A half has 1 sign bit, 5 exponent bits with bias 15 and 10 fraction bits. 1.0 is 15 << 10 =
  // 0x3C00; -2.0 is the sign bit 0x8000 plus 16 << 10, 0xC000 in all.
  EXPECT_EQ(h.x.m_Bits, 0x3C00);
  EXPECT_EQ(h.y.m_Bits, 0xC000);
  EXPECT_EQ(h.z.m_Bits, 0x3800);
}

TEST(Tuple, ArithmeticIsElementWise)
{
  EXPECT_EQ(V3F(1, 2, 3) + V3F(1, 1, 1), V3F(2, 3, 4));
  EXPECT_EQ(V3F(1, 2, 3) - V3F(1, 1, 1), V3F(0, 1, 2));
  EXPECT_EQ(V3F(1, 2, 3) * 2.0, V3F(2, 4, 6));
  EXPECT_EQ(2.0f * V3F(1, 2, 3), V3F(2, 4, 6));
  EXPECT_EQ(V3F(2, 4, 6) / 2, V3F(1, 2, 3));
  EXPECT_EQ(V2I(2, 3) * V2I(4, 5), V2I(8, 15));
  EXPECT_EQ(-V2I(2, -3), V2I(-2, 3));
  EXPECT_EQ(dot(V3F(1, 2, 3), V3F(4, 5, 6)), 32.0f);
  EXPECT_EQ(cross(V3F(1, 0, 0), V3F(0, 1, 0)), V3F(0, 0, 1));
  // The minimum is taken per element, so (1, 2) equals neither operand.
  EXPECT_EQ(tupleMin(V2I(1, 5), V2I(3, 2)), V2I(1, 2));
  EXPECT_EQ(tupleMax(V2I(1, 5), V2I(3, 2)), V2I(3, 5));
  EXPECT_EQ(v2f(V2I(3, -4)), V2F(3, -4));
}

// Out-of-range access throws the assertion-style Fatal that names the
// tuple header and its line 275.
TEST(Tuple, OutOfRangeIndexThrowsFatalWithAssertText)
{
  struct t_Case
  {
    const char *name;
    int index;
  };
  // The most negative int is written as a subtraction because 2147483648 itself does not fit an
  // int.
  const t_Case cases[] = {{"minus one", -1}, {"size", 3}, {"far", 1000}, {"most negative", -2147483647 - 1}};
  // The start and end of the message are checked separately because the path between them depends
  // on how the build names the header.
  const std::string prefix = "**ASSERT FAILED** (i>=0) && (i<T_N), file ";
  const std::string suffix = "LibOrn/Math/Tuple.h, line 275";
  for (const t_Case &c : cases) {
    v3f v(1.0f);
    try {
      v[c.index] = 0.0f;
      ADD_FAILURE() << c.name << ": no throw";
    } catch (const LibOrn::Errors::Fatal &e) {
      const std::string msg = e.message();
      EXPECT_EQ(msg.compare(0, prefix.size(), prefix), 0) << c.name << ": " << msg;
      // A message shorter than the suffix would make the subtraction below wrap around, so the
      // test stops here instead.
      ASSERT_GE(msg.size(), suffix.size());
      EXPECT_EQ(msg.substr(msg.size() - suffix.size()), suffix) << c.name << ": " << msg;
    }
    EXPECT_EQ(v, v3f(1.0f)) << c.name << ": nothing written";
  }
  const v2i cv(1, 2);
  EXPECT_THROW(cv[2], LibOrn::Errors::Fatal);
  EXPECT_NO_THROW(cv[1]);
}

TEST(Tuple, LengthAndNormalizeSafe)
{
  EXPECT_DOUBLE_EQ(length(V2D(3, 4)), 5.0);
  const v2f n = normalize_safe(V2F(3, 4));
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.8f);

  struct t_Case
  {
    const char *name;
    v2d in;
    bool zero;
  };
  // The limit belongs to the zero side: a length of exactly 1e-9 gives the zero vector. (3e-10,
  // 4e-10) has length 5e-10.
  const t_Case cases[] = {
      {"length exactly 1e-9", V2D(1e-9, 0), true},
      {"length below 1e-9", V2D(3e-10, 4e-10), true},
      {"zero", V2D(0, 0), true},
      {"just above 1e-9", V2D(1.0000001e-9, 0), false},
      {"ordinary", V2D(-2, 0), false},
  };
  for (const t_Case &c : cases) {
    const v2d r = normalize_safe(c.in);
    if (c.zero) {
      EXPECT_EQ(r, v2d(0.0)) << c.name;
    } else {
      EXPECT_NEAR(length(r), 1.0, 1e-12) << c.name;
    }
  }
  EXPECT_EQ(normalize_safe(V3F(0, 0, 1e-10f)), v3f(0.0f));
  EXPECT_EQ(normalize_safe(V3F(0, 0, -5)), V3F(0, 0, -1));
}

TEST(Tuple, FrameIsOrthonormalOrThrows)
{
  // The first and last inputs have x^2 + y^2 below 1e-5 (0 and 1e-6), the middle two above it, so
  // both ways of choosing the first axis are tried.
  const v3f inputs[] = {V3F(0, 0, 1), V3F(1, 0, 0), V3F(1, 2, 3), V3F(0, 1e-3f, 5)};
  for (const v3f &v : inputs) {
    const auto f = frame(v);
    EXPECT_NEAR(length(f.first), 1.0f, 1e-6f);
    EXPECT_NEAR(length(f.second), 1.0f, 1e-6f);
    // v is not a unit vector here, and rounding in the dot product grows with its length, so the
    // tolerance is wider than for the unit axes.
    EXPECT_NEAR(dot(f.first, v), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(f.second, v), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(f.first, f.second), 0.0f, 1e-6f);
  }
  // (0, 0, 1) has x^2 + y^2 = 0 < 1e-5, so the first axis is (z, 0, -x).
  EXPECT_EQ(frame(V3F(0, 0, 1)).first, V3F(1, 0, 0));
  try {
    // x^2 + y^2 is 1e-6, and the substitute axis (z, 0, -x) = (1e-3, 0, 0) is just as short, so
    // neither choice gives a usable axis.
    frame(V3F(0, 1e-3f, 1e-3f));
    ADD_FAILURE() << "no throw";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "LibOrn::Math::Vector::frame - cannot create frame!");
  }
}

TEST(Half, ConvertsExactlyAndRoundsToNearestEven)
{
  EXPECT_EQ(half(0.0f).m_Bits, 0x0000);
  EXPECT_EQ(half(-0.0f).m_Bits, 0x8000);
  EXPECT_EQ(half(1.0f).m_Bits, 0x3C00);
  EXPECT_EQ(half(65504.0f).m_Bits, 0x7BFF);
  // 65504 is the largest finite half; 1e6 lies beyond it and becomes infinity, 0x7C00.
  EXPECT_EQ(half(1e6f).m_Bits, 0x7C00);
  EXPECT_EQ(half(std::ldexp(1.0f, -24)).m_Bits, 0x0001);
  // The smallest positive half is 2^-24. A quarter of it is nearer to zero and rounds down to it.
  EXPECT_EQ(half(std::ldexp(1.0f, -26)).m_Bits, 0x0000);
  // Halves just above 1 are 2^-10 apart, so 1 + 2^-11 lies midway between 0x3C00 and 0x3C01, and 1
  // + 3 * 2^-11 midway between 0x3C01 and 0x3C02. The even pattern wins both times.
  EXPECT_EQ(half(1.0f + std::ldexp(1.0f, -11)).m_Bits, 0x3C00) << "tie goes to even";
  EXPECT_EQ(half(1.0f + 3 * std::ldexp(1.0f, -11)).m_Bits, 0x3C02) << "tie goes to even";
  EXPECT_TRUE(std::isnan(half(std::nanf("")).toFloat()));
  // Every non-NaN half survives a round trip through float.
  for (unsigned bits = 0; bits < 0x10000u; ++bits) {
    const half h = half::fromBits(static_cast<uint16_t>(bits));
    const float f = h.toFloat();
    // Many bit patterns mean NaN, so the exact pattern is not required to come back.
    if (std::isnan(f)) {
      continue;
    }
    ASSERT_EQ(half(f).m_Bits, bits) << "bits " << bits;
  }
}
