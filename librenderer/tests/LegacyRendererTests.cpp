// The "Legacy Renderer" in a real window: a frame of a cube (shaded in its
// brush colour, background kept), picking, the frame's GL state, the
// see-through display, the square buffer's resolution, the boxes and the
// regions of interest.

#include "RenderWindow.h"

#include "librenderer/DexelBufferRenderer.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"

#include "LibOrn/GLHelpers/GLCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace RenderTest;

namespace {

typedef LibOrn::Math::Tuple<int, 3> t_RGB;
typedef LibOrn::Math::Tuple<int, 2> t_Res;

const t_RGB c_Background(26, 26, 26); // the view's clear colour, 0.1

} // namespace

// The base fixture supplies m_Renderer and show(). The helpers below use a square projection
// because this renderer's buffer is square; a test shows its scene, calls frame() and then looks
// at pixels within res().
class LegacyRendererTest : public RendererTest<DexelBufferRenderer>
{
protected:
  // One frame of the square buffer (res = window height) looking down -z
  // at the origin from distance d.
  t_Picture frame(float alpha, float d = 60.0f)
  {
    clearWindow(0.1f, 0.1f, 0.1f);
    m_Renderer->setViewportOffset(0, 0);
    std::function<void()> none;
    m_Renderer->renderScene(squarePerspective(), view(d), alpha, none);
    return readBack();
  }

  t_Matrix squarePerspective() const
  {
    return t_Matrix::perspective(40.0f * 3.14159265f / 180.0f, 1.0f, 1.0f, 500.0f);
  }
  t_Matrix view(float d) const { return lookAt(t_Vec3(0, 0, d), t_Vec3(0, 0, 0)); }
  // One side is enough, as width and height of the buffer are equal.
  int res() const { return m_Renderer->getScreenRes().x; }
};

TEST_F(LegacyRendererTest, NameAndAvailability)
{
  EXPECT_EQ(m_Renderer->name(), "Legacy Renderer");
  EXPECT_TRUE(m_Renderer->available());
  EXPECT_TRUE(DexelBufferRenderer::staticAvailable());
}

TEST_F(LegacyRendererTest, BufferIsSquareOnTheSmallerSide)
{
  // The smaller side wins whichever way the window lies: 800 x 600 gives 600, and 300 x 500 below
  // gives 300. Both entry points, createViewport and setScreenRes, follow the same rule.
  m_Renderer->createViewport(800, 600);
  EXPECT_EQ(m_Renderer->getScreenRes(), t_Res(600, 600));
  m_Renderer->setScreenRes(1024, 768);
  EXPECT_EQ(m_Renderer->getScreenRes(), t_Res(768, 768));
  m_Renderer->setScreenRes(300, 500);
  EXPECT_EQ(m_Renderer->getScreenRes(), t_Res(300, 300));
}

TEST_F(LegacyRendererTest, CubeIsShadedInItsBrushColourOverTheBackground)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  const t_Picture p = frame(1.0f);
  screenshot(p, "legacy_cube");
  const int r = res();
  // Pixel positions below are given in buffer units and used on the window picture, which works
  // while the square fills the window's height.
  ASSERT_EQ(r, windowHeight());
  const t_RGB centre = p.at(r / 2, r / 2);
  EXPECT_GT(centre.x, centre.y + 40) << "red brush";
  EXPECT_GT(centre.x, centre.z + 40);
  for (const LibOrn::Math::Tuple<int, 2> corner :
       {LibOrn::Math::Tuple<int, 2>(1, 1), LibOrn::Math::Tuple<int, 2>(r - 2, r - 2),
        LibOrn::Math::Tuple<int, 2>(1, r - 2)}) {
    EXPECT_EQ(p.at(corner.x, corner.y), c_Background);
  }
  // Nothing is painted right of the square.
  EXPECT_EQ(p.countDiffering(r, 0, p.width, p.height, c_Background, 0), 0);
  // The cube's silhouette: a 20 mm face at 50 mm under a 40 degree field
  // of view covers 20 / (2 tan 20deg * 50) of the square per side.
  const double side = 20.0 / (2.0 * std::tan(20.0 * 3.14159265 / 180.0) * 50.0) * r;
  const int covered = p.countDiffering(0, 0, r, r, c_Background, 0);
  // The allowance is roughly a band one pixel wide around the square, 4 * side, plus a little for
  // the corners.
  EXPECT_NEAR(covered, side * side, 4.0 * side + 8.0);
}

