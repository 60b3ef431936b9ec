// Seams carried from slice to slice: each slice placed seams its outer
// perimeter near the seam of the slice placed before it.

#include "ToolpathTestHelpers.h"

#include "libfdm/SeamPlacer.h"

using namespace ToolpathTest;
using PolygonFixtures::square;

TEST(SeamPlacer, CarriesTheSeamDownToTheNextSlice)
{
  // The top slice is supported around one corner only, so its seam takes
  // that corner; the slice below is supported everywhere and follows it.
  const ClipperLib::Paths all{square(-100000, -100000, 300000)};
  const ClipperLib::Path ring = toClipper(denseSquare(0, 0, 10000, 20, 5));
  for (const v2i corner : {v2i(0, 10000), v2i(10000, 0)}) {
    SeamPlacer seams;
    seams.begin();
    EXPECT_TRUE(seams.seams().empty());
    const ClipperLib::Paths aroundCorner{square(corner.x - 2000, corner.y - 2000, 4000)};
    const t_Node top = onePerimeterTree(ClipperLib::Paths{ring});
    seams.placeSeams(2, false, ToolpathProcessor::v2f(0, 0), 0.4, top, aroundCorner);
    ASSERT_EQ(seams.seams(), std::vector<v2i>{corner});
    const t_Node below = onePerimeterTree(ClipperLib::Paths{ring});
    seams.placeSeams(1, false, ToolpathProcessor::v2f(0, 0), 0.2, below, all);
    const t_PathPtr &perimeter = below->children.front()->children.front()->paths.front();
    EXPECT_EQ(perimeter->outline().front(), corner);
    EXPECT_EQ(seams.seams(), std::vector<v2i>{corner});
    seams.begin();
    EXPECT_TRUE(seams.seams().empty()) << "a new run starts without seams above";
  }
}
