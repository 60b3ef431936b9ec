#pragma once
// One setting of a brush as an infill pattern reads it: a copy, made once
// per run, of the setting's value, declared limits, unit and key and,
// where it varies, of its per-height key values or its painted 3D field.
// The patterns read such copies only, never the settings registry, so that
// each infiller owns what it reads whatever thread fills its slices.
//
// The copy is kept in the registry's own form (`record`), whose value and
// limit pointers point at this object's `value`, `min` and `max` (a limit
// pointer stays null where the setting declares no limit; a field setting
// has no value pointer), so that the registry's readers serve it unchanged;
// copying the object points the copy's record at the copy's slots.

#include "LibOrn/Math/Tuple.h"
#include "libcore/EnumerableSettings.h"

#include <string>

struct t_InfillSetting
{
  typedef EnumerableSettings::t_setting_nfo t_Record;

  // A float setting of `value`, without limits, unit, key values or field
  // (tests state a constant in a line, then add what they need).
  explicit t_InfillSetting(float value = 0.0f);
  // The copy of a float setting or of a painted field setting (type
  // e_Field); any other type is a programming error (assertion).
  explicit t_InfillSetting(const t_Record &setting);
  t_InfillSetting(const t_InfillSetting &other);
  t_InfillSetting &operator=(const t_InfillSetting &other);

  // A percentage and an angle as the settings declare them: limits 0 and
  // 100 with unit e_Percent, limits 0 and 360 with unit e_Degrees.
  static t_InfillSetting percent(float value);
  static t_InfillSetting degrees(float value);
  // Declares the limits `lo` and `hi` (the record points at them).
  void setLimits(float lo, float hi);

  // The value at `height` mm: the plain value, or the key values
  // interpolated (EnumerableSettings::valueAtHeight).  Not for a field
  // setting without a value (assertion).
  double atHeight(double height) const { return EnumerableSettings::valueAtHeight(height, record); }
  // 1 - (trilinear sample of the field at `position` mm) / 255, as
  // EnumerableSettings::valueAtPosition; the setting must hold a field
  // (assertion).
  double atPosition(const LibOrn::Math::Tuple<float, 3> &position) const;
  bool hasField() const { return record.hasField(); }
  // Whether the value changes with the height (key values or key ratios).
  bool perHeight() const { return !record.key_values.empty() || !record.rare().key_ratios.empty(); }

  float value = 0.0f; // the plain value
  float min = 0.0f;   // the declared limits, where the record points at them
  float max = 0.0f;
  t_Record record;

private:
  // Copies what the patterns read of `from` into `record`, pointing at
  // this object's slots.
  void copyRecord(const t_Record &from);
};
