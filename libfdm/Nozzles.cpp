/*
 * Copies each extruder's nozzle diameter and width from the settings into a table, and reads them
 * back by extruder number after asserting its range.
 */
#include "libfdm/Nozzles.h"

#include "LibOrn/Errors/Assert.h"
#include "libfdm/MetricsFDM.h"

float t_Nozzles::widthOf(int extruder) const
{
  orn_assert(extruder > -1 && extruder < c_NumExtruders);
  return width[size_t(extruder)];
}

float t_Nozzles::mmOf(int extruder) const
{
  orn_assert(extruder > -1 && extruder < c_NumExtruders);
  return mm[size_t(extruder)];
}

t_Nozzles nozzlesOf(const MetricsFDM &settings)
{
  // The loop uses one index for both sides, so differing counts must stop the build.
  static_assert(t_Nozzles::c_NumExtruders == MetricsFDM::c_NumExtruders, "one entry per extruder");
  t_Nozzles n;
  for (int e = 0; e < t_Nozzles::c_NumExtruders; ++e) {
    n.mm[size_t(e)] = settings.nozzle_diameter_mm[e];
    n.width[size_t(e)] = settings.getNozzleDiameterFP_f(e);
  }
  return n;
}
