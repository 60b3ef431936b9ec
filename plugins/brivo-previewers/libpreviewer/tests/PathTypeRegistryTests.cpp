// The path-type registry and the legend word: hidden types, stable bits,
// and the word carried exactly through G-buffer target 2.

#include "plugins/brivo-previewers/libpreviewer/PathTypeRegistry.h"

#include <gtest/gtest.h>

using namespace nubo;

TEST(PathTypeRegistry, TravelRetractSeamAndIroningRegisterHiddenOthersShown)
{
  t_PathTypes types;
  for (const char *name : {"Travel", "Retract", "Seam", "Ironing"}) {
    registerPathType(types, name);
    EXPECT_FALSE(types.at(name)) << name;
  }
  const unsigned bit = registerPathType(types, "Perimeter");
  EXPECT_TRUE(types.at("Perimeter"));
  types["Perimeter"] = false; // hidden by the user
  EXPECT_EQ(registerPathType(types, "Perimeter"), bit);
  EXPECT_FALSE(types.at("Perimeter"));
  EXPECT_EQ(bit, 1u << unsigned(pathTypeIndex("Perimeter")));
  EXPECT_EQ(pathTypeName(pathTypeIndex("Perimeter")), "Perimeter");
  EXPECT_EQ(pathTypeIndex("No such type"), 16);
}

TEST(PathTypeRegistry, LegendWordsOfEveryToolSurviveTargetTwoBitExact)
{
  for (const char *name : {"Perimeter", "Support", "Shield", "Travel"}) {
    for (int tool = -1; tool < 16; ++tool) {
      const uint32_t word = legendWord(legendBit(name), tool);
      // What the fragment stages write: low and high half as floats.
      const float red = float(word & 0xFFFFu), green = float(word >> 16);
      uint32_t back = 0;
      ASSERT_TRUE(legendWordOfPixel(red, green, back));
      EXPECT_EQ(back, word) << name << " tool " << tool;
      std::string decoded = "stale";
      int extruder = -7;
      decodeLegendWord(back, decoded, extruder);
      EXPECT_EQ(decoded, name);
      EXPECT_EQ(extruder, tool < 0 ? -7 : tool);
    }
  }
  // Tools 8 and up put the word above 2^24, where a single float loses the
  // low legend bits.
  const uint32_t high = legendWord(legendBit("Bridge"), 8);
  EXPECT_NE(uint32_t(float(high)), high);
  uint32_t w = 0;
  EXPECT_FALSE(legendWordOfPixel(-1.0f, 0.0f, w)) << "background";
}
