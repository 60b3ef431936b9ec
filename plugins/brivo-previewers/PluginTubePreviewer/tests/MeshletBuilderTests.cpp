// The tube previewer's meshlets: record layouts, meshlet boundaries, the
// wrapped index of a closing segment, support tubes, withdrawn segments and
// the task launches of a segment range.

#include "plugins/brivo-previewers/PluginTubePreviewer/Meshlets.h"

#include <gtest/gtest.h>

#include "JobFixture.h"

#include <cstddef>

using namespace nubo;
using namespace PreviewerTests;

namespace {

// Starts each layer at zero segments with a default box, as the builder adds to the extents and
// does not reset them.
t_LayerExtents oneEmpty(size_t n)
{
  return t_LayerExtents(n, t_LayerExtent(0u, LibOrn::Geometry::AAB<3, float>()));
}

} // namespace

// Three floats take 12 bytes, so the scalar behind each triple fills its 16-byte slot. A reordered
// or added field would shift what the GPU programs read.
TEST(Meshlets, RecordsAre32BytesInTheProgramsLayout)
{
  EXPECT_EQ(sizeof(Meshlet), 32u);
  EXPECT_EQ(offsetof(Meshlet, vertexBegin), 12u);
  EXPECT_EQ(offsetof(Meshlet, pMax), 16u);
  EXPECT_EQ(offsetof(Meshlet, primBegin), 28u);
  EXPECT_EQ(sizeof(Vertex), 32u);
  EXPECT_EQ(offsetof(Vertex, width), 12u);
  EXPECT_EQ(offsetof(Vertex, color), 16u);
  EXPECT_EQ(offsetof(Vertex, height), 28u);
}

TEST(Meshlets, ThirtyThreeSegmentsFillTwoMeshlets)
{
  std::vector<t_LayerPtr> layers = {layer(0)};
  t_Outline outline;
  for (int i = 0; i < 34; ++i) {
    // Path units are thousandths of a millimetre, so the points lie 1 mm apart and 34 of them make
    // 33 segments.
    outline.push_back(Path::t_Vertex(1000 * i, 0));
  }
  layers[0]->addPath(path(outline, e_Shell, 1));
  const TrackInputs in = inputs(layers);
  t_PathTypes types;
  t_LayerExtents extents = oneEmpty(1);
  const MeshletSet set = MeshletBuilder(in, types, extents).build();
  ASSERT_EQ(set.meshlets.size(), 2u);
  EXPECT_EQ(set.meshlets[0].primBegin, 0u);
  EXPECT_EQ(set.meshlets[1].primBegin, 32u);
  // The second meshlet opens at segment 32, just before vertex 32 is appended, hence the same
  // number for both.
  EXPECT_EQ(set.meshlets[1].vertexBegin, 32u);
  EXPECT_EQ(set.segments.size(), 33u);
  EXPECT_EQ(set.vertices.size(), 34u);
  EXPECT_EQ(extents[0].first, 33u);
  // The second meshlet's only segment runs from its vertex 0 to 1; its box
  // holds the last two beads.
  EXPECT_EQ(set.indices[64], 0u);
  EXPECT_EQ(set.indices[65], 1u);
  // Vertex 32 lies at 32 mm on the path and at 132 in the world; 0.2 is half the bead's width.
  EXPECT_NEAR(set.meshlets[1].pMin[0], 132.0f - 0.2f, 1e-4f);
  EXPECT_NEAR(set.meshlets[1].pMax[0], 133.0f + 0.2f, 1e-4f);
  // Tool 1 is expected as bit 17, next to the bit of the type name.
  EXPECT_EQ(set.segments[0], legendBit("Shell") | (1u << 17));
}

