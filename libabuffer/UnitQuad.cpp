/*
 * The vertex array name doubles as the built flag: while it is zero, drawing first creates both GL
 * objects, and destruction makes no GL call.
 */
#include "libabuffer/UnitQuad.h"

#include "LibOrn/GLHelpers/GLException.h"

#include "vorl/vorl.h"

VORL_REQUIRE(GL_VERSION_3_0)

UnitQuad::~UnitQuad()
{
  if (m_VBO != 0) {
    glDeleteBuffers(1, &m_VBO);
  }
  if (m_VAO != 0) {
    glDeleteVertexArrays(1, &m_VAO);
  }
}

void UnitQuad::render()
{
  if (m_VAO == 0) {
    static const float c_Vertices[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    glGenVertexArrays(1, &m_VAO);
    glGenBuffers(1, &m_VBO);
    glBindVertexArray(m_VAO);
    glBindBuffer(GL_ARRAY_BUFFER, m_VBO);
    glBufferData(GL_ARRAY_BUFFER, sizeof(c_Vertices), c_Vertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The vertex array recorded this buffer at glVertexAttribPointer, so unbinding it here does
    // not detach attribute 0.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    LIBORN_GL_CHECK_ERROR;
  }
  glBindVertexArray(m_VAO);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}
