#include "libinfiller/FDMInfillerFactory.h"

#include "libinfiller/ProgressiveInfiller.h"

#include "libfdm/MetricsFDM.h"

#include "LibOrn/CppHelpers/Console.h"

#include <iostream>
#include <set>
#include <string>

namespace {

// The built-in infill types of the filament settings, in choice order.
enum e_FDMInfillType
{
  e_Automatic   = 0,
  e_Progressive = 1
};

std::string infillTypeName(const MetricsFDM &metrics, int type, bool densityIsField)
{
  if (densityIsField) {
    return "density field";
  }
  const auto s = metrics.getSetting("infill_type_0");
  if (!s.isNull() && type >= 0 && type < int(s->selections.size())) {
    return s->selections[size_t(type)];
  }
  return "#" + std::to_string(type);
}

} // namespace

LibOrn::Memory::Pointer::AutoPtr<Infiller> createFDMInfiller(const MetricsFDM &metrics, int type, bool densityIsField,
                                                             const SlicingPlan *plan)
{
  if ((type != e_Automatic && type != e_Progressive) || densityIsField) {
    static std::set<int> s_Reported;
    if (s_Reported.insert(densityIsField ? -1 : type).second) {
      std::cerr << LibOrn::CppHelpers::Console::yellow << "[infill] '" << infillTypeName(metrics, type, densityIsField)
                << "' infill is not available in this build; using 'Progressive'"
                << LibOrn::CppHelpers::Console::gray << std::endl;
    }
  }
  return LibOrn::Memory::Pointer::AutoPtr<Infiller>(new ProgressiveInfiller_fdm());
}

t_InfillerFactory fdmInfillerFactory(const MetricsFDM &metrics)
{
  const MetricsFDM *m = &metrics;
  return [m](int type, bool densityIsField, const SlicingPlan *plan) {
    return createFDMInfiller(*m, type, densityIsField, plan);
  };
}
