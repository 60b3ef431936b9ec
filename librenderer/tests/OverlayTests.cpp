// The shared overlays drawn in a real window: where they land on screen and
// the GL state they leave (axis gizmo, hover circle, magnets, bounding
// boxes, screen boxes).

#include "RenderWindow.h"

#include "librenderer/DexelBufferRenderer.h"

#include "libcsgtree/CSGTreeIterativeVisitor.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"

#include <gtest/gtest.h>

#include <memory>

using namespace RenderTest;

namespace {

typedef LibOrn::Math::Tuple<int, 3> t_RGB;
const t_RGB c_Black(0, 0, 0);

// World (x, y) in [-20, 20] x [-15, 15] onto the 512 x 384 window: 12.8
// pixels per mm, z ignored.
} // namespace

class OverlayTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(ensureWindow());
    m_Renderer = std::make_shared<DexelBufferRenderer>(testLinker(), t_CSGTreeHandle(new CSGTree()));
    m_Renderer->createViewport(windowWidth(), windowHeight());
    clearWindow(0, 0, 0);
  }
  t_Matrix ortho() const { return t_Matrix::ortho(-20, 20, -15, 15, -100, 100); }
  static int px(float x) { return int((x + 20.0f) / 40.0f * 512.0f); }
  static int py(float y) { return int((y + 15.0f) / 30.0f * 384.0f); }
  // Whether some pixel within 1 of (x, y) differs from black.
  static bool drawnNear(const t_Picture &p, int x, int y)
  {
    return p.countDiffering(x - 1, y - 1, x + 2, y + 2, c_Black, 0) > 0;
  }
  // Whether some pixel within 1 of (x, y) has exactly colour c (lines land
  // on either side of a pixel boundary).
  static bool colourNear(const t_Picture &p, int x, int y, const t_RGB &c)
  {
    return p.countDiffering(x - 1, y - 1, x + 2, y + 2, c, 0) < 9;
  }

  std::shared_ptr<DexelBufferRenderer> m_Renderer;
};

TEST_F(OverlayTest, AxisGizmoSitsInTheLowerRightSquareOfTheImage)
{
  // res 384 at position (0, 0): the square (128, 0, 256, 256).
  ASSERT_EQ(m_Renderer->getScreenRes().x, 384);
  glViewport(1, 2, 3, 4);
  glDisable(GL_DEPTH_TEST);
  m_Renderer->renderAxis(t_Matrix(), t_Matrix(), LibOrn::Math::Tuple<int, 2>(0, 0));
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 1);
  EXPECT_EQ(vp[3], 4);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  const t_Picture p = readBack();
  screenshot(p, "overlay_axis");
  const int inside = p.countDiffering(128, 0, 384, 256, c_Black, 0);
  EXPECT_GT(inside, 200);
  EXPECT_EQ(p.countDiffering(0, 0, p.width, p.height, c_Black, 0), inside);
  // X red to the right of the square's centre, Y green above it.
  EXPECT_TRUE(colourNear(p, 256 + 64, 128, t_RGB(255, 0, 0)));
  EXPECT_TRUE(colourNear(p, 256, 128 + 64, t_RGB(0, 255, 0)));
}

TEST_F(OverlayTest, BoundingBoxEdgesInOpaqueColour)
{
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  m_Renderer->renderBBox(ortho(), t_Matrix(), SceneRenderer::t_Box(t_Vec3(-10, -5, -1), t_Vec3(10, 5, 1)),
                         t_Vec3(0.2f, 0.2f, 1.0f));
  glDisable(GL_BLEND);
  const t_Picture p = readBack();
  screenshot(p, "overlay_bbox");
  EXPECT_TRUE(drawnNear(p, px(0), py(-5)));
  EXPECT_TRUE(drawnNear(p, px(10), py(0)));
  EXPECT_EQ(p.countDiffering(px(-9), py(-4), px(9), py(4), c_Black, 0), 0) << "inside stays clear";
  EXPECT_EQ(p.countDiffering(0, 0, px(-11), p.height, c_Black, 0), 0) << "nothing left of the box";
  EXPECT_TRUE(colourNear(p, px(0), py(5), t_RGB(51, 51, 255))) << "alpha 1 whatever the blending";
}

TEST_F(OverlayTest, EmptyBoxShowsNothing)
{
  m_Renderer->renderBBox(ortho(), t_Matrix(), SceneRenderer::t_Box(), t_Vec3(1, 1, 1));
  const t_Picture p = readBack();
  EXPECT_EQ(p.countDiffering(0, 0, p.width, p.height, c_Black, 0), 0);
}

