#pragma once
// JPEG files through libjpeg, signature "jpg".
//
// Reads 3-component files into ImageRGB and grey files into ImageL8, row 0
// on top; other component counts (CMYK) are refused with "unsupported number
// of components (<n>, <path>)".  A damaged or truncated file is refused with
// Fatal naming the file: libjpeg's errors, and its warnings about corrupt
// data, end the load instead of the process, with libjpeg's structures
// released.
//
// Writes ImageRGB (YCbCr), ImageRGBA (its alpha dropped) and ImageL8 (grey)
// as baseline JPEG at quality s_JPEGQuality with optimised Huffman tables,
// the accurate integer DCT and neither a JFIF nor an Adobe marker, so the
// file starts FF D8 FF DB.  The file is written under a temporary name
// beside `path` and renamed into place.

#include "LibOrn/Image/ImageFormat.h"

namespace LibOrn {
namespace Image {

class ImageFormat_JPG : public ImageFormat_plugin
{
public:
  // Quality the writer hands to libjpeg (0..100).  Process-wide.
  static int s_JPEGQuality;

  ImageFormat_JPG() { registerSelf(); }

  Image *load(const char *path) const override;
  void save(const char *path, const Image *image) const override;
  const char *signature() const override { return "jpg"; }
};

} // namespace Image
} // namespace LibOrn
