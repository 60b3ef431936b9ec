#pragma once
// Off-screen 2D render targets: a framebuffer with 1 to 4 colour textures
// of the pixel type (Tuple<unsigned char,1|4>, Tuple<float,4>) and one packed
// depth-stencil renderbuffer.  Binding does not set the viewport: callers
// set it to the target's size.

#include "LibOrn/GPUTex/GPUTex_GLPolicy.h"

namespace LibOrn {
namespace GPUTex {

template <class T_APIPolicy> class RenderTarget2D_interface
{
public:
  virtual ~RenderTarget2D_interface() {}
  uint w() const { return m_W; }
  uint h() const { return m_H; }
  typename T_APIPolicy::t_Texture texture(int i = 0) const
  {
    orn_assert(i >= 0 && i < m_Handle.numtargets);
    return m_Handle.textures[i];
  }
  int numTextures() const { return m_Handle.numtargets; }
  typename T_APIPolicy::t_Texture framebuffer() const { return m_Handle.fb; }

protected:
  RenderTarget2D_interface() = default;
  RenderTarget2D_interface(const RenderTarget2D_interface &) = delete;
  RenderTarget2D_interface &operator=(const RenderTarget2D_interface &) = delete;

  typename T_APIPolicy::s_HandleRT2D m_Handle;
  uint m_W = 0;
  uint m_H = 0;
};

template <class T_APIPolicy, template <class, class> class T_CompilePolicy, class T>
class RenderTarget2D_generic : public RenderTarget2D_interface<T_APIPolicy>
{
  typedef T_CompilePolicy<T_APIPolicy, T> t_Policy;

public:
  // 'num' colour textures, 1 to 4 (more throws Fatal).
  RenderTarget2D_generic(uint w, uint h, uint flags = 0, uint num = 1)
  {
    this->m_W = w;
    this->m_H = h;
    this->m_Handle = t_Policy::createRenderTarget2D(w, h, flags, num);
  }
  ~RenderTarget2D_generic() override { t_Policy::destroyRenderTarget2D(this->m_Handle); }

  void bind() { t_Policy::bindRenderTarget2D(this->m_Handle); }
  void unbind() { t_Policy::unbindRenderTarget2D(this->m_Handle); }

  // Copies colour texture 'target' into 'pixels': allocated to the target's
  // size when empty; an array of another size throws Fatal.
  template <class T_Init, class T_Check>
  void readBack(Memory::Array::Array2D<T, T_Init, T_Check> &pixels, uint target = 0)
  {
    t_Policy::readBackRenderTarget2D(this->m_Handle, this->m_W, this->m_H, pixels, target);
  }
};

template <class T> class RenderTarget2D : public RenderTarget2D_generic<GL_APIPolicy, GL_CompilePolicy, T>
{
public:
  RenderTarget2D(uint w, uint h, uint flags = 0, uint num = 1)
      : RenderTarget2D_generic<GL_APIPolicy, GL_CompilePolicy, T>(w, h, flags, num)
  {
  }
};

} // namespace GPUTex
} // namespace LibOrn
