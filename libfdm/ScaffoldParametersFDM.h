#pragma once
// The scaffold numbers of the bridge supports for a filament printer.

#include "libsupports/ScaffoldParameters.h"

class MetricsFDM;

class ScaffoldParametersFDM : public ScaffoldParameters
{
public:
  // The numbers of a 0.4 mm nozzle on a 0.001 mm grid, the settings at
  // their fallbacks.
  ScaffoldParametersFDM();
  // Reads "support_extruder", "support_pillar_cross_length" and
  // "support_anchor_diameter" from the metrics' settings.  A support
  // extruder the printer does not have is a Fatal error naming the setting.
  explicit ScaffoldParametersFDM(const MetricsFDM *metrics);

  int m_SupportExtruder = 0; // extruder whose nozzle sets the widths

private:
  // nozzleMm: the support nozzle, mm; xyMmPerInt: mm per grid unit;
  // crossLength: the pillar cross, mm; anchorRadius: mm.
  void setFilamentNumbers(float nozzleMm, float xyMmPerInt, float crossLength, float anchorRadius);
};
