// The "Default Renderer" in a real window: a cube shaded in its brush colour
// over the background, picking, the see-through switch, the boxes, the
// shading code, the same silhouette as the "Legacy Renderer", and the
// deferred passes on a hand-made resolved-surface target.

#include "RenderWindow.h"

#include "librenderer/ArrayCSGRenderer.h"
#include "librenderer/DexelBufferRenderer.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"

#include "LibOrn/GLHelpers/GLCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace RenderTest;

namespace {

typedef LibOrn::Math::Tuple<int, 3> t_DefaultRGB;

// The clear colour 0.1 in 8 bits: 0.1 * 255 = 25.5, read back as 26. Tests compare pixels with it
// for equality, so it has to change together with the clearWindow calls.
const t_DefaultRGB c_DefaultBackground(26, 26, 26);

// Aspect ratio 1 for tests that draw into a square viewport or don't look at the picture's
// proportions. The angle is converted from 40 degrees to radians, and the depth range 1 to 500
// matches the one used by frame().
t_Matrix squareCamera()
{
  return t_Matrix::perspective(40.0f * 3.14159265f / 180.0f, 1.0f, 1.0f, 500.0f);
}

} // namespace

// The base fixture supplies m_Renderer and show(); a test shows its scene first and then calls
// frame() for the picture. At the default distance of 60 a 20 mm cube at the origin turns its
// front face, z = 10, to the camera from 50 mm away.
class DefaultRendererTest : public RendererTest<ArrayCSGRenderer>
{
protected:
  // One frame of the whole window, camera on the z axis at distance d.
  t_Picture frame(float alpha, float d = 60.0f)
  {
    clearWindow(0.1f, 0.1f, 0.1f);
    m_Renderer->setViewportOffset(0, 0);
    // An empty function: renderScene has to accept a frame without a callback.
    std::function<void()> none;
    m_Renderer->renderScene(perspective(40.0f, 1.0f, 500.0f), lookAt(t_Vec3(0, 0, d), t_Vec3(0, 0, 0)), alpha,
                            none);
    return readBack();
  }
};

TEST_F(DefaultRendererTest, NameAndAvailabilityOnThisDriver)
{
  EXPECT_EQ(m_Renderer->name(), "Default Renderer");
  EXPECT_TRUE(ArrayCSGRenderer::staticAvailable());
  EXPECT_TRUE(m_Renderer->available());
  const std::vector<std::string> required = {"GL_ARB_clear_buffer_object"};
  EXPECT_EQ(ArrayCSGRenderer::requiredExtensions(), required);
  // This renderer works at the full window size, width and height apart, where the legacy one cuts
  // its buffer down to a square.
  const LibOrn::Math::Tuple<int, 2> window(windowWidth(), windowHeight());
  EXPECT_EQ(m_Renderer->getScreenRes(), window);
}

TEST_F(DefaultRendererTest, CubeIsShadedInItsBrushColourAndPicked)
{
  t_CSGTreeHandle scene = cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0);
  show(scene);
  const t_Picture p = frame(1.0f);
  screenshot(p, "default_cube");
  // The middle pixel looks straight down the z axis at the front face. The margin of 40 leaves
  // room for the lighting while still telling red from grey.
  const t_DefaultRGB centre = p.at(p.width / 2, p.height / 2);
  EXPECT_GT(centre.x, centre.y + 40) << "red brush";
  EXPECT_GT(centre.x, centre.z + 40);
  EXPECT_EQ(p.at(1, 1), c_DefaultBackground);
  EXPECT_EQ(p.at(p.width - 2, p.height - 2), c_DefaultBackground);
  EXPECT_EQ(p.at(1, p.height - 2), c_DefaultBackground);
  // -7 is a marker that no hit on this cube can give, since its surface stays within -10..10 and
  // the picked point is near (0, 0, 10). A miss must leave both outputs at the marker.
  t_Vec3 position(-7, -7, -7), normal(-7, -7, -7);
  // Identity matrices are passed on purpose: the hit still comes out at z = 10 in world space, so
  // the answer rests on the frame drawn before and not on these arguments.
  t_CSGTreeHandle hit = m_Renderer->pick(t_Matrix(), t_Matrix(), p.width / 2, p.height / 2, position, normal);
  ASSERT_FALSE(hit.isNull());
  // The hit is the primitive below the brush node, not the brush node itself.
  EXPECT_EQ(hit.raw(), scene->getChild(0).raw());
  EXPECT_NEAR(position.x, 0.0f, 0.3f);
  EXPECT_NEAR(position.y, 0.0f, 0.3f);
  EXPECT_NEAR(position.z, 10.0f, 0.3f);
  EXPECT_NEAR(normal.z, 1.0f, 0.05f);
  t_Vec3 pos(-7, -7, -7), nrm(-7, -7, -7);
  EXPECT_TRUE(m_Renderer->pick(t_Matrix(), t_Matrix(), 2, 2, pos, nrm).isNull()) << "background";
  EXPECT_EQ(pos, t_Vec3(-7, -7, -7));
  EXPECT_EQ(nrm, t_Vec3(-7, -7, -7));
  // Columns run from 0 to width - 1, so x = width is the first one outside and must count as a
  // miss, not as a read past the edge.
  EXPECT_TRUE(m_Renderer->pick(t_Matrix(), t_Matrix(), p.width, 10, pos, nrm).isNull()) << "x = width";
}

