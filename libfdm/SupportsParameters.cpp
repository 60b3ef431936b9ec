/*
 * Fills the parameter records of the support stages, the overhang detector and the wing, rib and
 * bridge generators from the settings. Most values pass through settingValue(), which supplies a
 * fallback when a setting cannot be read as a number. Nozzle widths for all but the support stages
 * go through supportExtruder(), so building those records throws when the chosen extruder does not
 * exist. Functions that take a base record change only their own fields and return the result,
 * which lets the metrics and job variants be chained.
 */
#include "libfdm/SupportsParameters.h"

#include "LibOrn/Errors/Fatal.h"
#include "libcore/EnumerableSettings.h"
#include "libfdm/BridgeSupportsFDM.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/OverhangDetectorFDM.h"
#include "libfdm/RibSupportsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libfdm/WingsSupportsFDM.h"

namespace SupportsParameters {

float settingValue(const EnumerableSettings *settings, const char *key, float fallback)
{
  if (settings == nullptr) {
    return fallback;
  }
  const EnumerableSettings::t_setting_nfo *rec = settings->findSetting(key);
  // Key values alone are enough, so a record without a raw pointer is still usable if it has them.
  if (rec == nullptr || (rec->rawptr == nullptr && rec->key_values.empty())) {
    return fallback;
  }
  const EnumerableSettings::e_Type t = rec->type;
  // A select without key values is read straight from its int storage, as the type check below
  // would otherwise send it to the fallback.
  if (rec->key_values.empty() && t == EnumerableSettings::e_Select) {
    return float(*static_cast<const int *>(rec->rawptr));
  }
  if (rec->key_values.empty() && t != EnumerableSettings::e_Float && t != EnumerableSettings::e_Int &&
      t != EnumerableSettings::e_Bool) {
    return fallback;
  }
  // Evaluated at height 0, so a setting that varies with height contributes its value at the
  // bottom.
  return float(EnumerableSettings::valueAtHeight(0.0, *rec));
}

int supportExtruder(const MetricsFDM &settings)
{
  const float v = settingValue(&settings, "support_extruder", 0.0f);
  const int e = int(v);
  // The float is tested as well as the integer because int(-0.5) is 0 and would pass as extruder
  // 0. With two extruders, 0 and 1 are accepted and 2 throws; a missing setting gives 0.
  if (!(v >= 0.0f) || e >= settings.extruder_count) {
    throw LibOrn::Errors::Fatal(
        "[FilamentSlicer] setting 'support_extruder' is %d but the printer has %d extruder(s)", e,
        settings.extruder_count);
  }
  return e;
}

float supportNozzleGrid(const MetricsFDM &settings)
{
  return settings.getNozzleDiameterFP_f(supportExtruder(settings));
}

// Converts grid units to mm: a width of 400 at 0.001 mm per unit gives 0.4.
float supportNozzleMm(const MetricsFDM &settings)
{
  return supportNozzleGrid(settings) * settings.xy_mm_per_int;
}

} // namespace SupportsParameters

using SupportsParameters::settingValue;

t_SupportStagesParameters supportStagesParameters(const MetricsFDM &settings, int supportExtruder,
                                                  int cavityBrush)
{
  t_SupportStagesParameters p;
  p.xyMmPerInt = settings.xy_mm_per_int;
  // The extruder is the caller's argument here and is not checked against extruder_count, unlike
  // in supportNozzleGrid().
  p.supportNozzle = settings.getNozzleDiameterFP_f(supportExtruder);
  const LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> flow =
      settings.getSetting("support_flow_multiplier");
  p.flowMultiplier = flow.isNull() ? 1.0f : float(EnumerableSettings::valueAtHeight(0.0, flow));
  p.eraserDistanceMm = settings.support_eraser_distance;
  p.shield = settings.gen_shield;
  // A negative brush means no cavity brush, and cavityExtruder then keeps the record's default.
  if (cavityBrush >= 0) {
    p.cavityExtruder = ToolpathCommon::brushRecord(&settings, cavityBrush).extruder;
  }
  return p;
}

