#pragma once
// Looking for one thing over several places (folders, or the variants of a
// file name), tried in order.  A place that lacks the thing is not a fault
// worth a message: most searches list places that are expected to be
// missing (a per-user folder never created, a variant for another word
// size).  Only the search as a whole can miss, and it says so once, after
// the last place was tried, and only when no place had it.

#include <functional>
#include <string>
#include <vector>

namespace LibOrn {
namespace System {

// Whether a place holds the thing looked for.
typedef std::function<bool(const std::string &place)> t_PlaceTest;
// Told once when no place held it; may be empty (a silent search).
typedef std::function<void()> t_MissReport;

// Every place of `places` that `holds`, in the given order.  `missed` is
// called once, after all places were tried, when the result is empty
// (also for an empty `places`).
std::vector<std::string> placesHolding(const std::vector<std::string> &places, const t_PlaceTest &holds,
                                       const t_MissReport &missed);

// The first place of `places` that `holds`, in `found`; later places are
// not tried.  False, `found` untouched and `missed` called once when none
// holds it.
bool firstPlaceHolding(const std::vector<std::string> &places, const t_PlaceTest &holds,
                       const t_MissReport &missed, std::string &found);

} // namespace System
} // namespace LibOrn