TEST_F(DefaultRendererTest, FrameLeavesTheStateTheViewExpects)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  clearWindow(0.1f, 0.1f, 0.1f);
  // An odd viewport that no renderer would choose by itself, so finding it again after the frame
  // shows that it was put back.
  glViewport(3, 5, 70, 90);
  int calls = 0;
  std::function<void()> count = [&calls]() { ++calls; };
  m_Renderer->renderScene(squareCamera(), lookAt(t_Vec3(0, 0, 60), t_Vec3(0, 0, 0)), 1.0f, count);
  EXPECT_EQ(calls, 1);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 3);
  EXPECT_EQ(vp[3], 90);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // GL_ZERO is OpenGL's initial blend destination. The blend function must be back at it, as well
  // as blending being off.
  GLint dst = -1;
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  EXPECT_EQ(dst, GL_ZERO);
}

TEST_F(DefaultRendererTest, SeeThroughSwitchCountsAsASceneChange)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  // The order of the frames matters from here on: changedOnLastPopulate compares a frame with the
  // one before it, so each expectation depends on the alpha of the previous call.
  const t_DefaultRGB opaque = frame(1.0f).at(256, 192);
  EXPECT_EQ(frame(1.0f).at(256, 192), opaque) << "a still camera shows the same picture";
  EXPECT_FALSE(m_Renderer->processor()->changedOnLastPopulate());
  const t_Picture p = frame(0.6f);
  EXPECT_TRUE(m_Renderer->processor()->changedOnLastPopulate());
  screenshot(p, "default_cube_see_through");
  EXPECT_NE(p.at(256, 192), opaque);
  EXPECT_EQ(p.at(2, 2), c_DefaultBackground);
  // Same alpha as the last frame, so nothing has changed. The switch counts when it flips, not for
  // as long as it is on.
  frame(0.6f);
  EXPECT_FALSE(m_Renderer->processor()->changedOnLastPopulate()) << "a second see-through frame";
  frame(1.0f);
  EXPECT_TRUE(m_Renderer->processor()->changedOnLastPopulate());
  // The last frame was opaque, so this flips the switch again. An alpha just below 1 must not be
  // rounded up to opaque.
  frame(0.999f);
  EXPECT_TRUE(m_Renderer->processor()->changedOnLastPopulate()) << "0.999 is see-through";
}

TEST_F(DefaultRendererTest, FlatShadingCodeGivesThreeTimesTheBrushColour)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  // Chosen so that three times each component stays below 1; a clamped channel would hide a wrong
  // number of lights.
  m_Renderer->setBrushColor(0, 0.2f, 0.1f, 0.05f);
  m_Renderer->setShadingCode(
      "vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos, vec3 lclr, "
      "float specexp) { return clr; }\n");
  // The replaced function returns the brush colour for each light and the pass adds up three of
  // them: 3 * 0.2 * 255 = 153, 3 * 0.1 * 255 = 76.5 and 3 * 0.05 * 255 = 38.25.
  const t_DefaultRGB flat = frame(1.0f).at(256, 192);
  EXPECT_NEAR(flat.x, 153, 1);
  EXPECT_NEAR(flat.y, 77, 1);
  EXPECT_NEAR(flat.z, 38, 1);
  m_Renderer->setDefaultShadingCode();
  EXPECT_NE(frame(1.0f).at(256, 192), flat);
}