TEST_F(LegacyRendererTest, LowerBrushWinsAndBrushesKeepTheirColours)
{
  // The two boxes meet at x = 0 without overlapping, so each half of the picture belongs to one
  // brush.
  std::vector<t_CSGTreeHandle> parts = {boxInBrush(t_Vec3(-10, -10, -10), t_Vec3(0, 10, 10), 0),
                                        boxInBrush(t_Vec3(0, -10, -10), t_Vec3(10, 10, 10), 1)};
  show(csgtree_array_union(parts));
  const t_Picture p = frame(1.0f);
  screenshot(p, "legacy_two_brushes");
  const int r = res();
  // 30 pixels to either side of the seam. At 50 mm distance 384 pixels span about 36 mm, so the
  // samples lie nearly 3 mm inside their boxes, clear of the edge.
  const t_RGB left = p.at(r / 2 - 30, r / 2), right = p.at(r / 2 + 30, r / 2);
  EXPECT_GT(left.x, left.z);
  EXPECT_GT(right.z, right.x);
}

TEST_F(LegacyRendererTest, PickFindsTheLeafAndItsSurface)
{
  t_CSGTreeHandle scene = cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0);
  show(scene);
  frame(1.0f);
  const int r = res();
  // Marker values: the hit must overwrite them, and in the miss cases below they must survive.
  t_Vec3 position(-7, -7, -7), normal(-7, -7, -7);
  // Any matrices: picking reads the last frame.
  t_CSGTreeHandle hit = m_Renderer->pick(t_Matrix(), t_Matrix(), r / 2, r / 2, position, normal);
  ASSERT_FALSE(hit.isNull());
  EXPECT_EQ(hit.raw(), scene->getChild(0).raw());
  EXPECT_NEAR(position.x, 0.0f, 0.3f);
  EXPECT_NEAR(position.y, 0.0f, 0.3f);
  EXPECT_NEAR(position.z, 10.0f, 0.3f);
  EXPECT_NEAR(normal.z, 1.0f, 0.05f);

  // The name goes into the failure message, since the cases share one loop.
  struct t_MissCase
  {
    const char *name;
    int x, y;
  };
  // r is one past the last column or row and -1 one before the first, so these cases test the
  // exact limits of the picture.
  for (const t_MissCase c : {t_MissCase{"background", 2, 2}, t_MissCase{"x = width", r, r / 2},
                             t_MissCase{"negative x", -1, r / 2}, t_MissCase{"below the image", r / 2, r}}) {
    t_Vec3 pos(-7, -7, -7), nrm(-7, -7, -7);
    EXPECT_TRUE(m_Renderer->pick(t_Matrix(), t_Matrix(), c.x, c.y, pos, nrm).isNull()) << c.name;
    EXPECT_EQ(pos, t_Vec3(-7, -7, -7)) << c.name;
    EXPECT_EQ(nrm, t_Vec3(-7, -7, -7)) << c.name;
  }
  // y counts from the top: the top row shows background.
  EXPECT_TRUE(m_Renderer->pick(t_Matrix(), t_Matrix(), r / 2, 0, position, normal).isNull());
}

TEST_F(LegacyRendererTest, FrameRestoresTheViewportAndCallsThePreFrameCallbackOnce)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  clearWindow(0.1f, 0.1f, 0.1f);
  // Four different values, so that a swapped or forgotten component shows up.
  glViewport(3, 5, 70, 90);
  int calls = 0;
  std::function<void()> count = [&calls]() { ++calls; };
  m_Renderer->renderScene(squarePerspective(), view(60), 1.0f, count);
  // The same scene and camera again: the callback must run for this frame too, even though nothing
  // has changed since the last one.
  m_Renderer->renderScene(squarePerspective(), view(60), 1.0f, count);
  EXPECT_EQ(calls, 2);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 3);
  EXPECT_EQ(vp[1], 5);
  EXPECT_EQ(vp[2], 70);
  EXPECT_EQ(vp[3], 90);
}

TEST_F(LegacyRendererTest, ShadingCodeCanBeReplacedAndRestored)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  // Flat colours: each of the three lights adds the brush colour once.
  m_Renderer->setShadingCode(
      "vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos, vec3 lclr, "
      "float specexp) { return clr / 3.0; }\n");
  // Checked before drawing, so that a shader that didn't build is reported here and not as a wrong
  // colour further down.
  EXPECT_TRUE(m_Renderer->getShadingShader().isReady());
  const int r = res();
  const t_RGB flat = frame(1.0f).at(r / 2, r / 2);
  EXPECT_NEAR(flat.x, 230, 2);
  EXPECT_NEAR(flat.y, 51, 2);
  EXPECT_NEAR(flat.z, 26, 2);
  m_Renderer->setDefaultShadingCode();
  // The picture has to change back with no new scene shown, so the restored code must take effect
  // on the next frame.
  EXPECT_NE(frame(1.0f).at(r / 2, r / 2), flat);
}

