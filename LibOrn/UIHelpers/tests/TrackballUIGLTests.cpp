// The viewer's path drawing uses the fixed-function pipeline: in the
// program's core-profile context it must draw nothing and leave no GL error.

#include "GLTestContext.h"

#include "LibOrn/UIHelpers/TrackballUI.h"

#include "LibOrn/System/tests/TestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace TrackballUI = LibOrn::UIHelpers::TrackballUI;

TEST(TrackballUIGL, PathDrawingIsANoOpInTheCoreProfile)
{
  ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
  LibOrnTest::CaptureStream err(std::cerr);
  TrackballUI::trackball().init(100, 100);
  for (int i = 0; i < 3; ++i) {
    TrackballUI::translation() = LibOrn::Math::v3f(float(i), 0, -3);
    TrackballUI::addCurrentViewToPath();
  }
  ASSERT_EQ(TrackballUI::pathCurve(0).m_ControlPoints.size(), 3u);
  while (glGetError() != GL_NO_ERROR) {
  }
  TrackballUI::trackballUI_debug();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
