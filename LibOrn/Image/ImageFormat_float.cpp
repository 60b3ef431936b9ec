/*
 * Loads and saves float images in two formats that share one way of reading. Each loader opens the
 * file, reads the header, rejects bad sizes, compares the declared pixel bytes with what the file
 * still holds, and only then allocates the image and reads the floats straight into its raw
 * buffer. Two static objects call registerSelf from their constructors, so both formats are
 * announced during static initialisation. The loaders report failure by throwing Fatal, while
 * unique_ptr owners close the file and free a partly filled image.
 */
#include "LibOrn/Image/ImageFormat_float.h"

#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Image/ImageFileBounds.h"
#include "LibOrn/System/File.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Image {

// The body is empty because the reference is what counts: calling this makes a linker take this
// object file out of a static library, and with it the static plug-in objects below.
void linkImageFormat_float() {}
void linkImageFormat_pfm() {}

namespace {

ImageFormat_float s_Float_unit;
ImageFormat_pfm s_Pfm_unit;

// Tries Image_generic<float, K>, then K + 1 and so on, one compile-time instantiation for each
// component count. MAX is exclusive: <1, 4> tests 1, 2 and 3.
template <int K, int MAX> struct IsFloatImage_aux
{
  static bool test(const Image *image)
  {
    return dynamic_cast<const Image_generic<float, K> *>(image) != nullptr ||
           IsFloatImage_aux<K + 1, MAX>::test(image);
  }
};
// Ends the recursion; without this specialisation the instantiations would run on past MAX.
template <int MAX> struct IsFloatImage_aux<MAX, MAX>
{
  static bool test(const Image *) { return false; }
};

// Closes the file on every path out of a reader.
struct t_FileCloser
{
  void operator()(FILE *f) const { fclose(f); }
};
typedef std::unique_ptr<FILE, t_FileCloser> t_File;

// Byte count of w x h pixels of c floats.  False when it does not fit: the
// pixel array counts its elements in 32 bits, its bytes must fit size_t.
bool pixelBytesFit(uint64_t w, uint64_t h, uint64_t c, uint64_t *bytes)
{
  uint64_t pixels = w * h; // both below 2^32: no overflow
  // 65536 x 65536 is exactly 2^32 and is refused; 65536 x 65535 still passes.
  if (pixels > 0xFFFFFFFFull) {
    return false;
  }
  // The second test matters where size_t has 32 bits: 40000 x 30000 x 1 floats is 4800000000
  // bytes, which fits uint64_t but not such a size_t.
  return !__builtin_mul_overflow(pixels, c * 4, bytes) && *bytes <= uint64_t(SIZE_MAX);
}

// A file shorter than its header says is refused before anything is
// allocated for it: the header alone cannot make the reader take memory the
// file does not fill.
void checkPixelsPresent(FILE *f, uint64_t needed, const char *reader, uint64_t w, uint64_t h, unsigned c,
                        const char *path)
{
  // Counted from the read position, so the header must have been consumed before the call.
  const uint64_t left = bytesLeft(f);
  if (left < needed) {
    throw Fatal(
        "%s - file '%s' is too short: its header declares %llu x %llu pixels of %u floats (%llu bytes), "
        "but only %llu bytes follow the header",
        reader, path, (unsigned long long)w, (unsigned long long)h, c, (unsigned long long)needed,
        (unsigned long long)left);
  }
}

// Swaps row y with row h - 1 - y in place. The loop stops at half the height, since going on would
// swap each pair back. With h = 5 the pairs are 0-4 and 1-3, and row 2 stays where it is.
void reverseRows(Image *image)
{
  const size_t rowBytes = size_t(image->w()) * image->numComp() * image->sizeOfComp();
  unsigned char *base = static_cast<unsigned char *>(image->raw());
  std::unique_ptr<unsigned char[]> tmp(new unsigned char[rowBytes]);
  for (uint32_t y = 0; y < image->h() / 2; ++y) {
    unsigned char *a = base + rowBytes * y;
    unsigned char *b = base + rowBytes * (image->h() - 1 - y);
    memcpy(tmp.get(), a, rowBytes);
    memcpy(a, b, rowBytes);
    memcpy(b, tmp.get(), rowBytes);
  }
}

size_t pixelBytes(const Image *image)
{
  // The cast comes first so that the whole product is computed in size_t; in 32-bit arithmetic
  // 40000 x 30000 x 4 would wrap.
  return size_t(image->w()) * image->h() * image->numComp() * image->sizeOfComp();
}

} // namespace

