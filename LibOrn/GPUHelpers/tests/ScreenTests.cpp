// Clearing, capture and viewport in the core-profile test context, and the
// fixed-function transforms doing nothing there.

#include "GLTestContext.h"

#include "LibOrn/GPUHelpers/Screen.h"
#include "LibOrn/GPUHelpers/Transform.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::GPUHelpers;
typedef LibOrn::Math::Tuple<unsigned char, 4> v4b;

// Each test gets its own 8 x 8 target, bound and filled by the viewport, so reads and captures
// come from known pixels.
class ScreenTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_Target.reset(new LibOrn::GPUTex::RenderTarget2D<v4b>(8, 8));
    m_Target->bind();
    Renderer::setViewport(0, 0, 8, 8);
  }
  // The scissor test is context state, not part of the target, so it is switched off here as well,
  // in case a test ends with it on.
  void TearDown() override
  {
    m_Target->unbind();
    glDisable(GL_SCISSOR_TEST);
  }
  // Paints GL row y (bottom first) of the viewport in colour c.
  void paintRow(int y, const v4b &c)
  {
    // glClear ignores the viewport but obeys the scissor box; without the scissor the clear would
    // fill the whole target instead of one row.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, y, 8, 1);
    clearScreen(1, c.x / 255.0f, c.y / 255.0f, c.z / 255.0f, c.w / 255.0f, 1.0f, 0);
    glDisable(GL_SCISSOR_TEST);
  }
  std::unique_ptr<LibOrn::GPUTex::RenderTarget2D<v4b>> m_Target;
};

TEST_F(ScreenTest, ClearScreenClearsTheNamedBuffersAndSetsAllValues)
{
  // The mask adds 1 for colour, 2 for depth and 4 for stencil. 7 sets depth 0.25 and stencil 1; 5
  // leaves out depth, so 0.25 must survive while the stencil becomes 3.
  clearScreen(7, 0, 0, 0, 0, 0.25f, 1);
  clearScreen(5, 1, 0, 0, 1, 0.75f, 3);
  float depth = 0;
  GLint stencil = 0;
  glReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  glReadPixels(2, 2, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
  EXPECT_NEAR(depth, 0.25f, 1e-6f); // depth kept
  EXPECT_EQ(stencil, 3);
  float clearDepth = 0;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
  EXPECT_EQ(clearDepth, 0.75f); // but its clear value set
  const auto shot = captureScreen();
  EXPECT_EQ(shot->pixel(4, 4), v4b(255, 0, 0, 255));
  clearScreen(0, 0, 1, 0, 1, 0.5f, 0); // nothing cleared
  EXPECT_EQ(captureScreen()->pixel(4, 4), v4b(255, 0, 0, 255));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ScreenTest, CaptureFlipsRowsOfTheViewport)
{
  const v4b rows[3] = {v4b(255, 0, 0, 255), v4b(0, 255, 0, 255), v4b(0, 0, 255, 255)};
  for (int y = 0; y < 3; ++y) {
    paintRow(2 + y, rows[y]);
  }
  struct t_Case
  {
    const char *name;
    unsigned x, y, w, h;
    std::vector<v4b> top_to_bottom;
  };
  // GL rows 2, 3 and 4 hold red, green and blue. A viewport with y = 3 and h = 2 covers green and
  // blue, and the capture lists the top row first: blue, green.
  const t_Case cases[] = {
      {"three rows: first and last swap", 1, 2, 5, 3, {rows[2], rows[1], rows[0]}},
      {"one row: nothing to swap", 0, 3, 8, 1, {rows[1]}},
      {"two rows", 3, 3, 2, 2, {rows[2], rows[1]}},
  };
  for (const t_Case &c : cases) {
    Renderer::setViewport(c.x, c.y, c.w, c.h);
    // No case uses 9, so a value getViewport failed to write would show.
    unsigned x = 9, y = 9, w = 9, h = 9;
    Renderer::getViewport(x, y, w, h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    const auto shot = captureScreen();
    ASSERT_EQ(shot->w(), c.w) << c.name;
    ASSERT_EQ(shot->h(), c.h) << c.name;
    for (unsigned r = 0; r < c.h; ++r) {
      for (unsigned col = 0; col < c.w; ++col) {
        EXPECT_EQ(shot->pixel(col, r), c.top_to_bottom[r]) << c.name << " row " << r;
      }
    }
  }
  Renderer::setViewport(0, 0, 0, 0);
  EXPECT_EQ(captureScreen()->w(), 0u);
}

TEST_F(ScreenTest, TransformsAreSilentNoOpsInTheCoreProfile)
{
  // The selector is checked before the context, so each call below needs one its function accepts;
  // 4 is accepted by set alone.
  EXPECT_FALSE(Transform::hasMatrixStacks());
  Transform::identity(1);
  Transform::ortho2D(2, 0, 1, 0, 1);
  Transform::ortho2D(1, 0, 1, 0, 1, -1, 1);
  Transform::perspective(1, 1.0f, 1.0f, 0.1f, 10.0f);
  Transform::lookat(2, LibOrn::Math::v3f(0, 0, 1), LibOrn::Math::v3f(0.0f), LibOrn::Math::v3f(0, 1, 0));
  Transform::set(4, LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::v3f(1, 2, 3)));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TransformDeathTest, WrongSelectorsFailTheAssertion)
{
  // This style runs the death test in a freshly started process instead of a bare fork, which
  // would carry over only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // the GL driver runs threads
  EXPECT_EXIT(Transform::identity(4), ::testing::ExitedWithCode(255), "ASSERT FAILED\\*\\* false");
  EXPECT_EXIT(Transform::set(3, LibOrn::Math::Matrix4x4<float>()), ::testing::ExitedWithCode(255),
              "ASSERT FAILED\\*\\* false");
}
