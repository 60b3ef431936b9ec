// The printer's part of the cavity's record (CavityWrapper.h), read once
// per run when the processor hands the wrapper its metrics.

#include "libfdm/MetricsFDM.h"
#include "libfdm/cavities/CavityWrapper.h"

#include <algorithm>

t_CavityParameters cavityParameters(const MetricsFDM &settings, t_CavityParameters base)
{
  const int b = std::max(0, std::min(base.brush, int(settings.brushes.size()) - 1));
  const int e = settings.brushes[size_t(b)].infill_extruder;
  base.xyMmPerInt = settings.xy_mm_per_int;
  base.nozzleDiameterMm = settings.nozzle_diameter_mm[e];
  base.tool = e;
  return base;
}
