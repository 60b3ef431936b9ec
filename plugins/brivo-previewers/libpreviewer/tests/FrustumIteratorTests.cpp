// The orthographic processing frustum iterator: tile order, the frustum of
// a one-tile box in each direction, the permutations, and the view
// processor's frustum copy.

#include "plugins/brivo-previewers/libpreviewer/OrthographicProcessingFrustumIterator.h"
#include "plugins/brivo-previewers/libpreviewer/ViewProcessor.h"

#include <gtest/gtest.h>

#include <vector>

using nubo::OrthographicProcessingFrustumIterator;
typedef LibOrn::Math::Tuple<float, 3> V3;
typedef LibOrn::Math::Tuple<unsigned, 3> U3;

namespace {

// The box is a single voxel: with a resolution of one, the voxel size m_Scale has to equal the
// whole extent.
OrthographicProcessingFrustumIterator oneTile(const V3 &centre, const V3 &extent)
{
  OrthographicProcessingFrustumIterator it;
  it.m_Center = centre;
  it.m_Extent = extent;
  it.m_Scale = extent;
  it.m_Resolution = it.m_NbTiles = it.m_TileResolution = U3(1u, 1u, 1u);
  it.m_CurrentTile = U3(0u, 0u, 0u);
  return it;
}

} // namespace

TEST(FrustumIterator, NextTileVisitsImageXFastestThenImageYThenDepth)
{
  OrthographicProcessingFrustumIterator it = oneTile(V3(0.0f), V3(6.0f));
  it.m_Resolution = U3(6u, 6u, 6u);
  it.setNbTiles(U3(2u, 3u, 1u));
  // Voxels per tile on each axis: 6/2, 6/3 and 6/1.
  EXPECT_EQ(it.m_TileResolution, U3(3u, 2u, 6u));
  // The start tile is recorded before the first call, so six calls give seven entries. The sixth
  // call wraps to tile zero and is the only one to return true.
  std::vector<U3> visited = {it.m_CurrentTile};
  std::vector<bool> results;
  for (int call = 0; call < 6; ++call) {
    results.push_back(it.nextTile(0));
    visited.push_back(it.m_CurrentTile);
  }
  const std::vector<U3> expected = {U3(0u, 0u, 0u), U3(1u, 0u, 0u), U3(0u, 1u, 0u), U3(1u, 1u, 0u),
                                    U3(0u, 2u, 0u), U3(1u, 2u, 0u), U3(0u, 0u, 0u)};
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(results, (std::vector<bool>{false, false, false, false, false, true}));
  // Direction 1 advances world z first (its image x).
  it.setNbTiles(U3(2u, 2u, 2u));
  EXPECT_FALSE(it.nextTile(1));
  EXPECT_EQ(it.m_CurrentTile, U3(0u, 0u, 1u));
  // Directions run from 0 to 2; here one past the end throws, while getModel falls back to
  // direction 0.
  EXPECT_THROW(it.getResolution(3), LibOrn::Errors::Fatal);
}

TEST(FrustumIterator, TheFrustumOfOneTileMapsTheBoxOntoTheClipCubeInEachDirection)
{
  // Centre and extent differ on every axis, so a swapped axis would miss the clip cube's corners.
  const V3 centre(10.0f, -20.0f, 3.0f), extent(4.0f, 6.0f, 8.0f);
  const OrthographicProcessingFrustumIterator it = oneTile(centre, extent);
  for (unsigned d = 0; d < 3; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(it.getResolutions(d), (LibOrn::Math::Tuple<unsigned, 2>(1u, 1u)));
    EXPECT_EQ(it.getResolution(d), 1u);
    const Frustum f = it.getFrustrum(d);
    EXPECT_TRUE(f.m_FlipOrient);
    const LibOrn::Math::Matrix4x4<float> pv = f.m_Projection * f.m_View;
    // World axes behind image x, image y and depth: (0, 1, 2), (2, 0, 1) and (1, 2, 0) for
    // directions 0, 1 and 2.
    const int axes[3] = {int((2 * d) % 3), int((2 * d + 1) % 3), int(2 - d)};
    for (int corner = 0; corner < 8; ++corner) {
      V3 p;
      for (int a = 0; a < 3; ++a) {
        // Bit a of the corner number picks the low or high side on axis a. Corner 5 is (12, -23,
        // 7), which direction 1 must map to (1, 1, -1).
        p[a] = centre[a] + ((corner >> a) & 1 ? 0.5f : -0.5f) * extent[a];
      }
      const V3 q = pv.mulPoint(p);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(q[k], (corner >> axes[k]) & 1 ? 1.0f : -1.0f, 1e-5f)
            << "corner " << corner << " row " << k;
      }
    }
  }
}

TEST(FrustumIterator, ModelsPermuteAxesAndConversionsRoundTrip)
{
  OrthographicProcessingFrustumIterator it = oneTile(V3(1.0f, 2.0f, 3.0f), V3(8.0f, 4.0f, 2.0f));
  it.m_Resolution = U3(8u, 4u, 2u);
  it.m_Scale = V3(1.0f, 1.0f, 1.0f);
  const OrthographicProcessingFrustumIterator::t_IntMatrix m1 = it.getModel(1);
  // The rows lead from image axes back to world axes: x comes from image y, y from depth and z
  // from image x, the inverse of direction 1's order (2, 0, 1).
  EXPECT_EQ(m1[0], (std::array<int, 4>{0, 1, 0, 0}));
  EXPECT_EQ(m1[1], (std::array<int, 4>{0, 0, 1, 0}));
  EXPECT_EQ(m1[2], (std::array<int, 4>{1, 0, 0, 0}));
  // An index out of range gives model 0 and is not reduced modulo 3, which would give model 1.
  EXPECT_EQ(it.getModel(7), it.getModel(0));
  EXPECT_EQ(it.getDir(2), (LibOrn::Math::Tuple<int, 3>(1, 0, 0)));
  const V3 p(0.5f, 3.0f, 1.5f);
  const V3 back = it.convertToLocal(it.convertToWorld(p));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(back[i], p[i]);
  }
}

TEST(ViewProcessor, CopiesFrustaWithoutRaisingTheChangedFlag)
{
  nubo::ViewProcessor v;
  // The two frusta differ in box and direction, so a second setFrustum that kept the first copy
  // would fail the matrix checks.
  Frustum a = oneTile(V3(0.0f), V3(2.0f)).getFrustrum(0), b = oneTile(V3(1.0f), V3(3.0f)).getFrustrum(2);
  v.setFrustum(a);
  v.setFrustum(b);
  EXPECT_FALSE(v.frustumHasChanged());
  EXPECT_EQ(v.frustum().m_Projection, b.m_Projection);
  EXPECT_EQ(v.frustum().m_View, b.m_View);
}
