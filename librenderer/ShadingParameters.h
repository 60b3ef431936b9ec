#pragma once
// ShadingParameters: what the "Default Renderer" colours the model with:
// one colour per brush, three lights, the view-all flag and a background
// colour.  A plain record; the renderer writes the lights before every
// frame and hands the record to the shading pass.

#include "libcsg/DexelScreen.h"

#include "LibOrn/Math/Tuple.h"

#include <vector>

class ShadingParameters
{
public:
  typedef LibOrn::Math::Tuple<float, 3> t_Colour;

  // Brushes 0..255; the shading pass draws higher brush values as a
  // checkerboard.
  static constexpr int c_NumBrushes = Dexel::c_NumBrushColours;

  // Shows every primitive as one union in brush 0 (the resolve's u_ViewAll).
  bool m_ViewAll = false;
  // Background colour (r, g, b in 0..1); no pass reads it.
  float m_Background[3] = {0.5f, 0.5f, 0.5f};
  // c_NumBrushes entries, made once; entry i starts as the random colour
  // of index i.
  std::vector<t_Colour> m_BrushColors;
  // Positions in world space, colours, specular exponents.
  Dexel::t_Lights m_Lights;

  ShadingParameters();

  // brush 0..255, components 0..1; any other brush ends the program
  // (assertion "brush >= 0 && brush < MAX_NUMBER_OF_BRUSHES").
  void setBrushColor(int brush, float r, float g, float b);
  void getBrushColor(int brush, float *r, float *g, float *b) const;
  // light 0..2 (assertion "light >= 0 && light < 3" otherwise).
  void setLight(int light, const t_Colour &position, const t_Colour &colour, float specularExponent);
};
