/*
 * Pins down two promises of the settings interface: the numeric values of its enumerations, and
 * the brush and extruder counts an object reports when it overrides neither. The first test checks
 * sizes at compile time and values at run time; the second builds a minimal subclass and asks it
 * through the base.
 */
#include "BrivoInterface/EnumerableSettingsInterface.h"

#include <gtest/gtest.h>

#include <cstdint>

using BrivoInterface::EnumerableSettingsInterface;
typedef EnumerableSettingsInterface I;

// Plug-ins built against an older copy of this header exchange these values
// as plain 32-bit integers: they must never change.
TEST(EnumerableSettingsInterface, VocabularyValuesAreFixed)
{
  static_assert(sizeof(I::e_Type) == 4 && sizeof(I::e_Flags) == 4 && sizeof(I::e_Units) == 4,
                "the vocabulary is held as 32-bit values");
  // The position in this list is the expected value, so the order matters; a type added here also
  // needs a higher bound in the loop below.
  const int types[] = {I::e_None,   I::e_Float, I::e_Int,    I::e_Bool,           I::e_String, I::e_Select,
                       I::e_Ratios, I::e_Field, I::e_Button, I::e_OverhangPoints, I::e_Frame};
  for (int n = 0; n <= 10; ++n) {
    EXPECT_EQ(types[n], n);
  }
  // The union is 15 only when the four flags cover bits 0 to 3 between them and set no higher bit
  // (1 + 2 + 4 + 8).
  EXPECT_EQ(int(I::e_CanBePerLayer | I::e_Hidden | I::e_CanBeField | I::e_HasParameters), 15);
  EXPECT_EQ(int(I::e_HasParameters), 8);
  EXPECT_EQ(int(I::e_Degrees), 6);
  EXPECT_EQ(int(I::e_WholeNumber), 5);
}

namespace {

// The smallest settings object: only what has no default.
struct NoSettings : public EnumerableSettingsInterface
{
  // The null results only make the class concrete; no test calls these three operations.
  std::unique_ptr<SettingInterface> getSettingByName(const std::string &) const override { return nullptr; }
  std::unique_ptr<SettingInterface> addSelectionFromPlugin(int *, const std::string &,
                                                           const std::vector<std::string> &,
                                                           const std::string &, const std::string &,
                                                           const std::string &, int, void (*)(void *), void *,
                                                           std::function<bool()>, e_Units, e_Flags) override
  {
    return nullptr;
  }
  std::unique_ptr<SettingInterface> addTypedSettingFromPlugin(e_Type, void *, void *, void *,
                                                              const std::string &, const std::string &,
                                                              const std::string &, const std::string &, int,
                                                              std::function<bool()>, e_Units,
                                                              e_Flags) override
  {
    return nullptr;
  }
};

} // namespace

TEST(EnumerableSettingsInterface, SettingsObjectsCountNoBrushesOrExtrudersByDefault)
{
  NoSettings s;
  // Going through a const base reference checks that both counts can be read from settings that
  // may not be changed.
  const EnumerableSettingsInterface &i = s;
  EXPECT_EQ(i.getNumberOfBrushes(), 0);
  EXPECT_EQ(i.getNumberOfExtruders(), 0);
}