bool isFloatImage(const Image *image)
{
  // The + 1 makes up for the exclusive bound. A null image gives false, because dynamic_cast of a
  // null pointer is null.
  return IsFloatImage_aux<1, c_MaxFloatComponents + 1>::test(image);
}

// ---- float ------------------------------------------------------------

Image *ImageFormat_float::load(const char *path) const
{
  FILE *raw = nullptr;
  System::File::__fopen_s(&raw, path, "rb");
  if (raw == nullptr) {
    throw Fatal("ImageFormat_float::load - Sorry, cannot open file '%s'", path);
  }
  t_File f(raw);
  const uint64_t c_HeaderBytes = 9;
  if (fileBytes(raw) < c_HeaderBytes) {
    throw Fatal(
        "ImageFormat_float::load - file '%s' is %llu bytes long, shorter than the 9-byte float image header",
        path, (unsigned long long)fileBytes(raw));
  }
  uint32_t w = 0, h = 0;
  uint8_t c = 0;
  // Three separate reads, because a struct of these fields would normally be padded beyond the 9
  // bytes in the file.
  if (fread(&w, 4, 1, raw) != 1 || fread(&h, 4, 1, raw) != 1 || fread(&c, 1, 1, raw) != 1) {
    throw Fatal("ImageFormat_float::load - cannot read the header of '%s'", path);
  }
  if (w == 0 || h == 0 || c == 0 || c > c_MaxFloatComponents) {
    throw Fatal("ImageFormat_float::load - invalid header in '%s' (width %u, height %u, %u components; "
                "expected nonzero sizes and 1 to %d components)",
                path, w, h, unsigned(c), c_MaxFloatComponents);
  }
  uint64_t bytes = 0;
  if (!pixelBytesFit(w, h, c, &bytes)) {
    throw Fatal("ImageFormat_float::load - image size %u x %u x %u overflows (file '%s')", w, h, unsigned(c),
                path);
  }
  checkPixelsPresent(raw, bytes, "ImageFormat_float::load", w, h, c, path);
  std::unique_ptr<Image> img(newFloatImage(c, w, h));
  if (fread(img->raw(), 1, size_t(bytes), raw) != size_t(bytes)) {
    throw Fatal("ImageFormat_float::load - cannot read the pixels of '%s'", path);
  }
  return img.release();
}

void ImageFormat_float::save(const char *path, const Image *image) const
{
  if (image == nullptr || !isFloatImage(image)) {
    throw Fatal("ImageFormat_float::save - only float images can be saved as float (while saving '%s')",
                path);
  }
  FILE *raw = nullptr;
  System::File::__fopen_s(&raw, path, "wb");
  if (raw == nullptr) {
    throw Fatal("ImageFormat_float::save - Sorry, cannot open file '%s'", path);
  }
  t_File f(raw);
  uint32_t w = image->w(), h = image->h();
  // isFloatImage has already limited the count to c_MaxFloatComponents, so it fits the single
  // byte.
  uint8_t c = uint8_t(image->numComp() & 0xFF);
  fwrite(&w, 4, 1, raw);
  fwrite(&h, 4, 1, raw);
  fwrite(&c, 1, 1, raw);
  fwrite(image->raw(), 1, pixelBytes(image), raw);
}

// ---- pfm --------------------------------------------------------------

int ImageFormat_pfm::readLine(FILE *file, char *buffer, unsigned int length) const
{
  // A token of length - 1 bytes still gets its terminator in the last place of the buffer; one
  // byte more leaves the loop and throws, with the buffer unterminated.
  unsigned int n = 0;
  while (n < length) {
    int c = fgetc(file);
    // A '-' inside a token ends it, so "1e-3" yields "1e".
    bool inToken = c != EOF && (isalnum(c) || c == '.' || (c == '-' && n == 0));
    if (!inToken) {
      buffer[n] = '\0';
      return c;
    }
    buffer[n++] = char(c);
  }
  throw Fatal("ImageFormat_pfm - error reading file header");
}

