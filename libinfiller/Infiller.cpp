#include "libinfiller/Infiller.h"

#include "libcore/MetricsAM.h"

#include "LibOrn/Errors/Assert.h"

#include <string>

bool isDensityInfillDense(const MetricsAM &metrics, float z, int brush)
{
  const auto s = metrics.getSetting("infill_percentage_" + std::to_string(brush));
  orn_assert(!s.isNull());
  if (s->hasField()) {
    return false;
  }
  // The threshold is exclusive: 95 % still gets a pattern.
  const float c_DenseAbove = 95.0f;
  if (!s->key_values.empty() || !s->key_ratios.empty()) {
    return EnumerableSettings::valueAtHeight(double(z), s) > c_DenseAbove;
  }
  return EnumerableSettings::valueAtHeight(0.0, s) > c_DenseAbove;
}
