#pragma once
// The pixels a draw call leaves in a cleared 4 x 4 RGBA8 target: the GPU
// mesh tests check what their meshes cover through it.

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

typedef LibOrn::Math::Tuple<unsigned char, 4> v4b;

// Clears the target to 0, runs `draw` under `shader` without depth test,
// and reads the target back.
template <class Draw>
LibOrn::Memory::Array::Array2D<v4b> drawIntoSmallTarget(LibOrn::GLHelpers::GLShader &shader, Draw draw)
{
  LibOrn::GPUTex::RenderTarget2D<v4b> rt(4, 4);
  rt.bind();
  glViewport(0, 0, 4, 4);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  shader.begin();
  draw();
  shader.end();
  rt.unbind();
  LibOrn::Memory::Array::Array2D<v4b> pixels;
  rt.readBack(pixels);
  return pixels;
}
