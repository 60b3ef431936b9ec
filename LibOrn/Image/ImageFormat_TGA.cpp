/*
 * Decodes TGA files held wholly in memory and writes uncompressed ones. Reading goes from load
 * through ReadTGAFile, which fetches the bytes and checks the header, to a TgaDecoder used for one
 * file, whose cursor moves past the id field, the colour map and the pixel data in that order. The
 * decoder turns blue-first source pixels into red-first ones, and save swaps them back. Malformed
 * input ends in Fatal, while an unreadable file or unknown image type comes back from ReadTGAFile
 * as null, which load turns into Fatal.
 */
#include "LibOrn/Image/ImageFormat_TGA.h"

#include "LibOrn/Image/ImageFileBounds.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Image {

void linkImageFormat_tga() {}

namespace {

ImageFormat_TGA s_TGA_unit;

const size_t c_HeaderBytes = 18;

// Low byte first whatever the host's byte order: bytes 80 02 (hex) give 640.
unsigned u16(const unsigned char *p)
{
  return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

// The fields of the header the reader uses.
struct t_Header
{
  unsigned idLength, mapType, imageType, mapLength, mapEntryBits, width, height, depth;
};

// Reads up to h[16], so the caller must have checked that a whole header is present.
t_Header parseHeader(const unsigned char *h)
{
  return t_Header{h[0], h[1], h[2], u16(h + 5), h[7], u16(h + 12), u16(h + 14), h[16]};
}

// Type 0 passes here; decode answers it with a result that has no pixels.
bool knownType(unsigned type)
{
  return type <= 3 || (type >= 9 && type <= 11);
}

bool colourMapped(unsigned type)
{
  return type == 1 || type == 9;
}

bool grey(unsigned type)
{
  return type == 3 || type == 11;
}

// Valid only for types that knownType accepted, since it tests nothing but the lower bound.
bool runLength(unsigned type)
{
  return type >= 9;
}

// Decodes the pixel data of one file held in memory; every read and write is
// checked against the buffers, every violation refuses the file.
class TgaDecoder
{
public:
  // Keeps the pointer and the reference without copying, so both arguments must outlive the
  // decoder.
  TgaDecoder(const char *path, const std::vector<unsigned char> &bytes) : m_Path(path), m_Bytes(bytes) {}

  // The caller owns the result and its new[] pixel array. Pixels are decoded into m_Out and copied
  // to the result last, so a Fatal halfway through leaks nothing.
  t_tga_file *decode(const t_Header &hd)
  {
    std::unique_ptr<t_tga_file> r(new t_tga_file());
    r->width = hd.width;
    r->height = hd.height;
    if (hd.imageType == 0) {
      return r.release(); // no image data: nothing decoded, bits 0
    }
    checkDepth(hd);
    // Bits per decoded pixel, not per stored one: 16-bit colour and colour-mapped pixels widen to
    // 24, while grey keeps its 8 or 16.
    r->bits = grey(hd.imageType) ? (hd.depth == 8 ? 8 : 16) : (hd.depth > 24 ? 32 : 24);
    m_Pos = c_HeaderBytes;
    take(hd.idLength);
    readColourMap(hd);
    const uint64_t count = uint64_t(hd.width) * hd.height;
    if (count == 0) {
      fail("declares %u x %u pixels", hd.width, hd.height);
    }
    m_SrcBytes = colourMapped(hd.imageType) ? 1 : hd.depth / 8;
    // Must come after m_Pos and m_SrcBytes are set and before m_Out is sized, so that a short file
    // declaring a huge image is refused before memory is taken for it.
    checkPixelCount(hd, count);
    m_OutBytes = r->bits / 8;
    m_Out.assign(size_t(count) * m_OutBytes, 0);
    m_Type = hd.imageType;
    m_Depth = hd.depth;
    if (runLength(hd.imageType)) {
      decodeRunLength(size_t(count));
    } else {
      for (size_t i = 0; i < count; ++i) {
        decodePixel(take(m_SrcBytes), &m_Out[i * m_OutBytes]);
      }
    }
    r->pixels = new unsigned char[m_Out.size()];
    memcpy(r->pixels, m_Out.data(), m_Out.size());
    return r.release();
  }

private:
  // Never returns, so callers need no return after it. Text beyond 255 characters is cut.
  template <class... A> [[noreturn]] void fail(const char *what, A... args) const
  {
    char text[256];
    snprintf(text, sizeof(text), what, args...);
    throw Fatal("ImageFormat_TGA::load - malformed file '%s': %s", m_Path, text);
  }

  // Leaves only depths of whole bytes, so depth / 8 is exact and never zero when checkPixelCount
  // divides by it.
  void checkDepth(const t_Header &hd) const
  {
    const unsigned d = hd.depth;
    const bool ok = colourMapped(hd.imageType) ? d == 8
                    : grey(hd.imageType)       ? (d == 8 || d == 16)
                                               : (d == 16 || d == 24 || d == 32);
    if (!ok) {
      fail("pixel depth %u is not one that image type %u can have", d, hd.imageType);
    }
  }

  void readColourMap(const t_Header &hd)
  {
    const size_t mapBytes = hd.mapType != 0 ? size_t(hd.mapLength) * hd.mapEntryBits / 8 : 0;
    // Taken even when the image type doesn't use the map, because the pixel data starts behind it.
    const unsigned char *map = take(mapBytes);
    if (colourMapped(hd.imageType)) {
      if (mapBytes < 3) {
        fail("colour-mapped image without a colour map");
      }
      m_Map.assign(map, map + mapBytes);
    }
  }

  // A file of n bytes after the header cannot describe more pixels than its
  // bytes spell out (raw data) or than its packets can repeat (a run packet
  // of 1 + m_SrcBytes bytes stands for at most 128 pixels).
  void checkPixelCount(const t_Header &hd, uint64_t count) const
  {
    const uint64_t left = m_Bytes.size() - m_Pos;
    // With 10 bytes left and 3-byte pixels, raw data gives at most 3 pixels; run-length data has
    // room for 10 / 4 = 2 run packets, so at most 256.
    const uint64_t most = runLength(hd.imageType) ? left / (1 + m_SrcBytes) * 128 : left / m_SrcBytes;
    if (count > most || count > c_MaxDecodedPixels) {
      fail("%u x %u pixels cannot come from its %llu bytes of pixel data", hd.width, hd.height,
           (unsigned long long)left);
    }
  }

  // Every advance through the file goes through here, which keeps m_Pos at or below the buffer
  // size. Comparing with the remaining bytes, rather than adding n to m_Pos, rules out overflow.
  const unsigned char *take(size_t n)
  {
    if (n > m_Bytes.size() - m_Pos) {
      fail("the file ends before its last pixel");
    }
    const unsigned char *p = m_Bytes.data() + m_Pos;
    m_Pos += n;
    return p;
  }

  void decodePixel(const unsigned char *s, unsigned char *d) const
  {
    if (colourMapped(m_Type)) {
      const size_t at = size_t(s[0]) * 3;
      // With a 6-byte map, index 1 uses bytes 3 to 5, while index 2 would need bytes 6 to 8 and is
      // refused.
      if (at + 3 > m_Map.size()) {
        fail("colour index %u lies beyond its colour map of %zu bytes", unsigned(s[0]), m_Map.size());
      }
      d[0] = m_Map[at + 2];
      d[1] = m_Map[at + 1];
      d[2] = m_Map[at];
    } else if (grey(m_Type)) {
      // Grey pixels have equal source and output sizes, so this fills exactly one output pixel.
      memcpy(d, s, m_SrcBytes);
    } else if (m_Depth == 16) {
      const unsigned v = u16(s);
      // Five bits per channel, shifted up to eight: 31 becomes 248, and the value 0x7C00 decodes
      // to 248, 0, 0. The top bit is ignored.
      d[0] = (unsigned char)(((v >> 10) & 31) << 3);
      d[1] = (unsigned char)(((v >> 5) & 31) << 3);
      d[2] = (unsigned char)((v & 31) << 3);
    } else {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      if (m_Depth == 32) {
        d[3] = s[3];
      }
    }
  }

  void decodeRunLength(size_t count)
  {
    size_t done = 0;
    while (done < count) {
      const unsigned h = *take(1);
      // The low seven bits hold the count less one, and the high bit marks a run: 0x83 repeats one
      // stored pixel 4 times, 0x03 is followed by 4 separate pixels. Since n is at least 1, the
      // loop always advances.
      const size_t n = (h & 127) + 1;
      // Checked before anything is written, as m_Out has room for exactly count pixels. Packets
      // may cross row ends, because only the image total limits them.
      if (n > count - done) {
        fail("a packet of %zu pixels runs past the last pixel", n);
      }
      if (h & 128) {
        decodePixel(take(m_SrcBytes), &m_Out[done * m_OutBytes]);
        for (size_t k = 1; k < n; ++k) {
          memcpy(&m_Out[(done + k) * m_OutBytes], &m_Out[done * m_OutBytes], m_OutBytes);
        }
      } else {
        for (size_t k = 0; k < n; ++k) {
          decodePixel(take(m_SrcBytes), &m_Out[(done + k) * m_OutBytes]);
        }
      }
      done += n;
    }
  }

  const char *m_Path;
  const std::vector<unsigned char> &m_Bytes;
  size_t m_Pos = 0;
  std::vector<unsigned char> m_Map;
  std::vector<unsigned char> m_Out;
  unsigned m_Type = 0, m_Depth = 0, m_SrcBytes = 1, m_OutBytes = 3;
};

bool readWhole(const char *path, std::vector<unsigned char> &bytes)
{
  FILE *f = System::File::openInputStream(path);
  if (f == nullptr) {
    return false;
  }
  const uint64_t size = fileBytes(f);
  bytes.resize(size_t(size));
  // An empty file counts as read, and ReadTGAFile then refuses it for its missing header. A short
  // read returns false, just like a failed open.
  const bool ok = size == 0 || fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  fclose(f);
  return ok;
}

// Null both for an image of another type and for a null image, so save refuses a null image with
// Fatal before using it.
template <class T> const T *as(const Image *image)
{
  return dynamic_cast<const T *>(image);
}

} // namespace

t_tga_file *ReadTGAFile(const char *path)
{
  std::vector<unsigned char> bytes;
  if (!readWhole(path, bytes)) {
    fprintf(stderr, "error: couldn't open \"%s\"!\n", path);
    return nullptr;
  }
  if (bytes.size() < c_HeaderBytes) {
    throw Fatal("ImageFormat_TGA::load - malformed file '%s': the file ends inside its header", path);
  }
  const t_Header hd = parseHeader(bytes.data());
  if (!knownType(hd.imageType)) {
    fprintf(stderr, "error: unknown TGA image type %i!\n", int(hd.imageType));
    return nullptr;
  }
  return TgaDecoder(path, bytes).decode(hd);
}

Image *ImageFormat_TGA::load(const char *path) const
{
  std::unique_ptr<t_tga_file> tga(ReadTGAFile(path));
  if (!tga) {
    throw Fatal("ImageFormat_TGA::load - Sorry, cannot open file '%s'", path);
  }
  // The pixel array is freed separately from the struct; taking it over here also covers the throw
  // below.
  std::unique_ptr<unsigned char[]> pixels(tga->pixels);
  Image *image = nullptr;
  if (tga->bits == 24) {
    image = new ImageRGB(tga->width, tga->height);
  } else if (tga->bits == 32) {
    image = new ImageRGBA(tga->width, tga->height);
  } else {
    // Reached for 8 and 16 bits (grey files) and for 0 (no image data).
    throw Fatal("ImageFormat_TGA::load - Sorry, unknown tga format (file '%s')", path);
  }
  memcpy(image->raw(), pixels.get(), size_t(tga->width) * tga->height * tga->bits / 8);
  return image;
}

void ImageFormat_TGA::save(const char *path, const Image *image) const
{
  const bool rgba = as<ImageRGBA>(image) != nullptr, rgb = as<ImageRGB>(image) != nullptr;
  const bool l8 = as<ImageL8>(image) != nullptr;
  if (!rgba && !rgb && !l8) {
    throw Fatal("ImageFormat_TGA::save - Cannot save this format in file '%s'", path);
  }
  // Width and height have two bytes each in the header.
  if (image->w() > 65535 || image->h() > 65535) {
    throw Fatal("ImageFormat_TGA::save - an image of %u x %u pixels does not fit a TGA file ('%s')",
                image->w(), image->h(), path);
  }
  const unsigned n = image->numComp();
  // The zeros left in place declare no id field and no colour map, so pixels follow the header
  // directly.
  std::string out(c_HeaderBytes, '\0');
  out[2] = char(l8 ? 3 : 2);
  out[12] = char(image->w() & 255);
  out[13] = char(image->w() >> 8);
  out[14] = char(image->h() & 255);
  out[15] = char(image->h() >> 8);
  out[16] = char(8 * n);
  out[17] = char(0x20);
  const size_t count = size_t(image->w()) * image->h();
  const unsigned char *src = static_cast<const unsigned char *>(image->raw());
  out.resize(c_HeaderBytes + count * n);
  // For an image without pixels this is the string's terminator, which may be addressed, and the
  // loop doesn't run.
  char *dst = &out[c_HeaderBytes];
  for (size_t i = 0; i < count; ++i, src += n, dst += n) {
    memcpy(dst, src, n);
    // Only the outer channels swap: RGBA 1, 2, 3, 4 is stored as 3, 2, 1, 4. Grey pixels stay as
    // copied.
    if (n >= 3) {
      dst[0] = char(src[2]); // blue first
      dst[2] = char(src[0]);
    }
  }
  if (!System::File::replaceFileContent(path, out)) {
    throw Fatal("ImageFormat_TGA::save - Sorry, cannot open file '%s' (%s)", path, strerror(errno));
  }
}

} // namespace Image
} // namespace LibOrn
