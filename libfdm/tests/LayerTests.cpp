// Layers, layer sets and toolpath trees: heights, the layer attribute,
// plug-in paths handed in, reversal, the point conversions, and ownership
// in trees.

#include "libfdm/Layer.h"
#include "libfdm/LayerSet.h"
#include "libfdm/ToolPathTree.h"

#include "PluginPathDouble.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cstring>

using LibOrn::Memory::Pointer::AutoPtr;
// Checks layers, layer sets and toolpath trees on small hand-built paths whose expected values can
// be worked out by hand. Two helpers make the paths, one as the host's own type and one behind the
// plug-in interface, and a third turns a thrown Fatal into text to compare. Calls a plug-in would
// make go through an ILayer reference to the same Layer, so their effects are then read back from
// the host side.
typedef Path::t_Vertex V;

namespace {

AutoPtr<Path> hostPath(int x, bool cyclic = false)
{
  return AutoPtr<Path>(new Path({V(x, 0), V(x + 1, 0), V(x + 1, 1)}, e_Infill, 0, 0, cyclic));
}

// Vertex i lies at (i, 2i). The vertex count tells the paths apart in the tests, and 0 gives the
// empty path that a layer must refuse.
AutoPtr<BrivoInterface::IPath> pluginPath(int vertices)
{
  PluginPathDouble *p = new PluginPathDouble();
  std::vector<ClipperLib::IntPoint> pts;
  for (int i = 0; i < vertices; ++i) {
    pts.push_back(ClipperLib::IntPoint(i, 2 * i, 0));
  }
  p->createPath(pts, false);
  return AutoPtr<BrivoInterface::IPath>(p);
}

// The message of the Fatal thrown by f.
template <class F> std::string fatalMessage(F f)
{
  try {
    f();
  } catch (const LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  // Reached when f throws nothing; the empty string then fails the comparison with an expected
  // message. Exceptions of other types pass through.
  return "";
}

} // namespace

TEST(Layer, HeightsOfASlice)
{
  const Layer l(0, 0.2, 0.2, 0.5);
  EXPECT_DOUBLE_EQ(l.zTopBuildSpace(), 0.3);
  EXPECT_DOUBLE_EQ(l.thickness(), 0.3);
  EXPECT_DOUBLE_EQ(l.zMidWorldSpace(), 0.35);
  EXPECT_DOUBLE_EQ(l.zTopWorldSpace(), 0.5);
  EXPECT_EQ(l.getNumPaths(), 0);
  // Tells the two middle arguments apart, which were equal above: build-space top is 0.7 - 0.2 =
  // 0.5, so the second argument is subtracted, not the layer's bottom.
  const Layer second(1, 0.2, 0.5, 0.7);
  EXPECT_DOUBLE_EQ(second.zTopBuildSpace(), 0.5);
  EXPECT_EQ(second.m_SliceId, 1);
}

TEST(Layer, SpiralAttribute)
{
  Layer l;
  // The old entry must be gone afterwards: the call replaces the list instead of appending to it.
  std::vector<std::string> names{"stale"};
  l.getLayerAttributes(names);
  EXPECT_EQ(names, std::vector<std::string>{"is_spiral"});
  EXPECT_EQ(l.getLayerAttributeIndex("is_spiral"), 0);
  EXPECT_EQ(l.getLayerAttributeIndex("spiral"), -1);
  double v = -1.0;
  l.getLayerAttributeValue(0, v);
  EXPECT_EQ(v, 0.0);
  BrivoInterface::ILayer &asPlugin = l;
  asPlugin.isSpiral() = true;
  l.getLayerAttributeValue(0, v);
  EXPECT_EQ(v, 1.0);
  EXPECT_TRUE(static_cast<const Layer &>(l).isSpiral());
}

TEST(LayerDeathTest, BadIndicesEndTheProgram)
{
  Layer l;
  l.addPath(hostPath(0));
  double v = 0.0;
  // The pattern is a regular expression searched for in the dying process's error output, hence
  // the escaped asterisks.
  EXPECT_DEATH(l.getLayerAttributeValue(1, v), "ASSERT FAILED\\*\\* false");
  EXPECT_DEATH(l.getPath(1), "pidx >= 0");
}

TEST(Layer, PluginPathsAreCopied)
{
  Layer l;
  l.addPath(hostPath(0));
  AutoPtr<BrivoInterface::IPath> mine = pluginPath(3);
  BrivoInterface::ILayer &asPlugin = l;
  asPlugin.addPath(mine);
  asPlugin.insertPath(0, pluginPath(2));
  // The order is now the 2-vertex path, the 4-vertex path in place of the host's, then the copy of
  // mine.
  asPlugin.replacePath(1, pluginPath(4));
  ASSERT_EQ(l.getNumPaths(), 3);
  EXPECT_EQ(l.getPath(0)->getNumVertices(), 2);
  EXPECT_EQ(l.getPath(1)->getNumVertices(), 4);
  EXPECT_TRUE(l.getPath(2)->isCustom());
  EXPECT_EQ(l.getPaths()[2]->m_Index, -1);
  // Changing the plug-in's path after handing it in must not reach the layer's copy, which stays
  // on tool 0.
  mine->setTool(6);
  EXPECT_EQ(l.getPath(2)->getTool(), 0);
  EXPECT_NE(static_cast<const void *>(l.getPath(2)), static_cast<const void *>(mine.raw()));
  asPlugin.removePath(0);
  EXPECT_EQ(l.getNumPaths(), 2);
}

TEST(Layer, EmptyOrNullPluginPathsAreRefused)
{
  Layer l;
  l.addPath(hostPath(0));
  BrivoInterface::ILayer &asPlugin = l;
  EXPECT_EQ(fatalMessage([&] { asPlugin.addPath(pluginPath(0)); }), "[addPath] empty path ignored!");
  EXPECT_EQ(fatalMessage([&] { asPlugin.insertPath(0, pluginPath(0)); }), "[insertPath] empty path ignored!");
  EXPECT_EQ(fatalMessage([&] { asPlugin.replacePath(0, pluginPath(0)); }),
            "[replacePath] empty path ignored!");
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(
      fatalMessage([&] { asPlugin.addPath(AutoPtr<BrivoInterface::IPath>()); }).rfind("Invalid pointer !", 0),
      0u);
  EXPECT_EQ(l.getNumPaths(), 1);
}

TEST(Layer, ReversingTwiceRestores)
{
  Layer l;
  l.reversePaths(); // empty: nothing happens
  // The test shares both paths with the layer, so it sees the reversal in the objects themselves.
  // b runs (10,0), (11,0), (11,1), and starts at (11,1) once reversed.
  AutoPtr<Path> a = hostPath(0), b = hostPath(10, true);
  b->m_ZOffset = {0.1, 0.2, 0.3};
  l.addPath(a);
  l.addPath(b);
  l.reversePaths();
  EXPECT_EQ(l.getPaths()[0].raw(), b.raw());
  EXPECT_EQ(b->outline().front(), V(11, 1));
  EXPECT_DOUBLE_EQ(b->m_ZOffset.front(), 0.3);
  EXPECT_TRUE(a->m_Reversed);
  l.reversePaths();
  EXPECT_EQ(l.getPaths()[0].raw(), a.raw());
  EXPECT_EQ(a->outline().front(), V(0, 0));
  EXPECT_FALSE(a->m_Reversed);
  EXPECT_FALSE(b->m_Reversed);
}

TEST(LayerSet, ConversionsToMillimetres)
{
  std::vector<AutoPtr<Layer>> layers{AutoPtr<Layer>(new Layer(0, 0.0, 0.0, 0.2)),
                                     AutoPtr<Layer>(new Layer(1, 0.0, 0.2, 0.4))};
  // The footprint's centre is the grid point (20000, 10000): 20 mm, 10 mm.
  const LayerSet set(&layers, 20.0f, 10.0f, 200.0f, 180.0f, 0.001f);
  EXPECT_EQ(set.getNumLayers(), 2);
  EXPECT_DOUBLE_EQ(set.getLayer(1)->zTopWorldSpace(), 0.4);
  const LibOrn::Math::Tuple<float, 2> w = set.xyWorldSpace(ClipperLib::IntPoint(100, -50, 99));
  EXPECT_FLOAT_EQ(w.x, 0.1f);
  EXPECT_FLOAT_EQ(w.y, -0.05f);
  // The footprint's centre lands on the bed's centre: 20 - 20 + 200/2 = 100 and 10 - 10 + 180/2 =
  // 90.
  const LibOrn::Math::Tuple<float, 2> centre = set.xyBuildSpace(ClipperLib::IntPoint(20000, 10000, 0));
  EXPECT_FLOAT_EQ(centre.x, 100.0f);
  EXPECT_FLOAT_EQ(centre.y, 90.0f);
  const LayerSet coarse(&layers, 0.0f, 0.0f, 200.0f, 180.0f, 0.01f);
  const LibOrn::Math::Tuple<float, 2> c = coarse.xyWorldSpace(ClipperLib::IntPoint(100, -50, 0));
  EXPECT_FLOAT_EQ(c.x, 1.0f);
  EXPECT_FLOAT_EQ(c.y, -0.5f);
}

TEST(ToolPathTree, NewNodeDefaults)
{
  const ToolPathTree n;
  EXPECT_EQ(uint32_t(n.type), 0u);
  EXPECT_EQ(n.brush, -1);
  EXPECT_EQ(n.extruder, -1);
  EXPECT_EQ(n.level, -1);
  EXPECT_FALSE(n.keep_order);
  EXPECT_TRUE(n.surface.empty() && n.fallback_surface.empty() && n.visible.empty() && n.children.empty() &&
              n.paths.empty() && n.deps.empty());
}

TEST(ToolPathTree, ReleasingTheRootKeepsPathsHeldElsewhere)
{
  AutoPtr<Path> shared = hostPath(0);
  {
    ToolPathTree::t_Ptr root(new ToolPathTree());
    ToolPathTree::t_Ptr group(new ToolPathTree());
    ToolPathTree::t_Ptr perimeter(new ToolPathTree());
    perimeter->type = e_Perimeter;
    perimeter->paths.push_back(shared);
    perimeter->paths.push_back(hostPath(5));
    group->children.push_back(perimeter);
    root->children.push_back(group);
    // One reference is the local variable, the other the perimeter's list; nesting the nodes adds
    // none.
    EXPECT_EQ(shared.refCount(), 2u);
  }
  // Back to one only if the whole chain from root to perimeter was destroyed with the scope's
  // handles.
  EXPECT_EQ(shared.refCount(), 1u);
  EXPECT_EQ(shared->outline().size(), 3u);
}
