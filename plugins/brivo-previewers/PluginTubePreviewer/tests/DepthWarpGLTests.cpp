// The tube previewer's depth warping on a 128 x 64 frame (two 64 x 64
// tiles): with an unchanged view every pixel finds its previous depth, and
// each tile gets its farthest.

#include "plugins/brivo-previewers/PluginTubePreviewer/MeshShaderProcessor.h"

#include "plugins/brivo-previewers/libpreviewer/OrthographicProcessingFrustumIterator.h"

#include "GLTestContext.h"

#include "LibOrn/Memory/Array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace nubo;
typedef LibOrn::Math::Tuple<float, 4> V4;

TEST(DepthWarp, AnUnchangedViewGivesBackThePreviousDepthAndEachTileItsFarthest)
{
  // The context must exist before the targets below are constructed.
  ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
  const unsigned w = 128, h = 64;
  DepthWarp::t_Target previous(w, h, 0, 3), motion(w, h, 0, 1);
  // Target 1: a covered disc of varying depth per tile, background around.
  std::vector<V4> pixels(w * h, V4(-1.0f, 0.0f, 0.0f, 1.0f));
  std::vector<float> depth(w * h, 1.0f);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const int cx = x < 64 ? 32 : 96;
      // Each tile holds a disc of radius 20 around its centre; the pixels outside keep depth 1.
      if ((int(x) - cx) * (int(x) - cx) + (int(y) - 32) * (int(y) - 32) < 400) {
        // The slope gives neighbouring pixels different depths, so a shifted lookup shows up:
        // pixel (32, 32) gets 0.348 and pixel (96, 32) gets 0.648.
        const float d = (x < 64 ? 0.3f : 0.6f) + 0.001f * float(x % 64) + 0.0005f * float(y);
        pixels[y * w + x] = V4(1.0f, 1.0f, 1.0f, d);
        depth[y * w + x] = d;
      }
    }
  }
  // Texture 1 is the one that carries depth, in its fourth component.
  glBindTexture(GL_TEXTURE_2D, previous.texture(1));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_FLOAT, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  OrthographicProcessingFrustumIterator it;
  it.m_Center = LibOrn::Math::Tuple<float, 3>(0.0f);
  it.m_Extent = it.m_Scale = LibOrn::Math::Tuple<float, 3>(20.0f, 10.0f, 4.0f);
  it.m_Resolution = it.m_NbTiles = it.m_TileResolution = LibOrn::Math::Tuple<unsigned, 3>(1u, 1u, 1u);
  it.m_CurrentTile = LibOrn::Math::Tuple<unsigned, 3>(0u, 0u, 0u);
  const Frustum f = it.getFrustrum(0);
  DepthWarp warp;
  // The inverse matrix comes from the same frustum as the current view, so each pixel should map
  // onto itself.
  warp.run(LibOrn::Math::Tuple<unsigned, 2>(w, h), f, (f.m_Projection * f.m_View).inverse(), previous,
           motion);
  LibOrn::Memory::Array::Array2D<V4> out;
  motion.readBack(out);
  float farthest[2] = {0.0f, 0.0f};
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      EXPECT_NEAR(out.at(x, y)[3], depth[y * w + x], 1e-5f) << x << "," << y;
      // Background pixels take part with depth 1, and x / 64 picks the tile.
      farthest[x / 64] = std::max(farthest[x / 64], depth[y * w + x]);
    }
  }
  // The third component is addressed by tile, not by pixel: texel (1, 0) stands for the columns 64
  // to 127.
  EXPECT_FLOAT_EQ(out.at(0, 0)[2], farthest[0]);
  EXPECT_FLOAT_EQ(out.at(1, 0)[2], farthest[1]);
}
