/*
 * Each setting is registered with a pointer to a member of the object, so a value written through
 * the registry lands in that member and a change to the member shows in the registry. The
 * constructor registers the machine-wide keys first and then one group of keys per brush, numbered
 * from 0. Tests then let the plug-in add its own settings and reach them all by key through
 * value() and set().
 */
#pragma once
// A settings registry standing in for the filament host's: the keys the
// infiller reads and overrides for brushes 0 and 1 and extruder 0, the
// infill-type choice of every brush, and a brush count of its own.  The
// plug-in's own per-brush settings are registered into it by
// PluginBeadInfiller::addPluginSettings.

#include "plugins/PluginBeadInfiller/PluginBeadInfiller.h"

#include "libcore/EnumerableSettings.h"

#include <deque>
#include <string>

class FakeFilamentHost : public EnumerableSettings
{
public:
  explicit FakeFilamentHost(int brushes = 2) : m_Brushes(brushes)
  {
    // An empty std::function throws when called, so a reader of these settings must test the
    // predicate before asking it.
    const std::function<bool()> shown;
    addSetting<float>(&m_MmPerInt, "xy_mm_per_int", "", "Machine", "", 0, shown, e_NoUnit, e_Flags(0));
    addSetting<float>(&m_Nozzle, "nozzle_diameter_mm_0", "", "Machine", "", 0, shown, e_Millimeters,
                      e_Flags(0));
    addSetting<bool>(&m_UseDefault, "path_priority_use_default", "", "Print", "", 0, shown, e_NoUnit,
                     e_Flags(0));
    addSetting<int>(&m_Perimeter, "path_priority_perimeter", "", "Print", "", 0, shown, e_NoUnit, e_Flags(0));
    addSetting<int>(&m_Shell, "path_priority_shell", "", "Print", "", 0, shown, e_NoUnit, e_Flags(0));
    addSetting<int>(&m_Infill, "path_priority_infill", "", "Print", "", 0, shown, e_NoUnit, e_Flags(0));
    addSetting<int>(&m_Bridge, "path_priority_bridge", "", "Print", "", 0, shown, e_NoUnit, e_Flags(0));
    for (int b = 0; b < brushes; ++b) {
      const std::string s = std::to_string(b);
      m_PerBrush.emplace_back();
      t_Brush &br = m_PerBrush.back();
      addSetting<int>(&br.extruder, "infill_extruder_" + s, "", "Brush_" + s, "", 0, shown, e_NoUnit,
                      e_Flags(0));
      addSetting<float>(&br.cover, "cover_thickness_mm_" + s, "", "Brush_" + s, "", 0, shown, e_Millimeters,
                        e_Flags(0));
      addSetting<bool>(&br.printPerimeter, "print_perimeter_" + s, "", "Brush_" + s, "", 0, shown, e_NoUnit,
                       e_Flags(0));
      addSetting<int>(&br.shells, "num_shells_" + s, "", "Brush_" + s, "", 0, shown, e_NoUnit, e_Flags(0));
      addSelectSetting(&br.infillType, "infill_type_" + s, {"Progressive", "Variable-width contouring"}, "",
                       "Brush_" + s, "", nullptr, nullptr, 0, shown, e_NoUnit, e_Flags(0));
    }
  }

  // Set by the constructor's argument: 13 brushes give the key suffixes _0 to _12.
  int getNumberOfBrushes() const override { return m_Brushes; }

  // The text form of a setting's value.
  template <class T> T value(const std::string &key) const
  {
    T v{};
    getSettingByName(key)->getValue(v);
    return v;
  }
  // T is deduced from the argument, so a plain literal would arrive as const char *; callers wrap
  // choice names in std::string.
  template <class T> void set(const std::string &key, T v) { getSettingByName(key)->setValue(v); }

  float m_MmPerInt = 1.0f / 4096.0f;
  float m_Nozzle = 0.4f;
  bool m_UseDefault = true;
  int m_Perimeter = 7, m_Shell = 6, m_Infill = 5, m_Bridge = 9;
  struct t_Brush
  {
    int extruder = 0;
    float cover = 0.8f;
    bool printPerimeter = true;
    int shells = 2;
    int infillType = 1;
  };
  // Growing a deque at its end leaves its elements where they are. In a vector, adding brush 1
  // could move brush 0 and leave its registered pointers dangling.
  std::deque<t_Brush> m_PerBrush;

private:
  int m_Brushes;
};
