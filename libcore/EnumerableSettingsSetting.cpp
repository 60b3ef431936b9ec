// The plug-in handle on one setting record.

#include "libcore/EnumerableSettings.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

namespace {

// Reads and writes the variable of one setting record through m_Setting, so a change shows at once
// to whoever else uses that record. The typed getters and setters pass through valueOf, which
// compares the type tag before casting. Choices are exchanged as texts but stored as an int index,
// and lookups by height or position go on to the static evaluators of EnumerableSettings.
typedef BrivoInterface::EnumerableSettingsInterface I;

const char *typeAsString(I::e_Type t)
{
  switch (t) {
  case I::e_Float:
    return "e_Float";
  case I::e_Int:
    return "e_Int";
  case I::e_Bool:
    return "e_Bool";
  case I::e_Select:
    return "e_Select";
  default:
    return "e_Unknown";
  }
}

// Returns the exception instead of throwing it, so the throw stays visible in valueOf.
LibOrn::Errors::Fatal typeMismatchException(I::e_Type actual, I::e_Type expected)
{
  return LibOrn::Errors::Fatal("[EnumerableSettings::Setting::getValue/setValue] type mismatch!\nSetting "
                               "type: %s\nExpected type: %s\n",
                               typeAsString(actual), typeAsString(expected));
}

// The variable of a record of the expected type; a type mismatch throws.
template <class T> T *valueOf(const EnumerableSettings::t_setting_nfo &s, I::e_Type expected)
{
  // rawptr carries no type, so this tag is all that guards the cast. An e_Select record also holds
  // an int, yet the int overloads refuse it.
  if (s.type != expected) {
    throw typeMismatchException(s.type, expected);
  }
  return static_cast<T *>(s.rawptr);
}

} // namespace

EnumerableSettings::Setting::~Setting() {}

bool EnumerableSettings::Setting::isPerLayerSetting() const
{
  // A painted field does not count here; isFieldSetting reports that.
  return !m_Setting->key_values.empty() || !m_Setting->rare().key_ratios.empty();
}

bool EnumerableSettings::Setting::isFieldSetting() const
{
  return m_Setting->hasField();
}

void EnumerableSettings::Setting::getValue(bool &value) const
{
  value = *valueOf<bool>(*m_Setting, e_Bool);
}
void EnumerableSettings::Setting::getValue(int &value) const
{
  value = *valueOf<int>(*m_Setting, e_Int);
}
void EnumerableSettings::Setting::getValue(float &value) const
{
  // For a multi-component record this is the first component only.
  value = *valueOf<float>(*m_Setting, e_Float);
}

void EnumerableSettings::Setting::getValue(std::string &value) const
{
  const t_setting_nfo &s = *m_Setting;
  const int index = *valueOf<int>(s, e_Select);
  // With three choices, 0 to 2 pass while -1 and 3 throw; an empty list always throws.
  if (index < 0 || size_t(index) >= s.selections.size()) {
    throw LibOrn::Errors::Fatal(
        "[EnumerableSettings::Setting::getValue] selection %d out of range for parameter '%s'", index,
        s.name.c_str());
  }
  value = s.selections[size_t(index)];
}

// The setters change the plain value only: per-height keys stay, and valueAtHeight keeps
// preferring them.
void EnumerableSettings::Setting::setValue(bool value)
{
  *valueOf<bool>(*m_Setting, e_Bool) = value;
}
void EnumerableSettings::Setting::setValue(int value)
{
  *valueOf<int>(*m_Setting, e_Int) = value;
}
void EnumerableSettings::Setting::setValue(float value)
{
  *valueOf<float>(*m_Setting, e_Float) = value;
}

void EnumerableSettings::Setting::setValue(std::string value)
{
  const t_setting_nfo &s = *m_Setting;
  int *index = valueOf<int>(s, e_Select);
  for (size_t n = 0; n < s.selections.size(); ++n) {
    // Exact match, first equal entry wins; without one the stored index stays as it was.
    if (s.selections[n] == value) {
      *index = int(n);
      return;
    }
  }
  throw LibOrn::Errors::Fatal(
      "[EnumerableSettings::Setting::setValue] invalid selection '%s' for parameter '%s'", value.c_str(),
      s.name.c_str());
}

BrivoInterface::EnumerableSettingsInterface::e_Type EnumerableSettings::Setting::getType() const
{
  return m_Setting->type;
}

BrivoInterface::EnumerableSettingsInterface::e_Units EnumerableSettings::Setting::getUnits() const
{
  return m_Setting->units;
}

BrivoInterface::EnumerableSettingsInterface::e_Flags EnumerableSettings::Setting::getFlags() const
{
  return m_Setting->flags;
}

double EnumerableSettings::Setting::valueAtHeight(double height_mm) const
{
  // Keys (0, 1) and (10, 3) give 2 at height 5; outside them the nearest end value holds.
  return EnumerableSettings::valueAtHeight(height_mm, m_Setting);
}

double EnumerableSettings::Setting::valueAtPosition(LibOrn::Math::Tuple<float, 3> position_mm) const
{
  if (!isFieldSetting()) {
    orn_assert(false);
  }
  // The result is a fraction, not a value in the setting's units: texel 0 gives 1.0, texel 255
  // gives 0.0.
  return EnumerableSettings::valueAtPosition(position_mm, m_Setting);
}
