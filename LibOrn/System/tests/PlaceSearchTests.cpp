// A search over several places reports its miss once, at the end, and only
// when no place had the thing.

#include "LibOrn/System/PlaceSearch.h"

#include <gtest/gtest.h>

#include <set>

using LibOrn::System::firstPlaceHolding;
using LibOrn::System::placesHolding;

namespace {

struct t_SearchCase
{
  const char *name;
  std::set<std::string> holding; // the places that have the thing
  // An empty firstFound means the search must return false; otherwise its first element is the
  // expected place.
  std::vector<std::string> firstFound, allFound;
  int misses;
};

// Results follow this order. The set in a case sorts "./" before "/opt/app/", yet the expected
// list has "/opt/app/" first.
const std::vector<std::string> c_Places = {"/opt/app/", "/home/u/.app/", "./"};

class PlaceSearch : public ::testing::TestWithParam<t_SearchCase>
{
};

TEST_P(PlaceSearch, MissIsReportedOnceAfterTheLastPlaceOnlyWhenNoPlaceHadIt)
{
  const t_SearchCase &c = GetParam();
  std::vector<std::string> tried;
  int misses = 0;
  size_t triedAtMiss = 0;
  // Records each place asked about, so the test can check the order and extent of the search as
  // well as its result.
  auto holds = [&](const std::string &p) {
    tried.push_back(p);
    return c.holding.count(p) != 0;
  };
  auto missed = [&] {
    ++misses;
    triedAtMiss = tried.size();
  };
  // A marker value shows that a failed search leaves the output string as it was.
  std::string found = "untouched";
  const bool ok = firstPlaceHolding(c_Places, holds, missed, found);
  EXPECT_EQ(ok, !c.firstFound.empty());
  EXPECT_EQ(found, ok ? c.firstFound[0] : std::string("untouched"));
  EXPECT_EQ(misses, c.misses);
  if (misses != 0) {
    EXPECT_EQ(triedAtMiss, c_Places.size()); // every place was tried first
  }
  // Both searches share the recorder and the counter, so these are cleared in between. triedAtMiss
  // can stay, as it is read only after a new miss has overwritten it.
  tried.clear();
  misses = 0;
  EXPECT_EQ(placesHolding(c_Places, holds, missed), c.allFound);
  // Collecting all places must go on after a hit, so the full list is expected even when the first
  // place matches.
  EXPECT_EQ(tried, c_Places);
  EXPECT_EQ(misses, c.misses);
  if (misses != 0) {
    EXPECT_EQ(triedAtMiss, c_Places.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceSearch,
    ::testing::Values(
        t_SearchCase{"found_in_the_second", {"/home/u/.app/"}, {"/home/u/.app/"}, {"/home/u/.app/"}, 0},
        t_SearchCase{
            "found_in_the_first_and_last", {"/opt/app/", "./"}, {"/opt/app/"}, {"/opt/app/", "./"}, 0},
        t_SearchCase{"found_nowhere", {}, {}, {}, 1}),
    [](const ::testing::TestParamInfo<t_SearchCase> &i) { return std::string(i.param.name); });

TEST(PlaceSearchEdge, NoPlacesIsAMissAndAnEmptyReportIsSilent)
{
  int misses = 0;
  std::string found;
  EXPECT_FALSE(firstPlaceHolding(
      {}, [](const std::string &) { return true; }, [&] { ++misses; }, found));
  EXPECT_TRUE(placesHolding(
                  {}, [](const std::string &) { return true; }, [&] { ++misses; })
                  .empty());
  // One miss from each search, although the predicate would accept anything: with no places there
  // is nothing to ask it about.
  EXPECT_EQ(misses, 2);
  // A null report is allowed, and the miss then shows only in the return value.
  EXPECT_FALSE(firstPlaceHolding(
      {"a"}, [](const std::string &) { return false; }, nullptr, found));
}

} // namespace
