#pragma once
// The frame buffer of the current OpenGL context: clearing it, reading the
// current viewport back into an image, setting and reading the viewport.

#include "LibOrn/Image/Image.h"
#include "LibOrn/Memory/AutoPtr.h"

namespace LibOrn {
namespace GPUHelpers {

// Sets the clear colour (r, g, b, a), depth (0..1) and stencil value, always
// all three, then clears the buffers `flags` names: 1 colour, 2 depth,
// 4 stencil, any combination (0 clears nothing; other bits are ignored).
void clearScreen(unsigned int flags, float r, float g, float b, float a, float depth, int stencil);

// The current viewport as an RGBA image of 8-bit components read from the
// buffer current for reading (the back buffer of the window, or the bound
// frame buffer object), row 0 the top row.  A viewport too large to hold
// throws std::bad_alloc.
Memory::Pointer::AutoPtr<Image::Image_generic<unsigned char, 4>> captureScreen();

namespace Renderer {

// The OpenGL viewport, in pixels.
void setViewport(unsigned int x, unsigned int y, unsigned int width, unsigned int height);
void getViewport(unsigned int &x, unsigned int &y, unsigned int &width, unsigned int &height);

} // namespace Renderer

} // namespace GPUHelpers
} // namespace LibOrn
