#pragma once
// Restores the GL viewport it saved when it goes out of scope, also when
// the scope ends by an exception.

#include "vorl/vorl.h"

namespace nubo {

class SavedViewport
{
public:
  SavedViewport() { glGetIntegerv(GL_VIEWPORT, m_Viewport); }
  ~SavedViewport() { glViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]); }
  SavedViewport(const SavedViewport &) = delete;
  SavedViewport &operator=(const SavedViewport &) = delete;

private:
  GLint m_Viewport[4];
};

} // namespace nubo