TEST_F(DefaultRendererTest, ViewAllShowsEveryPrimitive)
{
  // Brush 0 holds nothing: a box minus a larger one.
  t_CSGTreeHandle box = csgtree_box(10.0f, true);
  // The small cube in brush 1 stands at x = 100, outside the view: at distance 60 the view reaches
  // about 22 mm up and down from the axis. The middle pixel can therefore get a colour from brush
  // 0 alone.
  show(csgtree_union(
      cubeInBrush(1.0f, t_Vec3(100, 0, 0), 1),
      t_CSGTreeHandle(new CSGTree_brush(csgtree_difference(box, csgtree_box(12.0f, true)), 0))));
  EXPECT_EQ(frame(1.0f).at(256, 192), c_DefaultBackground);
  // Now the primitives are drawn as a union, so the subtracted 12 mm box becomes visible itself
  // instead of removing the 10 mm one.
  m_Renderer->setViewAll(true);
  EXPECT_TRUE(m_Renderer->viewAll());
  const t_DefaultRGB all = frame(1.0f).at(256, 192);
  EXPECT_NE(all, c_DefaultBackground);
  EXPECT_GT(all.x, all.z) << "shown as brush 0";
}

TEST_F(DefaultRendererTest, BoxesOfAHalfCutBox)
{
  // The cutter starts at x = 10 and overhangs the box by 1 on its other sides, so no faces
  // coincide there. What remains is the cube from 0 to 10.
  show(t_CSGTreeHandle(new CSGTree_brush(csgtree_difference(boxLeaf(t_Vec3(0, 0, 0), t_Vec3(20, 10, 10)),
                                                            boxLeaf(t_Vec3(10, -1, -1), t_Vec3(21, 11, 11))),
                                         0)));
  SceneRenderer::t_Box processing, tight, model;
  m_Renderer->updateModelAndTightBoxes(processing, tight, model);
  // The model box encloses the primitives, subtracted ones included, which is why it reaches the
  // cutter's corners at -1, 21 and 11.
  EXPECT_EQ(model.mins, t_Vec3(0, -1, -1));
  EXPECT_EQ(model.maxs, t_Vec3(21, 11, 11));
  for (int i = 0; i < 3; ++i) {
    // The tight box encloses the remaining solid and is measured from a 128 pixel image, so it can
    // be off by a pixel: 21 / 128 is about 0.16 mm.
    EXPECT_NEAR(tight.mins[i], 0.0f, 21.0f / 128.0f) << i;
    EXPECT_NEAR(tight.maxs[i], 10.0f, 21.0f / 128.0f) << i;
  }
  EXPECT_NEAR(processing.maxs.x - processing.mins.x, processing.maxs.y - processing.mins.y, 1e-3f)
      << "square";
  ASSERT_NE(m_Renderer->boxProcessor(), nullptr);
  EXPECT_EQ(m_Renderer->boxProcessor()->resolution().x, 128u);
}

TEST_F(DefaultRendererTest, EmptyOrFlatScenesHaveEmptyBoxes)
{
  // A tree without primitives, and a box whose z extent is 3 to 3 and which so has no volume.
  for (t_CSGTreeHandle scene :
       {t_CSGTreeHandle(new CSGTree()), boxInBrush(t_Vec3(0, 0, 3), t_Vec3(10, 10, 3), 0)}) {
    show(scene);
    // The boxes start out valid, so a call that returned early without writing them would fail
    // below.
    SceneRenderer::t_Box processing(t_Vec3(0, 0, 0), t_Vec3(1, 1, 1)), tight = processing, model = processing;
    m_Renderer->updateModelAndTightBoxes(processing, tight, model);
    for (const SceneRenderer::t_Box &b : {processing, tight, model}) {
      // An empty box is inverted: mins at the largest float and maxs at its negative. Extending it
      // by any point then gives just that point.
      EXPECT_EQ(b.mins, t_Vec3(3.4028235e38f));
      EXPECT_EQ(b.maxs, t_Vec3(-3.4028235e38f));
    }
  }
}

TEST_F(DefaultRendererTest, RegionsOfInterestAreOutlined)
{
  show(cubeInBrush(20.0f, t_Vec3(0, 0, 0), 0));
  clearWindow(0.1f, 0.1f, 0.1f);
  // No renderScene comes before this, so the pixels that differ from the clear colour come from
  // the outlines alone.
  m_Renderer->renderROIs(perspective(40.0f, 1.0f, 500.0f), lookAt(t_Vec3(0, 0, 60), t_Vec3(0, 0, 0)));
  const t_Picture p = readBack();
  EXPECT_GT(p.countDiffering(0, 0, p.width, p.height, c_DefaultBackground, 0), 100);
}

