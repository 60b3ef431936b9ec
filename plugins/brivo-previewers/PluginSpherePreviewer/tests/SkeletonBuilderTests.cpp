// The sphere previewer's skeleton: the vertex record, perimeters with their
// seam stroke, support chains, the careful branch's distance test, travels.

#include "plugins/brivo-previewers/PluginSpherePreviewer/SkeletonBuilder.h"

#include <gtest/gtest.h>

#include "JobFixture.h"

#include <cstddef>

using namespace nubo;
using namespace PreviewerTests;

TEST(SkeletonVertex, Is36BytesWithTheLegendWordReadAsAnInteger)
{
  typedef SpheresPolicyPreviewer::Vertex V;
  EXPECT_EQ(sizeof(V), 36u);
  EXPECT_EQ(offsetof(V, vertex), 0u);
  EXPECT_EQ(offsetof(V, color), 12u);
  EXPECT_EQ(offsetof(V, diameters), 24u);
  EXPECT_EQ(offsetof(V, ids), 32u);
  // generate() adds up the same products for its offsets, 12 + 12 + 8 + 4; another sum would mean
  // attributes reading the wrong bytes.
  size_t offset = 0;
  for (const auto &a : SpheresPolicyPreviewer::attributes) {
    offset += size_t(a.components * a.componentSize);
  }
  EXPECT_EQ(offset, 36u);
  EXPECT_FALSE(SpheresPolicyPreviewer::attributes[3].floating);
}

TEST(SkeletonBuilder, ACyclicPerimeterClosesOnItsFirstVertexAndGetsASeamStroke)
{
  std::vector<t_LayerPtr> layers = {layer(0)};
  // Path coordinates are thousandths of a millimetre and the inputs shift them by (100, 50), so
  // (10000, 0) ends at (110, 50).
  layers[0]->addPath(path({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}}, e_Perimeter, 2, true));
  const TrackInputs in = inputs(layers);
  t_PathTypes types;
  t_LayerExtents extents(1, t_LayerExtent(0u, LibOrn::Geometry::AAB<3, float>()));
  const t_Skeleton s = SkeletonBuilder(in, types, extents).build();
  ASSERT_EQ(s.m_Vertices.size(), 6u); // 4 of the outline, 2 of the stroke
  // The fifth point repeats the first and gets no vertex; the pair 3, 0 closes the ring, and the
  // stroke's pair 4, 5 shares no vertex with it.
  EXPECT_EQ(s.m_ElementVertices, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 0, 4, 5}));
  EXPECT_EQ(s.m_ElementSizes, (std::vector<int>(5, 2)));
  EXPECT_EQ(extents[0].first, 5u);
  // Bead centres half a layer below the top.
  EXPECT_TRUE(near(s.m_Vertices[1].vertex, t_V3(110.0f, 50.0f, 0.1f)));
  EXPECT_EQ(s.m_Vertices[1].diameters, t_V2(0.4f, 0.2f));
  // Tool bits start at bit 16, hence 18 for tool 2.
  EXPECT_EQ(s.m_Vertices[1].ids, legendBit("Perimeter") | (1u << 18));
  // The stroke: 1 mm to the left of the first edge (+x), a round bead of
  // the layer's thickness, "Seam" without a tool bit.
  EXPECT_TRUE(near(s.m_Vertices[4].vertex, t_V3(100.0f, 50.0f, 0.1f)));
  EXPECT_TRUE(near(s.m_Vertices[5].vertex, t_V3(100.0f, 51.0f, 0.1f)));
  EXPECT_EQ(s.m_Vertices[5].diameters, t_V2(0.2f, -1.0f));
  EXPECT_EQ(s.m_Vertices[5].ids, legendBit("Seam"));
  EXPECT_EQ(types, (t_PathTypes{{"Perimeter", true}, {"Seam", false}}));
  // The outline's smallest x is 100 and its largest y is 60; half the 0.4 bead width goes on
  // outside. The stroke's half width of 0.1 stays within that.
  EXPECT_NEAR(extents[0].second.mins[0], 99.8f, 1e-4f);
  EXPECT_NEAR(extents[0].second.maxs[1], 60.2f, 1e-4f);
}

