/*
 * Runs a caller's test over candidate places in order, collecting every hit or stopping at the
 * first.
 */
#include "LibOrn/System/PlaceSearch.h"

namespace LibOrn {
namespace System {

std::vector<std::string> placesHolding(const std::vector<std::string> &places, const t_PlaceTest &holds,
                                       const t_MissReport &missed)
{
  std::vector<std::string> found;
  for (const std::string &p : places) {
    if (holds(p)) {
      found.push_back(p);
    }
  }
  // An empty std::function tests false, so a silent search skips the call, which would otherwise
  // throw std::bad_function_call.
  if (found.empty() && missed) {
    missed();
  }
  return found;
}

bool firstPlaceHolding(const std::vector<std::string> &places, const t_PlaceTest &holds,
                       const t_MissReport &missed, std::string &found)
{
  for (const std::string &p : places) {
    if (holds(p)) {
      found = p;
      return true;
    }
  }
  if (missed) {
    missed();
  }
  return false;
}

} // namespace System
} // namespace LibOrn
