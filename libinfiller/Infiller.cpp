// The density test of the process adaptors.

#include "libinfiller/Infiller.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/MetricsAM.h"

#include <string>

bool Infiller::isDensityInfillDense(float z, int brush) const
{
  orn_assert(m_Metrics != nullptr);
  const EnumerableSettings::t_setting_nfo *rec =
      m_Metrics->findSetting("infill_percentage_" + std::to_string(brush));
  orn_assert(rec != nullptr);
  // A field varies within the slice, so it counts as not dense whatever it holds.
  if (rec->hasField()) {
    return false;
  }
  if (!rec->key_values.empty() || !rec->rare().key_ratios.empty()) {
    return float(EnumerableSettings::valueAtHeight(double(z), *rec)) > 95.0f;
  }
  // Only a constant is read directly; the comparison is strict, so exactly 95 is not dense.
  return *static_cast<const float *>(rec->rawptr) > 95.0f;
}
