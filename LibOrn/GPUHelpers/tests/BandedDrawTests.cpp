// Banded full-viewport draws: every row drawn once, within the scissor box
// in force, and the scissor state restored when the time bound stops them.

#include "GLTestContext.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GPUHelpers/BandedDraw.h"
#include "LibOrn/GPUHelpers/Screen.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/System/WorkBound.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

using namespace LibOrn::GPUHelpers;
using LibOrn::System::WorkBound;
typedef LibOrn::Math::Tuple<unsigned char, 4> v4b;
typedef std::array<GLint, 4> t_Box;

class BandedDrawTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_Target.reset(new LibOrn::GPUTex::RenderTarget2D<v4b>(64, 64));
    m_Target->bind();
    Renderer::setViewport(0, 0, 64, 64);
    clearScreen(1, 0, 0, 0, 0, 1.0f, 0);
  }
  void TearDown() override
  {
    m_Target->unbind();
    glDisable(GL_SCISSOR_TEST);
  }
  static t_Box scissorBox()
  {
    t_Box box{};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    return box;
  }
  // A draw that paints what the scissor lets through and notes the box.
  std::function<void()> painting()
  {
    return [this] {
      m_Boxes.push_back(glIsEnabled(GL_SCISSOR_TEST) ? scissorBox() : t_Box{-1, -1, -1, -1});
      clearScreen(1, 1, 1, 1, 1, 1.0f, 0);
    };
  }
  std::unique_ptr<LibOrn::GPUTex::RenderTarget2D<v4b>> m_Target;
  std::vector<t_Box> m_Boxes;
};

TEST_F(BandedDrawTest, DrawsEveryRowOfTheScissorBoxOnce)
{
  glEnable(GL_SCISSOR_TEST);
  glScissor(3, 10, 20, 5);
  drawInBands(2, painting());
  EXPECT_EQ(m_Boxes, (std::vector<t_Box>{{3, 10, 20, 2}, {3, 12, 20, 2}, {3, 14, 20, 1}}));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(scissorBox(), (t_Box{3, 10, 20, 5}));
  glDisable(GL_SCISSOR_TEST);
  const auto shot = captureScreen(); // row 0 the top row
  EXPECT_EQ(shot->pixel(3, 63 - 10), v4b(255, 255, 255, 255));
  EXPECT_EQ(shot->pixel(22, 63 - 14), v4b(255, 255, 255, 255));
  EXPECT_EQ(shot->pixel(2, 63 - 10), v4b(0, 0, 0, 0));
  EXPECT_EQ(shot->pixel(3, 63 - 15), v4b(0, 0, 0, 0));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(BandedDrawTest, WithoutABoundABoundedDrawIsOneUnscissoredDraw)
{
  drawBounded(painting());
  EXPECT_EQ(m_Boxes, (std::vector<t_Box>{{-1, -1, -1, -1}}));
}

// The bound throws between the bands; the scissor is left as it was, here
// off with a box of its own.
TEST_F(BandedDrawTest, AStopBetweenBandsRestoresTheScissor)
{
  const WorkBound bound(WorkBound::t_Clock::now() - std::chrono::hours(1), 1.0,
                        [](double) { return std::string("stopped"); });
  for (const bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "drawBounded" : "drawInBands");
    m_Boxes.clear();
    glScissor(1, 2, 3, 4);
    EXPECT_THROW(bounded ? drawBounded(painting()) : drawInBands(8, painting()), LibOrn::Errors::Fatal);
    EXPECT_EQ(m_Boxes.size(), 1u);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(scissorBox(), (t_Box{1, 2, 3, 4}));
  }
}
