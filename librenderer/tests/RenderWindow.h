#pragma once
// The real window of the renderer tests: a visible GLFW window with an
// OpenGL 4.3 core context (under a virtual X server in the test runs),
// created on first use and kept until the program ends, and its screen
// read back as an RGBA8 picture.  With the environment variable
// BRIVO_SCREENSHOT_DIR set, screenshots are also written there as PNG files
// for a person to look at (never asserted on).

#include "TestLinker.h"

#include "librenderer/SceneRenderer.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable tuples in test failure messages.
namespace LibOrn {
namespace Math {
template <typename T, int N> void PrintTo(const Tuple<T, N> &t, std::ostream *os)
{
  *os << "(";
  for (int i = 0; i < N; ++i) {
    *os << (i ? ", " : "") << t.data()[i];
  }
  *os << ")";
}
} // namespace Math
} // namespace LibOrn

namespace RenderTest {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Vec3;
typedef LibOrn::Geometry::AAB<3, float> t_Box;

// Creates the window on the first call (fails the calling test and returns
// false when no context can be made).
bool ensureWindow();
int windowWidth();
int windowHeight();

// The default framebuffer cleared to colour (r, g, b) and depth 1, with the
// whole window as viewport.
void clearWindow(float r, float g, float b);

// The picture of the back buffer: width x height RGBA8 pixels, row 0 at the
// bottom (OpenGL order).
struct t_Picture
{
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  // Pixel (x, y), y from the bottom.
  LibOrn::Math::Tuple<int, 3> at(int x, int y) const;
  // Count of pixels whose colour differs from (r, g, b) by more than tol on
  // some channel, within [x0, x1) x [y0, y1).
  int countDiffering(int x0, int y0, int x1, int y1, LibOrn::Math::Tuple<int, 3> colour, int tol) const;
};
t_Picture readBack();
// Writes picture to $BRIVO_SCREENSHOT_DIR/<name>.png when the variable is set.
void screenshot(const t_Picture &picture, const std::string &name);

// A camera looking at target from eye (y up), with the window's aspect.
t_Matrix perspective(float fovyDegrees, float zNear, float zFar);
t_Matrix lookAt(const t_Vec3 &eye, const t_Vec3 &target);

// Scenes: the box between two corners (a mesh leaf); that box in brush b; a cube of side s centred on
// c in brush b.
t_CSGTreeHandle boxLeaf(const t_Vec3 &mins, const t_Vec3 &maxs);
t_CSGTreeHandle boxInBrush(const t_Vec3 &mins, const t_Vec3 &maxs, int brush);
t_CSGTreeHandle cubeInBrush(float side, const t_Vec3 &centre, int brush);
// The perforated plate of the benchmarks, in brush 0: 80 x 80 x 8 mm
// centred on the origin minus a 10 x 10 grid of cylinders of radius 2.5 mm
// along z, 8 mm apart, the first at (-36, -36).
t_CSGTreeHandle perforatedPlate();

// Gives renderer scene as the view does after a change, brush 0 red and
// brush 1 blue.
void showScene(SceneRenderer &renderer, t_CSGTreeHandle scene);

// A renderer of kind T_Renderer over the whole window, with an empty scene.
template <class T_Renderer> class RendererTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(ensureWindow());
    m_Renderer.reset(new T_Renderer(testLinker(), t_CSGTreeHandle(new CSGTree())));
    m_Renderer->createViewport(windowWidth(), windowHeight());
    m_Renderer->setScreenRes(windowWidth(), windowHeight());
  }
  void show(t_CSGTreeHandle scene) { showScene(*m_Renderer, scene); }

  std::unique_ptr<T_Renderer> m_Renderer;
};

} // namespace RenderTest
