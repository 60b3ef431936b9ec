/*
 * Maps an infill type number and the kind of density to a new progressive or hierarchical
 * infiller. A combination without a pattern of its own goes through progressiveInstead, which
 * still returns a usable infiller and reports the replacement on standard error.
 */
#include "libinfiller/FDMInfillerFactory.h"

#include "libinfiller/HierarchicalInfiller.h"
#include "libinfiller/ProgressiveInfiller.h"

#include "libfdm/MetricsFDM.h"

#include "LibOrn/CppHelpers/Console.h"

#include <iostream>
#include <set>
#include <string>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// The built-in infill types of the filament settings, in choice order.
enum e_FDMInfillType
{
  // These numbers are compared with the type index and also pick a name from the setting's
  // selections, so they must keep the order of that list.
  e_Automatic   = 0,
  e_Progressive = 1,
  e_Cubic       = 2
};

// The selections of brush 0 serve for any brush. An index outside them, or a missing setting,
// gives a label such as "#7".
std::string infillTypeName(const MetricsFDM &metrics, int type)
{
  const auto s = metrics.getSetting("infill_type_0");
  if (!s.isNull() && type >= 0 && type < int(s->selections.size())) {
    return s->selections[size_t(type)];
  }
  return "#" + std::to_string(type);
}

AutoPtr<Infiller> progressiveInstead(const MetricsFDM &metrics, int type)
{
  static std::set<int> s_Reported;
  // insert reports true only for a type not yet in the set, so the notice appears once while the
  // infiller is created on each call.
  if (s_Reported.insert(type).second) {
    std::cerr << LibOrn::CppHelpers::Console::yellow << "[infill] '" << infillTypeName(metrics, type)
              << "' infill is not available in this build; using 'Progressive'" << LibOrn::CppHelpers::Console::gray
              << std::endl;
  }
  return AutoPtr<Infiller>(new ProgressiveInfiller_fdm());
}

} // namespace

AutoPtr<Infiller> createFDMInfiller(const MetricsFDM &metrics, int type, bool densityIsField, const SlicingPlan *plan)
{
  switch (type) {
  case e_Automatic:
    // A field density needs the hierarchical infiller here. Cubic uses that one for either kind of
    // density, and an explicit Progressive with a field stays progressive but gives the notice.
    if (densityIsField) {
      return AutoPtr<Infiller>(new HierarchicalInfiller_fdm());
    }
    return AutoPtr<Infiller>(new ProgressiveInfiller_fdm());
  case e_Progressive:
    if (densityIsField) {
      return progressiveInstead(metrics, type);
    }
    return AutoPtr<Infiller>(new ProgressiveInfiller_fdm());
  case e_Cubic:
    return AutoPtr<Infiller>(new HierarchicalInfiller_fdm());
  default:
    return progressiveInstead(metrics, type);
  }
}

t_InfillerFactory fdmInfillerFactory(const MetricsFDM &metrics)
{
  const MetricsFDM *m = &metrics;
  // Captures the address only, so each call reads the metrics as they are at that moment.
  return [m](int type, bool densityIsField, const SlicingPlan *plan) {
    return createFDMInfiller(*m, type, densityIsField, plan);
  };
}
