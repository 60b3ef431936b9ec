#pragma once
// The GPU programs and buffers of the resin job: the layer-drawing program
// (rendering stage) and the preview's programs, G-buffer and screen quad.
// Main thread only.

#include "AutoBindShader/libdlp_draw_slice.h"
#include "AutoBindShader/sh_preview1.h"
#include "AutoBindShader/sh_preview2.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"

#include <memory>

class ImageSlicerProcessorContext
{
public:
  // The program is built by the rendering stage and released at its end.
  AutoBindShader::Shader<AutoBindShader::libdlp_draw_slice_precompiled> m_DrawSlice;
};

class ImageSlicerPreviewContext
{
public:
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 4>> t_GBuffer;

  // Compiles both programs and makes the quad.
  ImageSlicerPreviewContext();
  ~ImageSlicerPreviewContext();

  AutoBindShader::Shader<AutoBindShader::sh_preview1_precompiled> m_ShaderPreview1;
  AutoBindShader::Shader<AutoBindShader::sh_preview2_precompiled> m_ShaderPreview2;
  LibOrn::GPUHelpers::SimpleQuad m_Quad;
  // Colour (target 0) and depth code (target 1); made at the viewport size.
  std::shared_ptr<t_GBuffer> m_GBuffer;
};
