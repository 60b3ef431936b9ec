// The toolbox's conversions into the toolpath model: surfaces gathered from
// a tree, polygons stored as tool paths.

#include "libfdm/PathStorage.h"

#include "libcore/tests/PolygonFixtures.h"

#include <gtest/gtest.h>

using namespace PolygonFixtures;

TEST(Surfaces, GatherVisitsTwoLevelsOfATree)
{
  // Each triangle starts at the x it is given, so the first X of a gathered polygon tells which
  // node it came from.
  auto triangle = [](int x) {
    return ClipperLib::Path{ClipperLib::IntPoint(x, 0), ClipperLib::IntPoint(x + 1, 0),
                            ClipperLib::IntPoint(x + 1, 1)};
  };
  ToolPathTree::t_Ptr root(new ToolPathTree());
  root->surface = {triangle(0)};
  ToolPathTree::t_Ptr group(new ToolPathTree()), perimeter(new ToolPathTree()), shell(new ToolPathTree());
  group->surface = {triangle(1), ClipperLib::Path()};
  perimeter->surface = {triangle(2), triangle(3)};
  shell->surface = {triangle(4)};
  perimeter->children.push_back(shell);
  group->children.push_back(perimeter);
  root->children.push_back(group);
  ClipperLib::Paths out;
  PathTools::gatherSurfaces(root, out);
  ASSERT_EQ(out.size(), 3u); // group's triangle (not its empty one), the perimeter's two; not the shell's
  // The root's own triangle would show X 0 here; finding 1 means gathering starts at the children
  // of the node passed in, and a parent's polygons come before its child's.
  EXPECT_EQ(out[0][0].X, 1);
  EXPECT_EQ(out[2][0].X, 3);
}

TEST(Storage, PolygonsBecomeToolPaths)
{
  std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> out;
  ClipperLib::Path sq = square(0, 0, 100);
  // The vertices' Z carries the polygon's index into the path, where it is read back below as
  // m_Index.
  for (ClipperLib::IntPoint &q : sq) {
    q.Z = 12;
  }
  PathTools::storeInPaths(sq, out, true, 2, e_Perimeter | e_OuterPerimeter, 0.9f, 1.2f, 1.415);
  ASSERT_EQ(out.size(), 1u);
  const Path &p = *out[0];
  EXPECT_EQ(p.outline().size(), 5u);
  EXPECT_EQ(p.outline().front(), p.outline().back());
  EXPECT_TRUE(p.isCyclic());
  EXPECT_EQ(p.m_Index, 12);
  EXPECT_EQ(p.getTool(), 2);
  EXPECT_EQ(p.getPathType(), 4100u);
  EXPECT_FLOAT_EQ(p.m_FlowMul, 0.9f);
  EXPECT_FALSE(p.m_Reversed || p.isCustom());

  // Only the first vertex has Z -1, so the m_Index of -1 checked below is taken from there. The
  // last two points are 1 unit apart, less than the 1.415 passed in, yet an open line keeps all
  // three.
  const ClipperLib::Path line{ClipperLib::IntPoint(0, 0, -1), ClipperLib::IntPoint(50, 0),
                              ClipperLib::IntPoint(50, 1)};
  PathTools::storeInPaths(ClipperLib::Paths{line, {}}, out, false, 0, e_Infill, 1.0f, 1.0f, 1.415);
  ASSERT_EQ(out.size(), 2u); // the empty open polygon is skipped
  EXPECT_EQ(out[1]->outline().size(), 3u);
  EXPECT_FALSE(out[1]->isCyclic());
  EXPECT_EQ(out[1]->m_Index, -1);

  // A closed polygon that cleans down to one point produces nothing.
  const ClipperLib::Path tiny{ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(1, 0),
                              ClipperLib::IntPoint(1, 1)};
  // The longest side is the square root of 2, about 1.414, just under the 1.415 passed in. Both
  // overloads append to out, so its size staying 2 shows that neither added a path.
  PathTools::storeInPaths(ClipperLib::Paths{tiny}, out, true, 0, e_Infill, 1.0f, 1.0f, 1.415);
  PathTools::storeInPaths(tiny, out, true, 0, e_Infill, 1.0f, 1.0f, 1.415);
  EXPECT_EQ(out.size(), 2u);
}
