#pragma once
// Float images: the raw "float" format (any float image of 1 to 63
// components) and the Portable Float Map "pfm" (grey and RGB).
//
// float file, little-endian, no signature: width (uint32), height (uint32),
// components (uint8, 1..63), then w*h*c 32-bit floats in the raw order of
// Image (row 0 first).  Loads as ImageFloat1, ImageFloat3 or
// Image_generic<float, c>.  A zero width, height or component count, a count
// above 63, a size that overflows the pixel array and a file shorter than
// its header declares (in either format) are refused with Fatal naming the
// file, before the pixels are allocated.  Bytes after the pixels are ignored.
//
// pfm file: "PF" (3 components) or "Pf" (1), one more byte, then the tokens
// width, height and scale each followed by one separator byte, then the
// floats.  Written as "%d %d\n-1.0000000\n" with the bottom row first; a
// scale of exactly -1.0 turns the rows on reading, so a saved image reads
// back unchanged.  Values are never byte-swapped.

#include "LibOrn/Image/ImageFormat.h"

#include <cstdio>

namespace LibOrn {
namespace Image {

class ImageFormat_float : public ImageFormat_plugin
{
public:
  ImageFormat_float() { registerSelf(); }
  Image *load(const char *path) const override;
  // Refuses (Fatal) anything but a float image.
  void save(const char *path, const Image *image) const override;
  const char *signature() const override { return "float"; }
};

class ImageFormat_pfm : public ImageFormat_plugin
{
public:
  ImageFormat_pfm() { registerSelf(); }
  Image *load(const char *path) const override;
  // Refuses (Fatal) anything but ImageFloat1 and ImageFloat3.
  void save(const char *path, const Image *image) const override;
  const char *signature() const override { return "pfm"; }

  // Reads one header token into buffer: letters, digits, '.', and '-' as
  // the first character.  The first other byte ends the token, is used up
  // and returned (EOF at the end of the file).  Throws Fatal
  // "ImageFormat_pfm - error reading file header" when length bytes were
  // stored without an ending byte.
  int readLine(FILE *file, char *buffer, unsigned int length) const;
};

// True when image is Image_generic<float, N> for some N in 1..63.
bool isFloatImage(const Image *image);

} // namespace Image
} // namespace LibOrn
