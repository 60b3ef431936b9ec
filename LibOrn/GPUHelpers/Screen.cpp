/*
 * Wraps frame buffer and viewport calls of the current OpenGL context. Each function first calls
 * vorl::requireContext, then works on GL state directly and keeps none of its own. captureScreen
 * follows whatever viewport is set, so setViewport also decides which pixels it reads.
 */
#include "LibOrn/GPUHelpers/Screen.h"

#include "vorl/vorl.h"

#include <algorithm>

namespace LibOrn {
namespace GPUHelpers {

void clearScreen(unsigned int flags, float r, float g, float b, float a, float depth, int stencil)
{
  vorl::requireContext();
  glClearColor(r, g, b, a);
  glClearDepth(double(depth));
  glClearStencil(stencil);
  GLbitfield mask = 0;
  if (flags & 1) {
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & 2) {
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & 4) {
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (mask != 0) {
    glClear(mask);
  }
}

Memory::Pointer::AutoPtr<Image::Image_generic<unsigned char, 4>> captureScreen()
{
  vorl::requireContext();
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  const uint32_t w = uint32_t(std::max(vp[2], 0));
  const uint32_t h = uint32_t(std::max(vp[3], 0));
  Memory::Pointer::AutoPtr<Image::Image_generic<unsigned char, 4>> image =
      new Image::Image_generic<unsigned char, 4>(w, h);
  if (w == 0 || h == 0) {
    return image;
  }
  // RGBA bytes make each row a multiple of 4 long, so the default pack alignment of 4 adds no
  // padding.
  glReadPixels(vp[0], vp[1], GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, image->raw());
  // OpenGL gives the bottom row first; images keep the top row first.
  for (uint32_t i = 0; i < h / 2; ++i) {
    // Swaps row i with row h - 1 - i: for h = 5 rows 0 and 4, then 1 and 3, while row 2 stays.
    for (uint32_t j = 0; j < w; ++j) {
      std::swap(image->pixel(j, i), image->pixel(j, h - 1 - i));
    }
  }
  return image;
}

namespace Renderer {

void setViewport(unsigned int x, unsigned int y, unsigned int width, unsigned int height)
{
  vorl::requireContext();
  glViewport(GLint(x), GLint(y), GLsizei(width), GLsizei(height));
}

void getViewport(unsigned int &x, unsigned int &y, unsigned int &width, unsigned int &height)
{
  vorl::requireContext();
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  // A negative origin wraps: -1 comes back as 4294967295, which setViewport casts back to -1.
  x = unsigned(vp[0]);
  y = unsigned(vp[1]);
  width = unsigned(vp[2]);
  height = unsigned(vp[3]);
}

} // namespace Renderer

} // namespace GPUHelpers
} // namespace LibOrn