TEST_F(DefaultRendererTest, BothRenderersGiveTheSameSilhouette)
{
  // A plate with a hole, a sphere on it and a second brush: CSG silhouettes
  // of both engines over a square view.
  t_CSGTreeHandle plate =
      csgtree_difference(csgtree_box(30.0f, 20.0f, 6.0f, true), csgtree_cylinder(5.0f, 10.0f, true));
  t_CSGTreeHandle ball = csgtree_sphere(6.0f);
  ball->m_Transform = t_Matrix::translation(t_Vec3(8, 4, 6)) * ball->m_Transform;
  t_CSGTreeHandle scene = csgtree_union(t_CSGTreeHandle(new CSGTree_brush(csgtree_union(plate, ball), 0)),
                                        boxInBrush(t_Vec3(-14, -12, -3), t_Vec3(-6, -9, 8), 1));
  // The legacy buffer is square on the smaller window side. The default renderer gets the same
  // square, so that pixel (x, y) means the same ray in both pictures.
  const int side = windowHeight();
  const t_Matrix V = lookAt(t_Vec3(20, 35, 55), t_Vec3(0, 0, 0));
  std::function<void()> none;
  DexelBufferRenderer legacy(testLinker(), t_CSGTreeHandle(new CSGTree()));
  legacy.createViewport(side, side);
  showScene(legacy, scene);
  clearWindow(0.1f, 0.1f, 0.1f);
  legacy.renderScene(squareCamera(), V, 1.0f, none);
  const t_Picture a = readBack();
  screenshot(a, "silhouette_legacy");
  m_Renderer->createViewport(side, side);
  show(scene);
  clearWindow(0.1f, 0.1f, 0.1f);
  glViewport(0, 0, side, side);
  m_Renderer->renderScene(squareCamera(), V, 1.0f, none);
  const t_Picture b = readBack();
  screenshot(b, "silhouette_default");
  int covered = 0, differing = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // A pixel counts as covered when it differs from the clear colour. The shading itself isn't
      // compared, as the two engines may colour the same surface differently.
      const bool inA = !(a.at(x, y) == c_DefaultBackground), inB = !(b.at(x, y) == c_DefaultBackground);
      covered += inA ? 1 : 0;
      differing += inA != inB ? 1 : 0;
    }
  }
  // Guards the next check: two empty pictures would agree perfectly. With a side of 384, at least
  // 14746 pixels must be covered, which then allows fewer than 167 differing ones.
  EXPECT_GT(covered, side * side / 10);
  EXPECT_LT(differing, covered / 100 + 20) << "only edge pixels may differ";
}

TEST_F(DefaultRendererTest, PerforatedPlateShowsItsHoles)
{
  show(perforatedPlate());
  // Straight above the plate, 246 mm from its top face: 40 degrees over
  // 384 pixels give about 2.1 pixels per mm there, and every hole's axis
  // stays inside the hole through the 8 mm of the plate.
  clearWindow(0.1f, 0.1f, 0.1f);
  std::function<void()> none;
  const t_Matrix V = t_Matrix::lookat(t_Vec3(0, 0, 250), t_Vec3(0, 0, 0), t_Vec3(0, 1, 0));
  m_Renderer->renderScene(perspective(40.0f, 1.0f, 500.0f), V, 1.0f, none);
  const t_Picture p = readBack();
  screenshot(p, "default_perforated_plate");
  const t_Matrix C = perspective(40.0f, 1.0f, 500.0f) * V;
  // Projects a point on the top face, z = 4, and maps -1..1 to pixels: s.x = 0 gives 0.5 * width,
  // the middle column.
  auto pixelOf = [&](float x, float y) {
    const LibOrn::Math::Tuple<float, 2> s = project<float>(C, t_Vec3(x, y, 4.0f));
    return LibOrn::Math::Tuple<int, 2>(int((s.x * 0.5f + 0.5f) * p.width),
                                       int((s.y * 0.5f + 0.5f) * p.height));
  };
  int holes = 0, solid = 0;
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) {
      // Hole axes lie at -36, -28, ... 36. The ray through the outermost one drifts by 36 * 8 /
      // 246, about 1.2 mm, along each axis before it leaves at the bottom.
      const LibOrn::Math::Tuple<int, 2> hole = pixelOf(-36.0f + 8.0f * i, -36.0f + 8.0f * j);
      holes += p.at(hole.x, hole.y) == c_DefaultBackground ? 1 : 0;
      // Half a pitch further along both axes, so the point lies diagonally between holes, where
      // the plate is widest. The last ones, at 40, lie beyond the outer row.
      const LibOrn::Math::Tuple<int, 2> web = pixelOf(-32.0f + 8.0f * i, -32.0f + 8.0f * j);
      solid += p.at(web.x, web.y) == c_DefaultBackground ? 0 : 1;
    }
  }
  EXPECT_EQ(holes, 100) << "the background shows through every hole";
  EXPECT_EQ(solid, 100) << "the plate between the holes";
}

