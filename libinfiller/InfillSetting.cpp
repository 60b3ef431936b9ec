/*
 * Copies one setting into an object whose record points back into the object itself. The
 * constructors and the assignment therefore set these pointers directly or go through copyRecord,
 * which rebuilds the record around this object's slots; a memberwise copy would keep pointing at
 * the source. copyRecord moves no plain numbers: its callers fill value, min and max.
 */
#include "libinfiller/InfillSetting.h"

#include "LibOrn/Errors/Assert.h"

t_InfillSetting::t_InfillSetting(float v) : value(v)
{
  record.type = EnumerableSettings::e_Float;
  record.num_components = 1;
  record.rawptr = &value;
}

t_InfillSetting t_InfillSetting::percent(float value)
{
  t_InfillSetting s(value);
  // The limits are only declared, not applied: percent(120) keeps the value 120.
  s.setLimits(0.0f, 100.0f);
  s.record.units = EnumerableSettings::e_Percent;
  return s;
}

t_InfillSetting t_InfillSetting::degrees(float value)
{
  t_InfillSetting s(value);
  s.setLimits(0.0f, 360.0f);
  s.record.units = EnumerableSettings::e_Degrees;
  return s;
}

void t_InfillSetting::setLimits(float lo, float hi)
{
  min = lo;
  max = hi;
  record.rawptr_min = &min;
  record.rawptr_max = &max;
}

t_InfillSetting::t_InfillSetting(const t_Record &setting)
{
  orn_assert(setting.type == EnumerableSettings::e_Float || setting.type == EnumerableSettings::e_Field);
  // A field setting skips this block and keeps zeros in value, min and max.
  if (setting.type == EnumerableSettings::e_Float) {
    value = *static_cast<const float *>(setting.rawptr);
    min = setting.rawptr_min != nullptr ? *static_cast<const float *>(setting.rawptr_min) : 0.0f;
    max = setting.rawptr_max != nullptr ? *static_cast<const float *>(setting.rawptr_max) : 0.0f;
  }
  copyRecord(setting);
}

t_InfillSetting::t_InfillSetting(const t_InfillSetting &other)
    : value(other.value), min(other.min), max(other.max)
{
  copyRecord(other.record);
}

t_InfillSetting &t_InfillSetting::operator=(const t_InfillSetting &other)
{
  // copyRecord clears the record first, so assigning an object to itself would lose its key values
  // and field.
  if (this != &other) {
    value = other.value;
    min = other.min;
    max = other.max;
    copyRecord(other.record);
  }
  return *this;
}

void t_InfillSetting::copyRecord(const t_Record &from)
{
  record = t_Record();
  record.type = from.type;
  record.num_components = from.num_components;
  record.name = from.name;
  record.units = from.units;
  // Null stays null, so that readers can still tell that a value or a limit is absent.
  record.rawptr = from.rawptr != nullptr ? &value : nullptr;
  record.rawptr_min = from.rawptr_min != nullptr ? &min : nullptr;
  record.rawptr_max = from.rawptr_max != nullptr ? &max : nullptr;
  record.key_values = from.key_values;
  if (from.hasRare()) { // most settings have none; their copy reads the same defaults
    EnumerableSettings::t_setting_rare &rare = record.editRare();
    rare.key_ratios = from.rare().key_ratios;
    rare.field = from.rare().field;
    rare.field_box_mm = from.rare().field_box_mm;
    rare.field_fill_values = from.rare().field_fill_values;
  }
}

double t_InfillSetting::atPosition(const LibOrn::Math::Tuple<float, 3> &position) const
{
  return EnumerableSettings::valueAtPosition(position, record);
}
