#pragma once
// Images of any component type and count.
//
// Image is the type-free interface: size, component count and size, and the
// raw pixel block.  Image_generic<T, N> owns w x h pixels of N components of
// type T in one contiguous block, row 0 first, each row w pixels from column
// 0, each pixel N consecutive components: component c of pixel (x, y) lies
// ((x + y * w) * N + c) * sizeof(T) bytes after raw().  Components are stored
// as they are (bytes 0..255, floats unchanged).  Row 0 is the first row a
// PNG file stores (the top of the picture).
//
// Every loader returns a new image owned by the caller (delete it through the
// virtual destructor, or hand it to an AutoPtr).

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include <cstdint>
#include <cstring>

namespace LibOrn {
namespace Image {

class Image
{
public:
  virtual ~Image() {}
  virtual uint32_t w() const = 0;          // columns
  virtual uint32_t h() const = 0;          // rows
  virtual uint32_t numComp() const = 0;    // components per pixel
  virtual uint32_t sizeOfComp() const = 0; // bytes per component
  virtual void *raw() = 0;                 // component 0 of pixel (0, 0)
  virtual const void *raw() const = 0;
};

template <typename T, int N> class Image_generic : public Image
{
public:
  typedef Math::Tuple<T, N> t_Pixel;
  typedef Memory::Array::Array2D<t_Pixel, Memory::Array::InitNop, Memory::Array::CheckNop> t_Pixels;

  // w x h pixels, every component zero.  A block too large to allocate
  // throws std::bad_alloc (or std::bad_array_new_length); nothing leaks.
  Image_generic(uint32_t w, uint32_t h) : Image_generic(w, h, T(0)) {}

  // Every component of every pixel equals fill.
  Image_generic(uint32_t w, uint32_t h, T fill)
  {
    m_Pixels.allocate(w, h);
    t_Pixel p(fill);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
      m_Pixels.raw()[i] = p;
    }
  }

  Image_generic(const Image_generic &other) : Image(), m_Pixels(other.m_Pixels) {}
  Image_generic &operator=(const Image_generic &) = delete;

  uint32_t w() const override { return m_Pixels.xsize(); }
  uint32_t h() const override { return m_Pixels.ysize(); }
  uint32_t numComp() const override { return uint32_t(N); }
  uint32_t sizeOfComp() const override { return uint32_t(sizeof(T)); }
  void *raw() override { return m_Pixels.raw(); }
  const void *raw() const override { return m_Pixels.raw(); }

  // Pixel (x, y); no bounds check.
  t_Pixel &pixel(uint32_t x, uint32_t y) { return m_Pixels.raw()[size_t(x) + size_t(y) * w()]; }
  const t_Pixel &pixel(uint32_t x, uint32_t y) const { return m_Pixels.raw()[size_t(x) + size_t(y) * w()]; }
  t_Pixel &operator()(uint32_t x, uint32_t y) { return pixel(x, y); }
  const t_Pixel &operator()(uint32_t x, uint32_t y) const { return pixel(x, y); }

  // A new image of the same size whose pixels are the first component of
  // this image's pixels repeated (no luminance weighting): RGB (10, 200, 30)
  // gives grey 10.  The caller owns the result.
  template <class T_Dst> T_Dst *cast() const
  {
    T_Dst *r = new T_Dst(w(), h());
    for (uint32_t y = 0; y < h(); ++y) {
      for (uint32_t x = 0; x < w(); ++x) {
        r->pixel(x, y) = typename T_Dst::t_Pixel(pixel(x, y).data()[0]);
      }
    }
    return r;
  }

private:
  t_Pixels m_Pixels;
};

typedef Image_generic<unsigned char, 1> ImageL8;
typedef Image_generic<unsigned char, 3> ImageRGB;
typedef Image_generic<unsigned char, 4> ImageRGBA;
typedef Image_generic<float, 1> ImageFloat1;
typedef Image_generic<float, 3> ImageFloat3;

// Largest component count of a float image (the float file stores it in one
// byte; counts 64 and above are refused).
const int c_MaxFloatComponents = 63;

// Run-time choice of a float image by component count: levels K = 2 .. MAX-1
// each test numc == K.  NewImageGeneric_aux<2, 64>(numc, w, h).result is a
// new zero-filled Image_generic<float, numc> for numc in 2..63, null for any
// other count.  The caller owns the result.
template <int K, int MAX> struct NewImageGeneric_aux
{
  Image *result;
  NewImageGeneric_aux(int numc, unsigned w, unsigned h)
      : result(NewImageGeneric_aux<K + 1, MAX>(numc, w, h).result)
  {
    if (numc == K) {
      result = new Image_generic<float, K>(w, h);
    }
  }
};
template <int MAX> struct NewImageGeneric_aux<MAX, MAX>
{
  Image *result;
  NewImageGeneric_aux(int, unsigned, unsigned) : result(nullptr) {}
};

// Any float image of numc components (1..63), zero-filled; null otherwise.
Image *newFloatImage(int numc, uint32_t w, uint32_t h);

// Loads by extension (see ImageFormatManager.h) and checks the dynamic type:
// T is ImageRGB or ImageRGBA.  Any other loaded type is deleted and throws
// Fatal "loadImage<> - Image format mismatch! (<path>)"; no conversion.
Image *loadImage(const char *path);
template <class T> T *loadImage(const char *path)
{
  Image *img = loadImage(path);
  T *t = dynamic_cast<T *>(img);
  if (t == nullptr) {
    delete img;
    throw Errors::Fatal("loadImage<> - Image format mismatch! (%s)", path);
  }
  return t;
}

} // namespace Image
} // namespace LibOrn