TEST_F(OverlayTest, ScreenBoxShowsOverTheSceneAndLeavesTheDepthTestOn)
{
  const t_Matrix P = t_Matrix::perspective(1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  const t_Matrix V = lookAt(t_Vec3(0, 0, 10), t_Vec3(0, 0, 0));
  float n = 0, f = 0;
  Overlay::nearFar(P, n, f);
  // A scene in front of everything: depth 0 everywhere.
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  glDisable(GL_DEPTH_TEST);
  const SceneRenderer::t_Rect rect(LibOrn::Math::Tuple<float, 2>(-0.5f, -0.5f),
                                   LibOrn::Math::Tuple<float, 2>(0.5f, 0.5f));
  m_Renderer->renderBox(P, V, n, f, P * V, rect, t_Vec3(1, 0, 0));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  const t_Picture p = readBack();
  screenshot(p, "overlay_screen_box");
  // The rectangle's outline: x from 128 to 384, y from 96 to 288.
  EXPECT_TRUE(drawnNear(p, 256, 96));
  EXPECT_TRUE(drawnNear(p, 128, 192));
  EXPECT_TRUE(drawnNear(p, 384, 192));
  EXPECT_EQ(p.countDiffering(140, 110, 370, 275, c_Black, 0), 0);
}

TEST_F(OverlayTest, SingularClipMatrixThrowsBeforeTouchingTheState)
{
  glDisable(GL_DEPTH_TEST);
  t_Matrix singular;
  singular.at(3, 3) = 0.0f;
  EXPECT_THROW(m_Renderer->renderBox(t_Matrix(), t_Matrix(), 1, 10, singular, SceneRenderer::t_Rect(),
                                     t_Vec3(1, 1, 1)),
               LibOrn::Errors::Fatal);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(OverlayTest, CircleAroundAPointAndItsStateAfterwards)
{
  glEnable(GL_BLEND);
  glDepthFunc(GL_GREATER);
  m_Renderer->renderCircle(ortho(), t_Matrix(), t_Vec3(0, 0, 0), t_Vec3(0, 0, 0), 10.0f);
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "a zero normal touches nothing";
  GLint func = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(func, GL_GREATER);
  EXPECT_EQ(readBack().countDiffering(0, 0, 512, 384, c_Black, 0), 0);

  glDisable(GL_DEPTH_TEST);
  m_Renderer->renderCircle(ortho(), t_Matrix(), t_Vec3(0, 0, 0), t_Vec3(0, 0, 2), 10.0f);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_CLAMP));
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(func, GL_LESS);
  const t_Picture p = readBack();
  screenshot(p, "overlay_circle");
  EXPECT_TRUE(drawnNear(p, px(5), py(0))); // radius 5 = half the size
  EXPECT_TRUE(drawnNear(p, px(0), py(-5)));
  EXPECT_TRUE(drawnNear(p, px(0), py(0))) << "the centre point";
  EXPECT_EQ(p.countDiffering(px(1), py(1), px(3), py(3), c_Black, 0), 0);
}

TEST_F(OverlayTest, MagnetsArePlacedByTheirAncestorsTransforms)
{
  // Magnet scaled by 2 under a parent translated by (10, 0, 0), and one
  // at the origin: rings of radius 5 around (10, 0) and 2.5 around (0, 0).
  t_CSGTreeHandle scaled = csgtree_magnet("a");
  scaled->m_Transform = t_Matrix::scale(2.0f);
  t_CSGTreeHandle parent = csgtree_array_union({scaled, csgtree_box(1.0f, true)});
  parent->m_Transform = t_Matrix::translation(t_Vec3(10, 0, 0));
  t_CSGTreeHandle root = csgtree_array_union({parent, csgtree_magnet("b")});
  glDisable(GL_DEPTH_TEST);
  MagnetRenderer walk{m_Renderer, t_Matrix(), ortho()};
  CSGTreeIterativeVisitor<MagnetRenderer, t_Matrix> visitor(
      CSGTreeIterativeVisitor<MagnetRenderer, t_Matrix>::e_DepthFirst, walk);
  visitor.visit(root, 0, t_Matrix());
  const t_Picture walked = readBack();
  screenshot(walked, "overlay_magnets");
  EXPECT_TRUE(colourNear(walked, px(15), py(0), t_RGB(255, 0, 255)));
  EXPECT_TRUE(drawnNear(walked, px(10), py(5)));
  EXPECT_TRUE(drawnNear(walked, px(2.5f), py(0)));
  EXPECT_EQ(walked.countDiffering(px(11), py(1), px(14), py(3), c_Black, 0), 0);

  // The recursive form draws the same symbols.
  clearWindow(0, 0, 0);
  m_Renderer->renderMagnets(ortho(), t_Matrix(), root, t_Matrix());
  const t_Picture recursive = readBack();
  EXPECT_EQ(recursive.rgba, walked.rgba);

  // A tree without magnets draws nothing.
  clearWindow(0, 0, 0);
  m_Renderer->renderMagnets(ortho(), t_Matrix(), csgtree_box(5.0f, true), t_Matrix());
  EXPECT_EQ(readBack().countDiffering(0, 0, 512, 384, c_Black, 0), 0);
}