Image *ImageFormat_pfm::load(const char *path) const
{
  // Header tokens go to one function-static buffer: PFM reads do not run
  // concurrently.
  static char str[1024];
  FILE *raw = nullptr;
  System::File::__fopen_s(&raw, path, "rb");
  if (raw == nullptr) {
    throw Fatal("ImageFormat_pfm::load - Sorry, cannot open file '%s'", path);
  }
  t_File f(raw);
  unsigned char sig[3] = {0, 0, 0};
  // The third byte is taken whatever it is. In "PF\r\n2 2" it is the CR, so the LF then ends an
  // empty first token and the width becomes 0.
  size_t got = fread(sig, 1, 3, raw);
  if (got < 2 || sig[0] != 'P' || (sig[1] != 'F' && sig[1] != 'f')) {
    throw Fatal("ImageFormat_pfm::load - '%s' does not appear to be in PFM format", path);
  }
  const int numComp = sig[1] == 'F' ? 3 : 1;
  try {
    readLine(raw, str, 1024);
    // strtol gives 0 for an empty token, so a header that ends too early shows up as a zero size
    // and is refused below.
    long w = strtol(str, nullptr, 10);
    readLine(raw, str, 1024);
    long h = strtol(str, nullptr, 10);
    readLine(raw, str, 1024);
    float scale = float(strtod(str, nullptr));
    if (w <= 0 || h <= 0) {
      throw Fatal("ImageFormat_pfm::load - invalid size %ld x %ld in '%s'", w, h, path);
    }
    uint64_t bytes = 0;
    // The range is tested first because pixelBytesFit relies on both sizes being below 2^32.
    // 4000000000 x 4000000000 passes that test and is refused for its product.
    if (w > long(0xFFFFFFFF) || h > long(0xFFFFFFFF) ||
        !pixelBytesFit(uint64_t(w), uint64_t(h), uint64_t(numComp), &bytes)) {
      throw Fatal("ImageFormat_pfm::load - image size %ld x %ld overflows (file '%s')", w, h, path);
    }
    checkPixelsPresent(raw, bytes, "ImageFormat_pfm::load", uint64_t(w), uint64_t(h), unsigned(numComp),
                       path);
    std::unique_ptr<Image> img;
    if (numComp == 1) {
      img.reset(new ImageFloat1(uint32_t(w), uint32_t(h)));
    } else {
      img.reset(new ImageFloat3(uint32_t(w), uint32_t(h)));
    }
    if (fread(img->raw(), 1, size_t(bytes), raw) != size_t(bytes)) {
      throw Fatal("ImageFormat_pfm::load - cannot read the pixels of '%s'", path);
    }
    // Exact comparison works here because -1 has an exact float value, so "-1.0" and "-1.0000000"
    // parse alike.
    if (scale == -1.0f) {
      reverseRows(img.get());
    }
    return img.release();
  } catch (Fatal &e) {
    // Name the file in header errors as well.
    if (strstr(e.message(), path) != nullptr) {
      throw;
    }
    // readLine does not know the path, so its message gets it here. The old text goes in as an
    // argument, so a percent sign in it is not read as a format.
    throw Fatal("%s (file '%s')", e.message(), path);
  }
}

void ImageFormat_pfm::save(const char *path, const Image *image) const
{
  // A null image fails both casts and is refused here too.
  if (dynamic_cast<const ImageFloat1 *>(image) == nullptr &&
      dynamic_cast<const ImageFloat3 *>(image) == nullptr) {
    throw Fatal("ImageFormat_pfm::save - only ImageFloat1 and ImageFloat3 images can be saved as pfm (while "
                "saving '%s')",
                path);
  }
  // The rows are turned in a copy, since the caller's image is const and must keep its order.
  std::unique_ptr<Image> copy;
  if (image->numComp() == 1) {
    copy.reset(new ImageFloat1(*static_cast<const ImageFloat1 *>(image)));
  } else {
    copy.reset(new ImageFloat3(*static_cast<const ImageFloat3 *>(image)));
  }
  reverseRows(copy.get());
  FILE *raw = nullptr;
  System::File::__fopen_s(&raw, path, "wb");
  if (raw == nullptr) {
    throw Fatal("ImageFormat_pfm::save - Sorry, cannot open file '%s'", path);
  }
  t_File f(raw);
  // The line feed is the third byte that load reads together with the two letters.
  fputs(copy->numComp() == 1 ? "Pf\n" : "PF\n", raw);
  fputs(CppHelpers::sprint("%d %d\n-1.0000000\n", int(copy->w()), int(copy->h())), raw);
  fwrite(copy->raw(), 1, pixelBytes(copy.get()), raw);
}

} // namespace Image
} // namespace LibOrn
