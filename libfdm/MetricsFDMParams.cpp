// The text listing of the settings written into G-code files.

#include "libfdm/MetricsFDM.h"

#include "libcore/EnumerableSettingsPersistence.h"

#include <cstdlib>
#include <cstring>

namespace {

// The index of a "Brush_<n>" or "Extruder_<n>" group (an empty or
// non-numeric rest reads as 0); false for other groups.
bool familyGroupIndex(const std::string &group, const char *prefix, long &index)
{
  const size_t n = std::strlen(prefix);
  if (group.compare(0, n, prefix) != 0) {
    return false;
  }
  index = std::strtol(group.c_str() + n, nullptr, 10);
  return true;
}

} // namespace

void MetricsFDM::printParams(const std::set<int> &brushesShown, const std::set<int> &extruders,
                             std::ostream &os) const
{
  for (const auto &kv : settings()) {
    const t_setting_nfo &s = *kv.second;
    long index = 0;
    if (familyGroupIndex(s.group, "Brush_", index)) {
      if (index < INT32_MIN || index > INT32_MAX || brushesShown.count(int(index)) == 0) {
        continue;
      }
    } else if (familyGroupIndex(s.group, "Extruder_", index)) {
      if (index < INT32_MIN || index > INT32_MAX || extruders.count(int(index)) == 0) {
        continue;
      }
    }
    os << kv.first << " : \t" << EnumerableSettingsPersistence::xmlValueText(s) << std::endl;
  }
}
