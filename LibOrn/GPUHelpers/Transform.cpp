#include "LibOrn/GPUHelpers/Transform.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "vorl/vorl.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace LibOrn {
namespace GPUHelpers {
namespace Transform {

namespace {

// The GL matrix mode of a selector; 4 (texture) only where allowed.
GLenum transformMode(unsigned int selector, bool textureAllowed)
{
  switch (selector) {
  case 1:
    return GL_PROJECTION;
  case 2:
    return GL_MODELVIEW;
  case 4:
    if (textureAllowed) {
      return GL_TEXTURE;
    }
    break;
  default:
    break;
  }
  orn_assert(false);
  return GL_MODELVIEW;
}

// Checks the selector, then, where the stacks exist, selects the matrix and
// loads the identity.  False in a core-profile context.
bool transformBegin(unsigned int selector, bool textureAllowed)
{
  const GLenum mode = transformMode(selector, textureAllowed);
  if (!hasMatrixStacks()) {
    return false;
  }
  glMatrixMode(mode);
  glLoadIdentity();
  return true;
}

} // namespace

bool hasMatrixStacks()
{
  vorl::requireContext();
  return !GLHelpers::isCoreProfile();
}

void identity(unsigned int selector)
{
  transformBegin(selector, false);
}

void ortho2D(unsigned int selector, float left, float right, float bottom, float top)
{
  if (transformBegin(selector, false)) {
    gluOrtho2D(double(left), double(right), double(bottom), double(top));
  }
}

void ortho2D(unsigned int selector, float left, float right, float bottom, float top, float znear, float zfar)
{
  if (transformBegin(selector, false)) {
    glOrtho(double(left), double(right), double(bottom), double(top), double(znear), double(zfar));
  }
}

void perspective(unsigned int selector, float fovy, float aspect, float znear, float zfar)
{
  if (transformBegin(selector, false)) {
    gluPerspective(double(fovy) * 180.0 / 3.141592653589793, double(aspect), double(znear), double(zfar));
  }
}

void lookat(unsigned int selector, const Math::Tuple<float, 3> &eye, const Math::Tuple<float, 3> &target,
            const Math::Tuple<float, 3> &up)
{
  if (transformBegin(selector, false)) {
    gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
  }
}

void set(unsigned int selector, const Math::Matrix4x4<float> &m)
{
  if (!transformBegin(selector, true)) {
    return;
  }
  // Row by row here, column by column for OpenGL.
  float columns[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      columns[4 * c + r] = m.at(r, c);
    }
  }
  glMultMatrixf(columns);
  glMatrixMode(GL_MODELVIEW);
}

} // namespace Transform
} // namespace GPUHelpers
} // namespace LibOrn