TEST(Meshlets, AClosingSegmentFirstInItsMeshletReachesBackByWrapping)
{
  std::vector<t_LayerPtr> layers = {layer(0)};
  const TrackInputs in = inputs(layers);
  t_PathTypes types;
  t_LayerExtents extents = oneEmpty(1);
  MeshletBuilder b(in, types, extents);
  MeshletSet set;
  // Each line brings two vertices of its own, so 32 lines fill the first meshlet exactly and leave
  // 64 vertices.
  for (int i = 0; i < 32; ++i) {
    b.addDepositionLine(set, extents[0], t_V3(float(i), 0.0f, 0.0f), t_V3(float(i), 1.0f, 0.0f),
                        t_V2(0.25f, -1.0f), t_V3(1.0f), "Support", 0);
  }
  // With opens false the line needs a 33rd segment and thus a new meshlet. Its own vertex has
  // local index 0, and the index before that wraps.
  b.addDepositionLine(set, extents[0], t_V3(40.0f, 1.0f, 0.0f), t_V2(0.25f, -1.0f), t_V3(1.0f), "Support", 0,
                      false);
  ASSERT_EQ(set.meshlets.size(), 2u);
  EXPECT_EQ(set.meshlets[1].vertexBegin, 64u);
  EXPECT_EQ(set.indices[64], 0xFFFFFFFFu);
  EXPECT_EQ(set.indices[65], 0u);
  // Adding the base wraps back: 64 + 0xFFFFFFFF is 63 in 32 bits, the last vertex of the first
  // meshlet.
  EXPECT_EQ(uint32_t(set.meshlets[1].vertexBegin + set.indices[64]), 63u);
}

TEST(Meshlets, SupportTubesAreRoundQuarterMillimetreBeadsRaisedAnEighth)
{
  std::vector<t_LayerPtr> layers = {layer(0)};
  TrackInputs in = inputs(layers);
  // The second segment starts where the first ends, so it adds one vertex and the middle one is
  // shared: three vertices, not four.
  in.supportLists = {{{t_V3(0, 0, 1), t_V3(1, 0, 1)}, {t_V3(1, 0, 1), t_V3(1, 1, 1)}}};
  t_PathTypes types;
  t_LayerExtents extents = oneEmpty(1);
  const MeshletSet set = MeshletBuilder(in, types, extents).build();
  ASSERT_EQ(set.vertices.size(), 3u);
  EXPECT_EQ(set.indices, (std::vector<uint32_t>{0, 1, 1, 2}));
  // The point (1, 1, 1) is shifted by 100 and 50 in the plane and raised by 0.125.
  EXPECT_TRUE(near(set.vertices[2].position, t_V3(101.0f, 51.0f, 1.125f)));
  EXPECT_EQ(set.vertices[2].width, 0.25f);
  EXPECT_EQ(set.vertices[2].height, -1.0f);
  EXPECT_EQ(extents[0].first, 2u);
}

TEST(Meshlets, AZeroLengthTravelLeavesOneVertexAndNoSegment)
{
  std::vector<t_LayerPtr> layers = {layer(0)};
  // The first point opens a segment, the second coincides with it and is dropped, and the segment
  // is withdrawn while its vertex stays.
  layers[0]->addPath(path({{0, 0}, {0, 0}}, e_Travel));
  layers[0]->addPath(path({{5000, 0}, {5000, 3000}}, e_Travel | e_NoRetract));
  const TrackInputs in = inputs(layers);
  t_PathTypes types;
  t_LayerExtents extents = oneEmpty(1);
  const MeshletSet set = MeshletBuilder(in, types, extents).build();
  EXPECT_EQ(set.vertices.size(), 3u);
  EXPECT_EQ(set.segments.size(), 1u);
  EXPECT_EQ(extents[0].first, 1u);
  ASSERT_EQ(set.meshlets.size(), 1u) << "the withdrawn segment's meshlet stays";
  // The second travel starts at local index 1, as the leftover vertex still occupies index 0.
  EXPECT_EQ(set.indices, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(set.segments[0], legendBit("Travel") | (1u << 16));
}

TEST(TaskLaunch, ThirtyTwoMeshletsPerTaskGroup)
{
  const TaskLaunch ten = taskLaunch(0, 10);
  EXPECT_EQ(ten.startMeshlets, 0u);
  EXPECT_EQ(ten.countMeshlets, 1u);
  EXPECT_EQ(ten.groupCount, 1u);
  const TaskLaunch a = taskLaunch(0, 33);
  EXPECT_EQ(a.countMeshlets, 2u);
  EXPECT_EQ(a.firstGroup, 0u);
  EXPECT_EQ(a.groupCount, 1u);
  // The last segment, 1024, lies in meshlet 32, the first meshlet of the second group.
  const TaskLaunch b = taskLaunch(0, 1025);
  EXPECT_EQ(b.countMeshlets, 33u);
  EXPECT_EQ(b.groupCount, 2u);
  // Segments 1030 to 1039 all fall into meshlet 32, which covers 1024 to 1055.
  const TaskLaunch c = taskLaunch(1030, 10);
  EXPECT_EQ(c.startMeshlets, 32u);
  EXPECT_EQ(c.firstGroup, 1u);
  EXPECT_EQ(c.groupCount, 1u);
}