t_OverhangDetectorParameters overhangDetectorParameters(const MetricsFDM &settings)
{
  t_OverhangDetectorParameters p;
  p.maxBridgeLenMm = settingValue(&settings, "support_max_bridge_len_mm", 10.0f);
  p.spacingMinMm = settingValue(&settings, "support_spacing_min_mm", 2.0f);
  p.nozzle = SupportsParameters::supportNozzleGrid(settings);
  p.infills = settingValue(&settings, "support_infills", 0.0f) != 0.0f;
  p.overlapFraction = settingValue(&settings, "support_overhang_overlap_fraction", 0.0f);
  const EnumerableSettings::t_setting_nfo *field = settings.findSetting("support_interdiction_field");
  // The field and its box are taken together or not at all; without a field both keep the record's
  // defaults.
  if (field != nullptr && field->hasField()) {
    p.interdiction = field->rare().field;
    p.interdictionBoxMm = field->rare().field_box_mm;
  }
  return p;
}

t_WingsSupportsParameters wingsSupportsParameters(const MetricsFDM &settings, t_WingsSupportsParameters base)
{
  // p refers to the by-value copy, so the caller's record stays untouched and fields not assigned
  // below, such as anchorDiameter, carry over from it.
  t_WingsSupportsParameters &p = base;
  p.xyMmPerInt = settings.xy_mm_per_int;
  p.nozzle = SupportsParameters::supportNozzleGrid(settings);
  p.wingAngle = settingValue(&settings, "support_wing_angle", 45.0f);
  p.wingMinWidth = settingValue(&settings, "support_wing_min_width", 5.0f);
  p.wingRibWidth = settingValue(&settings, "support_wing_rib_width", 5.0f);
  p.minConnectorHeight = settingValue(&settings, "support_min_connector_height", 2.0f);
  p.maxConnectorHeight = settingValue(&settings, "support_max_connector_height", 8.0f);
  // Shares its key with maxConnectorHeight but not its fallback: a readable setting gives both the
  // same value, a missing one gives 8 and 2.
  p.seedMaxConnectorHeight = settingValue(&settings, "support_max_connector_height", 2.0f);
  return p;
}

t_WingsSupportsParameters wingsSupportsJobParameters(const EnumerableSettings *settings,
                                                     t_WingsSupportsParameters base)
{
  // Null settings are allowed here, since settingValue() then returns the fallback of 2.
  base.anchorDiameter = settingValue(settings, "support_anchor_diameter", 2.0f);
  return base;
}

t_RibSupportsParameters ribSupportsParameters(const MetricsFDM &settings)
{
  t_RibSupportsParameters p;
  p.xyMmPerInt = settings.xy_mm_per_int;
  p.nozzle = SupportsParameters::supportNozzleGrid(settings);
  p.ribAngle = settingValue(&settings, "inner_support_rib_angle", 45.0f);
  return p;
}

t_BridgeSupportsParameters bridgeSupportsParameters(const MetricsFDM &settings,
                                                    t_BridgeSupportsParameters base)
{
  t_BridgeSupportsParameters &p = base;
  // Replaces the whole scaffold record, so nothing set in base.scaffold survives this call.
  p.scaffold = ScaffoldParametersFDM(&settings);
  p.xyMmPerInt = settings.xy_mm_per_int;
  // This record takes the nozzle width in mm, whereas the wing and rib records take it in grid
  // units.
  p.nozzleMm = SupportsParameters::supportNozzleMm(settings);
  return p;
}

t_BridgeSupportsParameters bridgeSupportsJobParameters(const EnumerableSettings *settings,
                                                       t_BridgeSupportsParameters base)
{
  // Neither height is assigned by bridgeSupportsParameters(), so the two functions can be applied
  // in either order.
  base.minConnectorHeight = settingValue(settings, "support_min_connector_height", 2.0f);
  base.maxConnectorHeight = settingValue(settings, "support_max_connector_height", 8.0f);
  return base;
}
