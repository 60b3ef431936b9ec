// The shading record of the "Default Renderer": its defaults and the
// index checks that end the program.

#include "librenderer/ShadingParameters.h"

#include "LibOrn/Image/DistanceField.h"

#include <gtest/gtest.h>

TEST(ShadingParametersDefaults, RandomBrushColoursAndLights)
{
  ShadingParameters s;
  ASSERT_EQ(s.m_BrushColors.size(), 256u);
  EXPECT_EQ(s.m_BrushColors[0], LibOrn::Image::randomColorFromIndex(0));
  EXPECT_EQ(s.m_BrushColors[255], LibOrn::Image::randomColorFromIndex(255));
  EXPECT_FALSE(s.m_ViewAll);
  s.setBrushColor(7, 0.1f, 0.2f, 0.3f);
  float r = 0, g = 0, b = 0;
  s.getBrushColor(7, &r, &g, &b);
  EXPECT_EQ(r, 0.1f);
  EXPECT_EQ(b, 0.3f);
  // Setting brush 7 must leave its neighbour at the default colour and the table at its size.
  EXPECT_EQ(s.m_BrushColors[8], LibOrn::Image::randomColorFromIndex(8));
  EXPECT_EQ(s.m_BrushColors.size(), 256u);
  // The death checks run in a child process, so s is unchanged here. They match the text of the
  // failed condition, so rewording that condition breaks them. The indices lie just outside the
  // valid ranges: 256 and -1 for brushes, 3 for lights.
  EXPECT_DEATH(s.setBrushColor(256, 0, 0, 0), "brush >= 0 && brush < MAX_NUMBER_OF_BRUSHES");
  EXPECT_DEATH(s.setBrushColor(-1, 0, 0, 0), "brush >= 0 && brush < MAX_NUMBER_OF_BRUSHES");
  EXPECT_DEATH(s.setLight(3, LibOrn::Math::Tuple<float, 3>(), LibOrn::Math::Tuple<float, 3>(), 1.0f),
               "light >= 0 && light < 3");
}
