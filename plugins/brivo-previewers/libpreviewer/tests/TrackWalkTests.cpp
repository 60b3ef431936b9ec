// What the previewers read of a job's supports.

#include "plugins/brivo-previewers/libpreviewer/TrackWalk.h"

#include "libfdm/BridgeSupportsFDM.h"

#include <gtest/gtest.h>

// The bridge scaffold's lists reach the previewers kind by kind; other
// structures have none.
TEST(TrackWalk, SupportSegmentsAreTheBridgeScaffoldsListsAndNothingElse)
{
  // Without supports the outer list itself is empty, unlike a scaffold, which gives five lists
  // even where a kind has no segments.
  EXPECT_TRUE(nubo::supportSegments(nullptr).empty());
  BridgeSupportsFDM bridges;
  typedef BridgeSupportsFDM::v3f v3f;
  bridges.m_BridgeSegments = {{v3f(0, 0, 5), v3f(10, 0, 5)}};
  // Two pillars against one bridge, so swapped lists would show in the sizes.
  bridges.m_PillarSegments = {{v3f(5, 0, 5), v3f(5, 0, 0)}, {v3f(8, 0, 5), v3f(8, 0, 0)}};
  LibOrn::Memory::Pointer::AutoPtr<t_connector> c(new t_connector);
  c->supported = v3f(1, 1, 6);
  c->base = v3f(1, 0, 5);
  bridges.m_Connectors.push_back(c);
  // A tip pairs its segment with a v2f; the list is checked for the segment's end point.
  bridges.m_TipSegments = {{{v3f(2, 2, 7), v3f(2, 2, 6)}, BridgeSupportsFDM::v2f(1, 0)}};
  const std::vector<nubo::t_SupportList> lists = nubo::supportSegments(&bridges);
  ASSERT_EQ(lists.size(), 5u);
  EXPECT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[1].size(), 2u);
  ASSERT_EQ(lists[2].size(), 1u);
  // A connector becomes a segment running from its supported point to its base.
  EXPECT_EQ(lists[2][0].first, v3f(1, 1, 6));
  EXPECT_EQ(lists[2][0].second, v3f(1, 0, 5));
  ASSERT_EQ(lists[3].size(), 1u);
  EXPECT_EQ(lists[3][0].second, v3f(2, 2, 6));
  EXPECT_TRUE(lists[4].empty());
}