TEST(SkeletonBuilder, SupportChainsBecomeOneVertexPerJointRaisedAsRoundBeads)
{
  std::vector<t_LayerPtr> layers = {layer(0), layer(1)};
  TrackInputs in = inputs(layers);
  in.supportTool = 1;
  // The first list's two leading segments meet at (1, 0, 1) and share that vertex; its third is
  // only 0.0001 long and is left out. The second list starts a chain of its own.
  in.supportLists = {
      {{t_V3(0, 0, 1), t_V3(1, 0, 1)}, {t_V3(1, 0, 1), t_V3(1, 1, 1)}, {t_V3(5, 5, 5), t_V3(5, 5, 5.0001f)}},
      {{t_V3(2, 2, 2), t_V3(3, 2, 2)}}};
  in.zOffset = 0.5f;
  t_PathTypes types;
  t_LayerExtents extents(2, t_LayerExtent(0u, LibOrn::Geometry::AAB<3, float>()));
  const t_Skeleton s = SkeletonBuilder(in, types, extents).build();
  ASSERT_EQ(s.m_Vertices.size(), 5u);
  EXPECT_EQ(s.m_ElementVertices, (std::vector<int>{0, 1, 1, 2, 3, 4}));
  EXPECT_TRUE(near(s.m_Vertices[2].vertex, t_V3(101.0f, 51.0f, 1.0f + 0.5f + 0.15f)));
  EXPECT_EQ(s.m_Vertices[2].diameters, t_V2(0.3f, -1.0f));
  EXPECT_EQ(s.m_Vertices[2].ids, legendBit("Support") | (1u << 17));
  // Both lists count in layer 0, with 2 edges and 1; layer 1 has no paths, so its count and box
  // stay empty.
  EXPECT_EQ(extents[0].first, 3u);
  EXPECT_EQ(extents[1].first, 0u);
  EXPECT_TRUE(extents[1].second.isEmpty());
}

TEST(SkeletonBuilder, ShortPathsDropNearVerticesAndTravelsAreRoundBeadsOnTheLayerTop)
{
  std::vector<t_LayerPtr> layers = {layer(0)};
  // 5 units are 0.005 mm, whose square, 2.5e-5, lies under the 1e-4 limit, so the middle point
  // goes; the last, 2 mm away, stays.
  layers[0]->addPath(path({{0, 0}, {5, 0}, {2000, 0}}, e_Shell));
  layers[0]->addPath(path({{0, 0}, {0, 0}}, e_Travel | e_NoRetract));
  auto travel = path({{0, 0}, {3000, 0}}, e_Travel | e_NoRetract);
  travel->m_FlowMul = 0.0f;
  layers[0]->addPath(travel);
  const TrackInputs in = inputs(layers);
  t_PathTypes types;
  t_LayerExtents extents(1, t_LayerExtent(0u, LibOrn::Geometry::AAB<3, float>()));
  const t_Skeleton s = SkeletonBuilder(in, types, extents).build();
  // Shell: two vertices, one edge; zero-length travel: one vertex; travel:
  // two vertices, one edge.
  ASSERT_EQ(s.m_Vertices.size(), 5u);
  // Vertex 2, left by the zero-length travel, belongs to no edge, so the next path's edge is 3, 4.
  EXPECT_EQ(s.m_ElementVertices, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(extents[0].first, 2u);
  // A travel's bead is centred on the layer top, 0.2, and not half a bead lower.
  EXPECT_TRUE(near(s.m_Vertices[4].vertex, t_V3(103.0f, 50.0f, 0.2f)));
  EXPECT_EQ(s.m_Vertices[4].diameters, t_V2(0.1f * 0.1f, -1.0f));
  EXPECT_FALSE(types.at("Travel"));
}

TEST(SkeletonBuilder, ANameMissingFromTheColourTableStopsTheWalk)
{
  std::vector<t_LayerPtr> layers = {layer(0)};
  const TrackInputs in = inputs(layers);
  t_PathTypes types;
  t_LayerExtents extents(1, t_LayerExtent(0u, LibOrn::Geometry::AAB<3, float>()));
  t_Skeleton s;
  SkeletonBuilder b(in, types, extents);
  EXPECT_THROW(previewColor("Nothing"), std::out_of_range);
  // The colour is passed in, so this call does not consult the colour table; tool 20 sets no bit
  // and the word is the legend bit alone.
  b.addDepositionLine(s, extents[0], t_V3(0.0f), t_V3(1.0f), t_V2(0.4f, 0.2f), t_V3(1.0f), "Infill", 20);
  EXPECT_EQ(s.m_Vertices[0].ids, legendBit("Infill")) << "no tool bit beyond 15";
}
