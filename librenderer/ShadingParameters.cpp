/*
 * Fills the brush colour table with a starting colour per index and gives checked access to it and
 * to the three lights. A bad index stops at an assertion before the arrays are touched.
 */
#include "librenderer/ShadingParameters.h"

#include "libcsg/DexelBuffer.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Image/DistanceField.h"

namespace {

// Negative brushes fail with the others (compared as unsigned).
void checkBrush(int brush, int line)
{
  orn_assert_func(unsigned(brush) < unsigned(MAX_NUMBER_OF_BRUSHES),
                  "brush >= 0 && brush < MAX_NUMBER_OF_BRUSHES", __FILE__, line);
}

} // namespace

ShadingParameters::ShadingParameters() : m_BrushColors(size_t(c_NumBrushes))
{
  // checkBrush tests against MAX_NUMBER_OF_BRUSHES while the vector holds c_NumBrushes entries; if
  // the two differed, a brush could pass the check and index past the end.
  static_assert(c_NumBrushes == MAX_NUMBER_OF_BRUSHES, "one colour per brush");
  for (int i = 0; i < c_NumBrushes; ++i) {
    m_BrushColors[size_t(i)] = LibOrn::Image::randomColorFromIndex(unsigned(i));
  }
}

void ShadingParameters::setBrushColor(int brush, float r, float g, float b)
{
  // __LINE__ is taken here so that the assertion reports this setter and not checkBrush.
  checkBrush(brush, __LINE__);
  m_BrushColors[size_t(brush)] = t_Colour(r, g, b);
}

void ShadingParameters::getBrushColor(int brush, float *r, float *g, float *b) const
{
  checkBrush(brush, __LINE__);
  const t_Colour &c = m_BrushColors[size_t(brush)];
  *r = c.x;
  *g = c.y;
  *b = c.z;
}

void ShadingParameters::setLight(int light, const t_Colour &position, const t_Colour &colour,
                                 float specularExponent)
{
  // Negative indices fail with the others (compared as unsigned).
  orn_assert_func(unsigned(light) < 3u, "light >= 0 && light < 3", __FILE__, __LINE__);
  m_Lights.position[light] = position;
  m_Lights.colour[light] = colour;
  m_Lights.specularExponent[light] = specularExponent;
}