TEST(DeferredRendererPasses, HighBrushesShowACheckerboardAndBackgroundIsKept)
{
  ASSERT_TRUE(ensureWindow());
  const unsigned n = 64;
  // Left half: brush 300 at window depth 0.25; right half: background.
  std::vector<float> texels(size_t(n) * n * 4, 0.0f);
  for (unsigned y = 0; y < n; ++y) {
    for (unsigned x = 0; x < n; ++x) {
      // Four floats per texel, row by row: texel (3, 1) starts at 4 * (3 + 64) = 268. The third
      // float is the window depth and the fourth the brush, with -1 for background.
      float *t = &texels[4 * (x + y * n)];
      t[2] = 0.25f;
      t[3] = x < n / 2 ? 300.0f : -1.0f;
    }
  }
  DeferredRenderer::t_TargetPtr surfaces(new DeferredRenderer::t_Target(n, n));
  glBindTexture(GL_TEXTURE_2D, surfaces->texture(0));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(n), GLsizei(n), GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  DeferredRenderer deferred;
  deferred.initialize(DeferredRenderer::t_Resolution(n, n));
  deferred.setShadingCode("vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos, vec3 lclr, "
                          "float specexp) { return clr; }\n");
  Frustum f;
  f.setPerspective(squareCamera());
  f.setView(lookAt(t_Vec3(0, 0, 60), t_Vec3(0, 0, 0)));
  // Has to run before shade and pick, since the normals are derived from the surface target and
  // pick returns one.
  deferred.generateNormals(f, surfaces);
  // Blue occurs in neither checkerboard colour, so an untouched pixel can't be mistaken for a red
  // or black cell.
  clearWindow(0.0f, 0.0f, 1.0f);
  glViewport(0, 0, GLsizei(n), GLsizei(n));
  ShadingParameters parameters;
  deferred.shade(f, surfaces, parameters);
  const t_Picture p = readBack();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // 64 cells over 64 pixels: odd x + y red (three lights), even black.
      EXPECT_EQ(p.at(x, y), (x + y) % 2 == 1 ? t_DefaultRGB(255, 0, 0) : t_DefaultRGB(0, 0, 0))
          << x << "," << y;
    }
  }
  EXPECT_EQ(p.at(50, 10), t_DefaultRGB(0, 0, 255)) << "background keeps the framebuffer";
  LibOrn::Math::Tuple<float, 3> position, normal;
  // The result isn't the brush, which is 300 here. Background gives -1 even though the first two
  // floats of its texels are 0 as well.
  EXPECT_EQ(deferred.pick(f, surfaces, LibOrn::Math::Tuple<int, 2>(10, 10), position, normal), 0);
  // The depth is the same over the whole left half, so the rebuilt surface is a plane across the
  // view axis.
  EXPECT_NEAR(normal.z, 1.0f, 1e-3f) << "a plane facing the camera";
  EXPECT_EQ(deferred.pick(f, surfaces, LibOrn::Math::Tuple<int, 2>(50, 10), position, normal), -1);
  deferred.setResolution(DeferredRenderer::t_Resolution(n, n));
  // The object already has this size, so a repeated setResolution must keep the target it has
  // instead of making a new one.
  const DeferredRenderer::t_TargetPtr before = deferred.normalsTarget();
  deferred.setResolution(DeferredRenderer::t_Resolution(n, n));
  EXPECT_EQ(deferred.normalsTarget().raw(), before.raw()) << "same size, same target";
}
