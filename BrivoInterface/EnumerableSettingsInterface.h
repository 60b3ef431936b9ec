#pragma once
// The settings registry as plug-ins see it.
//
// This header is compiled into the program and into every plug-in, and
// plug-ins call the operations below by their position in the virtual table.
// The declaration order of the virtual operations of both classes is
// therefore part of the plug-in binary interface: never reorder, insert or
// remove one.  The enumerations are stored as 32-bit values in settings files
// and handed across the boundary as they are, so their values are fixed too.

#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BrivoInterface {

class EnumerableSettingsInterface
{
public:
  // The kind of value a setting stands for; decides what its value pointer
  // points at.
  enum e_Type : int32_t
  {
    e_None = 0,           // no value of its own (a label)
    e_Float = 1,          // float
    e_Int = 2,            // int
    e_Bool = 3,           // bool
    e_String = 4,         // std::string
    e_Select = 5,         // int, index into the choices
    e_Ratios = 6,         // LibOrn::Math::Tuple<float,5> mixing ratios
    e_Field = 7,          // no variable: the value is the painted 3D field
    e_Button = 8,         // bool inside the record (the parameter toggle)
    e_OverhangPoints = 9, // no variable: the overhang point block
    e_Frame = 10          // no variable: the picked frame
  };

  // Bit set.
  enum e_Flags : int32_t
  {
    e_CanBePerLayer = 1, // may hold per-height key values (or ratios)
    e_Hidden = 2,        // not shown in the panel, left out of XML files
    e_CanBeField = 4,    // may hold a painted 3D field
    e_HasParameters = 8, // a button shows a parameter toggle
    // A length or size (a layer height, a thickness, a width, a diameter, a
    // step): a negative value cannot make sense, and neither can zero when
    // the declared lower bound is above zero.  Scripts that give one are
    // refused instead of clamped.
    e_Size = 16
  };

  // Unit shown after a value.
  enum e_Units : int32_t
  {
    e_NoUnit = 0,
    e_Millimeters = 1,
    e_DegreesCelsius = 2,
    e_MillimetersPerSecond = 3,
    e_Percent = 4,     // a field then ranges over 0..100
    e_WholeNumber = 5, // the field editor picks whole numbers
    e_Degrees = 6      // a field then ranges over 0..360 (directions)
  };

  friend constexpr e_Flags operator|(e_Flags a, e_Flags b) { return e_Flags(int(a) | int(b)); }

  // One setting of the host's registry, as a plug-in reaches it.  A handle
  // shares the setting with the registry: deleting it never removes the
  // setting.  Every operation raises LibOrn::Errors::Fatal on a type mismatch
  // and leaves the value unchanged.
  class SettingInterface
  {
  public:
    virtual ~SettingInterface();
    // True when the setting holds per-height key values or key ratios.
    virtual bool isPerLayerSetting() const = 0;
    // True when the setting holds a painted 3D field.
    virtual bool isFieldSetting() const = 0;
    // Copy the value out; the type must be e_Bool, e_Int, e_Float, and for
    // the text form e_Select (the text of the chosen entry).
    virtual void getValue(bool &value) const = 0;
    virtual void getValue(int &value) const = 0;
    virtual void getValue(float &value) const = 0;
    virtual void getValue(std::string &value) const = 0;
    // Store a value, without limits or change callback.  The text form picks
    // the choice equal to the text (case-sensitive) of an e_Select setting.
    virtual void setValue(bool value) = 0;
    virtual void setValue(int value) = 0;
    virtual void setValue(float value) = 0;
    virtual void setValue(std::string value) = 0;
    virtual e_Type getType() const = 0;
    virtual e_Units getUnits() const = 0;
    virtual e_Flags getFlags() const = 0;
    // Value at a height in mm (key values interpolated, clamped at the ends).
    virtual double valueAtHeight(double height_mm) const = 0;
    // For field settings only: 1 - (trilinear field sample)/255 at a
    // position in mm.
    virtual double valueAtPosition(LibOrn::Math::Tuple<float, 3> position_mm) const = 0;
  };

  virtual ~EnumerableSettingsInterface();

  // A new handle on the setting of `key`, owned by the caller; null when no
  // such setting exists.
  virtual std::unique_ptr<SettingInterface> getSettingByName(const std::string &key) const = 0;

  // Declares a choice setting whose selected index lives in *value (owned by
  // the caller, who keeps it alive and in place as long as the registry
  // exists).  Returns a handle owned by the caller.
  virtual std::unique_ptr<SettingInterface>
  addSelectionFromPlugin(int *value, const std::string &key, const std::vector<std::string> &selections,
                         const std::string &label, const std::string &group, const std::string &tooltip,
                         int rank, void (*onChange)(void *), void *onChangeData,
                         std::function<bool()> visible, e_Units units, e_Flags flags) = 0;

  // Number of brushes and of extruders of the settings object; 0 unless the
  // object is a machine settings set.
  virtual int getNumberOfBrushes() const { return 0; }
  virtual int getNumberOfExtruders() const { return 0; }

  // Declares an e_Int, e_Float or e_Bool setting stored in caller-owned
  // variables (value, optional minimum and maximum of the same type; the
  // limits are ignored for e_Bool).  Null for any other type and for a key
  // that is already declared (the existing setting is left unchanged).
  virtual std::unique_ptr<SettingInterface>
  addTypedSettingFromPlugin(e_Type type, void *value, void *min, void *max, const std::string &key,
                            const std::string &label, const std::string &group, const std::string &tooltip,
                            int rank, std::function<bool()> visible, e_Units units, e_Flags flags) = 0;
};

} // namespace BrivoInterface
