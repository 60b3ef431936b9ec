#pragma once
// What an image file can hold, checked against its header before the pixels
// are allocated.  A header is only the word of whoever made the file: 17
// bytes of PFM may declare 40000 x 30000 pixels.  A raw format must carry its
// pixels, so the file's size bounds them; a compressed one is bounded by the
// largest expansion of its compression and by a pixel count.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace LibOrn {
namespace Image {

// Most pixels a compressed file may declare: 2^28, 1 GB as RGBA, far above
// any picture, label field or layer image the program uses.
const uint64_t c_MaxDecodedPixels = uint64_t(1) << 28;

// Deflate turns one byte into at most 1032 (a 258-byte match coded in two
// bits), so a PNG file of n bytes decodes to at most 1032 n bytes.
const uint64_t c_MaxDeflateRatio = 1032;

// Byte count of the open file; 0 when it cannot be told.
inline uint64_t fileBytes(FILE *f)
{
  struct stat st;
  return fstat(fileno(f), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

// Bytes from the read position to the end of the file.
inline uint64_t bytesLeft(FILE *f)
{
  const off_t here = ftello(f);
  const uint64_t total = fileBytes(f);
  return here < 0 || uint64_t(here) > total ? 0 : total - uint64_t(here);
}

} // namespace Image
} // namespace LibOrn
