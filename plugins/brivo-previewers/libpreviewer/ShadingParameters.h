#pragma once
// The three point lights of the previewers as a 96-byte uniform block: two
// std140 arrays vec4[3], the positions (fourth component not written) then
// the colours with the specular exponent as fourth component.  The deferred
// shader keeps one in step with its lights; its composite program reads the
// lights from plain uniforms, so prepareUBOs only fills the buffer.
// Main thread, GL context current (construction, upload, destruction).

#include "LibOrn/Math/Tuple.h"

namespace nubo {
namespace previewers {

class ShadingParameters
{
public:
  // Creates the buffer (96 bytes, GL_DYNAMIC_DRAW, no data).
  ShadingParameters();
  ~ShadingParameters();
  ShadingParameters(const ShadingParameters &) = delete;
  ShadingParameters &operator=(const ShadingParameters &) = delete;

  // light 0 to 2 (assertion "light >= 0 && light < 3").
  void setLight(int light, const LibOrn::Math::Tuple<float, 3> &position,
                const LibOrn::Math::Tuple<float, 3> &color, float specularExponent);
  // Writes the block into the buffer (not bound to a binding point).
  void prepareUBOs();

  unsigned buffer() const { return m_Buffer; }
  static const int c_BlockSize = 96;

private:
  LibOrn::Math::Tuple<float, 3> m_Positions[3];
  LibOrn::Math::Tuple<float, 3> m_Colors[3];
  float m_SpecularExponents[3] = {0.0f, 0.0f, 0.0f};
  int m_BlockSize = c_BlockSize;
  unsigned m_Buffer = 0;
};

} // namespace previewers
} // namespace nubo
