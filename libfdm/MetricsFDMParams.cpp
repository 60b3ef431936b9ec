// The text listing of the settings written into G-code files.

#include "libfdm/MetricsFDM.h"

#include "libcore/EnumerableSettingsPersistence.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  // Whole groups of brushes and extruders not shown are passed over: they
  // are nearly all of the registry's records.  What is shown goes out in
  // key order.
  for (int b : brushesShown) {
    fileGroup("Brush_" + std::to_string(b));
  }
  std::vector<const t_SettingMap::value_type *> shown;
  for (const auto &g : filedGroups()) {
    long index = 0;
    if (familyGroupIndex(g.first, "Brush_", index)) {
      if (index < INT32_MIN || index > INT32_MAX || brushesShown.count(int(index)) == 0) {
        continue;
      }
    } else if (familyGroupIndex(g.first, "Extruder_", index)) {
      if (index < INT32_MIN || index > INT32_MAX || extruders.count(int(index)) == 0) {
        continue;
      }
    }
    for (const auto &kv : g.second) {
      shown.push_back(&kv);
    }
  }
  std::sort(shown.begin(), shown.end(), [](const auto *a, const auto *b) { return a->first < b->first; });
  for (const auto *kv : shown) {
    os << kv->first << " : \t" << EnumerableSettingsPersistence::xmlValueText(*kv->second) << std::endl;
  }
}