TEST_F(LegacyRendererTest, SeeThroughDisplayCompositesOverTheBackground)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  const int r = res();
  const t_RGB opaque = frame(1.0f).at(r / 2, r / 2);
  const t_Picture p = frame(0.6f);
  screenshot(p, "legacy_cube_see_through");
  // A blend lies between its two inputs: equal to the opaque colour would mean alpha was ignored,
  // equal to the background that the cube was not drawn.
  EXPECT_NE(p.at(r / 2, r / 2), opaque);
  EXPECT_NE(p.at(r / 2, r / 2), c_Background);
  EXPECT_EQ(p.at(2, 2), c_Background);
}

TEST_F(LegacyRendererTest, BoxesOfABox)
{
  show(boxInBrush(t_Vec3(-5, 0, 2), t_Vec3(15, 10, 32), 0));
  SceneRenderer::t_Box processing, tight, model;
  m_Renderer->updateModelAndTightBoxes(processing, tight, model);
  // The model box comes from the primitive's own coordinates and is exact, whereas the tight box
  // below is measured from pixels.
  EXPECT_EQ(model.mins, t_Vec3(-5, 0, 2));
  EXPECT_EQ(model.maxs, t_Vec3(15, 10, 32));
  // Within a pixel of the 128-pixel framing of a 30 mm scene.
  const float pixel = 30.0f / 128.0f + 1e-3f;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(tight.mins[i], model.mins[i], pixel) << i;
    EXPECT_NEAR(tight.maxs[i], model.maxs[i], pixel) << i;
    // The processing box must contain the tight one, or part of the solid would fall outside it.
    EXPECT_LE(processing.mins[i], tight.mins[i]) << i;
    EXPECT_GE(processing.maxs[i], tight.maxs[i]) << i;
  }
  ASSERT_FALSE(m_Renderer->boxBuffer().isNull());
  EXPECT_EQ(m_Renderer->boxBuffer()->getScreenRes(), DexelBufferRenderer::c_BoxFramingRes);
}

TEST_F(LegacyRendererTest, EmptyOrFlatScenesHaveEmptyBoxes)
{
  struct t_EmptyCase
  {
    const char *name;
    t_CSGTreeHandle scene;
  };
  const t_EmptyCase cases[] = {
      {"no primitive", t_CSGTreeHandle(new CSGTree())},
      {"flat in z", boxInBrush(t_Vec3(0, 0, 3), t_Vec3(10, 10, 3), 0)},
  };
  for (const t_EmptyCase &c : cases) {
    show(c.scene);
    // Valid boxes to begin with, so that the call has to write the empty value into all three.
    SceneRenderer::t_Box processing(t_Vec3(0, 0, 0), t_Vec3(1, 1, 1)), tight = processing, model = processing;
    m_Renderer->updateModelAndTightBoxes(processing, tight, model);
    for (const SceneRenderer::t_Box &b : {processing, tight, model}) {
      // The inverted box, largest float in mins and its negative in maxs, stands for "nothing
      // here".
      EXPECT_EQ(b.mins, t_Vec3(3.4028235e38f)) << c.name;
      EXPECT_EQ(b.maxs, t_Vec3(-3.4028235e38f)) << c.name;
    }
  }
  // Each test gets a new fixture, so null here means that neither scene caused a box buffer to be
  // made; empty scenes are settled before that step.
  EXPECT_TRUE(m_Renderer->boxBuffer().isNull());
}

TEST_F(LegacyRendererTest, RegionsOfInterestAreOutlinedOverTheScene)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  clearWindow(0.1f, 0.1f, 0.1f);
  // Drawn on the cleared window without a scene frame, so the counted pixels are the outlines.
  m_Renderer->renderROIs(squarePerspective(), view(60));
  const t_Picture p = readBack();
  screenshot(p, "legacy_rois");
  EXPECT_GT(p.countDiffering(0, 0, p.width, p.height, c_Background, 0), 100);
  // Depth testing must be on again afterwards, since whatever is drawn next into the same context
  // inherits this state.
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}
