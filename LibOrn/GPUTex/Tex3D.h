#pragma once
// Owning 3D textures of a pixel type (Tuple<unsigned char,1|4>,
// Tuple<float,1|4>), nearest filtering.  An empty volume is made from a
// zero-filled array.

#include "LibOrn/GPUTex/GPUTex_GLPolicy.h"

namespace LibOrn {
namespace GPUTex {

template <class T_APIPolicy> class Tex3D_interface
{
public:
  virtual ~Tex3D_interface() {}
  uint w() const { return m_W; }
  uint h() const { return m_H; }
  uint d() const { return m_D; }
  typename T_APIPolicy::t_Texture texture() const { return m_Texture; }

protected:
  Tex3D_interface() = default;
  Tex3D_interface(const Tex3D_interface &) = delete;
  Tex3D_interface &operator=(const Tex3D_interface &) = delete;

  typename T_APIPolicy::t_Texture m_Texture = 0;
  uint m_W = 0;
  uint m_H = 0;
  uint m_D = 0;
  uint m_Flags = 0;
};

template <class T_APIPolicy, template <class, class> class T_CompilePolicy, class T>
class Tex3D_generic : public Tex3D_interface<T_APIPolicy>
{
  typedef T_CompilePolicy<T_APIPolicy, T> t_Policy;

public:
  // Creates a texture of the array's size and uploads it (x, then y, then z).
  template <class T_Init, class T_Check>
  Tex3D_generic(const Memory::Array::Array3D<T, T_Init, T_Check> &voxels, uint flags)
  {
    this->m_W = voxels.xsize();
    this->m_H = voxels.ysize();
    this->m_D = voxels.zsize();
    this->m_Flags = flags;
    try {
      this->m_Texture = t_Policy::create3D(this->m_W, this->m_H, this->m_D, flags, voxels.raw());
    } catch (const Errors::Fatal &e) {
      LIBORN_RETHROW_WITH_CALLER(e);
    }
  }
  ~Tex3D_generic() override { t_Policy::destroy3D(this->m_Texture); }
};

template <class T> class Tex3D : public Tex3D_generic<GL_APIPolicy, GL_CompilePolicy, T>
{
public:
  template <class T_Init, class T_Check>
  Tex3D(const Memory::Array::Array3D<T, T_Init, T_Check> &voxels, uint flags = 0)
      : Tex3D_generic<GL_APIPolicy, GL_CompilePolicy, T>(voxels, flags)
  {
  }
};

} // namespace GPUTex
} // namespace LibOrn
