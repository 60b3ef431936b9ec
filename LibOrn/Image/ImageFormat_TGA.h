#pragma once
// Truevision TGA files, signature "tga", read and written by our own code.
//
// Writes ImageRGBA (type 2, 32 bits, BGRA), ImageRGB (type 2, 24 bits, BGR)
// and ImageL8 (type 3, 8 bits) with the descriptor 0x20 (first row on top).
// Reads types 1, 2, 9 and 10 into ImageRGB / ImageRGBA: true colour of 16,
// 24 or 32 bits, colour-mapped with 8-bit indices into a map whose entries
// are taken as 3 bytes, and their run-length forms.  Grey files (types 3 and
// 11) decode but are refused by load ("unknown tga format"), as are files of
// type 0.  Rows stay in file order: the origin bits of the descriptor are
// not applied, so a bottom-up file loads upside down.
//
// Malformed data is refused with Fatal naming the file: a run packet past
// the last pixel, a colour-mapped file without a map or with an index beyond
// it, a depth the type cannot have, more pixels than the file can describe,
// and a file that ends before its last pixel.  Nothing is written outside
// the pixel buffer or read outside the colour map.

#include "LibOrn/Image/ImageFormat.h"

#include <cstdint>

namespace LibOrn {
namespace Image {

// A decoded TGA: `pixels` holds width x height x bits / 8 bytes, rows in file
// order, RGB(A) for colour types.  The caller frees pixels (delete[]) and the
// record (delete).
struct t_tga_file
{
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0; // 8, 16, 24 or 32; 0 for type 0 (no image data)
  unsigned char *pixels = nullptr;
};

// Null (with a line on standard error) when the file cannot be opened or its
// image type is none of 0, 1, 2, 3, 9, 10 and 11; malformed data of a known
// type throws Fatal naming the file.
t_tga_file *ReadTGAFile(const char *path);

class ImageFormat_TGA : public ImageFormat_plugin
{
public:
  ImageFormat_TGA() { registerSelf(); }

  Image *load(const char *path) const override;
  // Written to a temporary file beside `path` and renamed into place.
  void save(const char *path, const Image *image) const override;
  const char *signature() const override { return "tga"; }
};

} // namespace Image
} // namespace LibOrn
