#pragma once
// PNG files and streams through libpng, signature "png".
//
// Reads 8-bit grey, RGB and RGBA files (interlaced or not) into ImageL8,
// ImageRGB and ImageRGBA; writes those three types at zlib level 9 with
// optional text entries (one compressed zTXt chunk per map entry, in key
// order, before the image data; keys must be PNG keywords of 1 to 79
// Latin-1 characters).  A damaged or truncated file, and any other error
// libpng detects, throws Fatal naming the file; the file is closed and
// libpng's structures released.
//
// A file is written under a temporary name beside it and renamed into
// place once every write, the flush and the close succeeded; otherwise
// (a full disk, say) save throws Fatal naming the file and the cause, the
// temporary file is removed and an older file of that name stays as it was.

#include "LibOrn/Image/ImageFormat.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

namespace LibOrn {
namespace Image {

class ImageFormat_PNG : public ImageFormat_plugin
{
public:
  typedef std::map<std::string, std::string> t_TextEntries;

  ImageFormat_PNG() { registerSelf(); }

  // Discards the text entries.  What the file declares is checked against
  // its size before anything is allocated for it: a chunk running past the
  // end of the file, more than 2^28 pixels, or more pixel bytes than deflate
  // can expand the file's bytes to (1032 a byte) are refused with Fatal
  // naming the file.
  Image *load(const char *path) const override;
  // Adds the file's text chunks found before the image data to entries;
  // a key already in entries keeps its value (so does the first of two
  // chunks with one keyword).
  Image *load(const char *path, t_TextEntries &entries) const;

  void save(const char *path, const Image *image) const override;
  void save(const char *path, const Image *image, const t_TextEntries &entries) const;

  // How save(path) opens the temporary file it writes: a C stream over the
  // descriptor `fd` of the file just created as `temporaryPath`.  The
  // opener takes over `fd` (and closes it when it returns null).  The
  // default is fdopen(fd, "wb"); tests stand in a stream whose writes fail
  // (a device that is always full).  Null restores the default.
  // Process-wide.
  typedef FILE *(*t_TemporaryOpener)(int fd, const char *temporaryPath);
  static void setTemporaryOpener(t_TemporaryOpener opener);

  // How the pixels are packed, at zlib level 9 either way.  e_Any: libpng
  // picks a row filter per row and deflate searches for matches, which
  // suits any picture.  e_Runs: for images of long runs of a few values
  // (resin layers, masks): no row filter and deflate's run-length
  // strategy, several times faster on those and about as small; any image
  // still round-trips exactly.
  enum e_Packing
  {
    e_Any,
    e_Runs
  };

  // Writes the same PNG bytes to a stream, which stays open.  The image must
  // be a non-null ImageL8, ImageRGB or ImageRGBA (Fatal otherwise).  A
  // stream that fails (or throws std::ios_base::failure) while bytes are
  // written or flushed throws Fatal with the failure's text.
  template <typename T_Char>
  void save(std::basic_ostream<T_Char> &stream, const Image *image, const t_TextEntries &entries,
            e_Packing packing = e_Any) const;

  const char *signature() const override { return "png"; }
};

} // namespace Image
} // namespace LibOrn
