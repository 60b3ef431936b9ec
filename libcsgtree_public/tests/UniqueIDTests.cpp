#include "libcsgtree_public/UniqueID.h"

#include <gtest/gtest.h>

#include <map>

TEST(UniqueID, HandsOutConsecutiveData1AndZerosElsewhere)
{
  _UniqueID a = _UniqueID::next();
  _UniqueID b = _UniqueID::next();
  EXPECT_EQ(a.Data1 + 1, b.Data1);
  EXPECT_EQ(0, b.Data2);
  EXPECT_EQ(0, b.Data3);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(0, b.Data4[i]);
  }
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_NE(a, b);
}

TEST(UniqueID, CounterWrapsAround)
{
  const uint32_t saved = _UniqueID::UniqueData1;
  _UniqueID::UniqueData1 = 0xFFFFFFFFu;
  EXPECT_EQ(0xFFFFFFFFu, _UniqueID::next().Data1);
  EXPECT_EQ(0u, _UniqueID::next().Data1);
  _UniqueID::UniqueData1 = saved;
}

// Maps keyed by identifiers rely on a strict order over all 16 bytes,
// unsigned: identifiers that differ only in the last byte of Data4 (or by a
// byte above 127) must still be told apart and ordered.
TEST(UniqueID, OrdersLexicographicallyAndUnsigned)
{
  _UniqueID lo, hi;
  lo.Data1 = hi.Data1 = 7;
  hi.Data4[7] = 1;
  EXPECT_TRUE(lo < hi);
  EXPECT_FALSE(hi < lo);
  EXPECT_FALSE(lo == hi);

  _UniqueID a, b;
  a.Data4[0] = 0x80; // above 127: unsigned order puts it after 0x7F
  b.Data4[0] = 0x7F;
  b.Data4[1] = 0xFF;
  EXPECT_TRUE(b < a);

  _UniqueID c, d;
  c.Data1 = 1;
  d.Data2 = 0xFFFF; // Data1 decides before Data2
  EXPECT_TRUE(d < c);

  std::map<_UniqueID, int> m;
  m[lo] = 1;
  m[hi] = 2;
  m[a] = 3;
  EXPECT_EQ(3u, m.size());
  EXPECT_EQ(2, m[hi]);
}
