/*
 * Keeps three lights as plain members and copies them into a GL uniform buffer on demand: setLight
 * changes the CPU copy alone, so the buffer takes up a change at the next prepareUBOs.
 */
#include "plugins/brivo-previewers/libpreviewer/ShadingParameters.h"

#include "LibOrn/Errors/Assert.h"

#include "vorl/vorl.h"

namespace nubo {
namespace previewers {

ShadingParameters::ShadingParameters()
{
  glGenBuffers(1, &m_Buffer);
  glBindBuffer(GL_UNIFORM_BUFFER, m_Buffer);
  glBufferData(GL_UNIFORM_BUFFER, m_BlockSize, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

ShadingParameters::~ShadingParameters()
{
  if (m_Buffer != 0) {
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glDeleteBuffers(1, &m_Buffer);
  }
}

void ShadingParameters::setLight(int light, const LibOrn::Math::Tuple<float, 3> &position,
                                 const LibOrn::Math::Tuple<float, 3> &color, float specularExponent)
{
  orn_assert(light >= 0 && light < 3);
  m_Positions[light] = position;
  m_Colors[light] = color;
  m_SpecularExponents[light] = specularExponent;
}

void ShadingParameters::prepareUBOs()
{
  for (int i = 0; i < 3; ++i) {
    glNamedBufferSubData(m_Buffer, 16 * i, 12, m_Positions[i].data());
  }
  for (int i = 0; i < 3; ++i) {
    // Each entry takes 16 bytes and the colours follow three positions, so they start at 3 * 16 =
    // 48: light 2 has its colour at 80 and its exponent at 92, the last four bytes of 96.
    glNamedBufferSubData(m_Buffer, 48 + 16 * i, 12, m_Colors[i].data());
    glNamedBufferSubData(m_Buffer, 48 + 16 * i + 12, 4, &m_SpecularExponents[i]);
  }
}

} // namespace previewers
} // namespace nubo
