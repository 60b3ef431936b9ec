#pragma once
// Owning 2D textures of a pixel type (Tuple<unsigned char,3|4>,
// Tuple<float,1>, see GPUTex_GLPolicy.h for the formats).  Not copyable;
// shared through reference-counted pointers.  The caller binds texture().

#include "LibOrn/GPUTex/GPUTex_GLPolicy.h"

namespace LibOrn {
namespace GPUTex {

template <class T_APIPolicy> class Tex2D_interface
{
public:
  virtual ~Tex2D_interface() {}
  uint w() const { return m_W; }
  uint h() const { return m_H; }
  typename T_APIPolicy::t_Texture texture() const { return m_Texture; }

protected:
  Tex2D_interface() = default;
  Tex2D_interface(const Tex2D_interface &) = delete;
  Tex2D_interface &operator=(const Tex2D_interface &) = delete;

  typename T_APIPolicy::t_Texture m_Texture = 0;
  uint m_W = 0;
  uint m_H = 0;
  uint m_Flags = 0;
};

template <class T_APIPolicy, template <class, class> class T_CompilePolicy, class T>
class Tex2D_generic : public Tex2D_interface<T_APIPolicy>
{
  typedef T_CompilePolicy<T_APIPolicy, T> t_Policy;

public:
  // Creates a texture of the array's size and uploads it (x fastest).
  template <class T_Init, class T_Check>
  Tex2D_generic(const Memory::Array::Array2D<T, T_Init, T_Check> &pixels, uint flags)
  {
    this->m_W = pixels.xsize();
    this->m_H = pixels.ysize();
    this->m_Flags = flags;
    try {
      this->m_Texture = t_Policy::create2D(this->m_W, this->m_H, flags, pixels.raw());
    } catch (const Errors::Fatal &e) {
      LIBORN_RETHROW_WITH_CALLER(e);
    }
  }
  ~Tex2D_generic() override { t_Policy::destroy2D(this->m_Texture); }

  // Replaces the rectangle of the array's size at (x, y) in level 0 (no new
  // mipmaps).
  template <class T_Init, class T_Check>
  void update(uint x, uint y, const Memory::Array::Array2D<T, T_Init, T_Check> &array)
  {
    // clang-format off
    orn_assert(x+array.xsize() <= Tex2D_interface<T_APIPolicy>::w());
    // clang-format on
    // clang-format off
    orn_assert(y+array.ysize() <= Tex2D_interface<T_APIPolicy>::h());
    // clang-format on
    try {
      t_Policy::update2D(this->m_Texture, this->m_Flags, x, y, array.xsize(), array.ysize(), array.raw());
    } catch (const Errors::Fatal &e) {
      LIBORN_RETHROW_WITH_CALLER(e);
    }
  }
};

template <class T> class Tex2D : public Tex2D_generic<GL_APIPolicy, GL_CompilePolicy, T>
{
public:
  template <class T_Init, class T_Check>
  Tex2D(const Memory::Array::Array2D<T, T_Init, T_Check> &pixels, uint flags = 0)
      : Tex2D_generic<GL_APIPolicy, GL_CompilePolicy, T>(pixels, flags)
  {
  }
};

} // namespace GPUTex
} // namespace LibOrn
