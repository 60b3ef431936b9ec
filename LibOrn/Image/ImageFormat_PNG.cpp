#include "LibOrn/Image/ImageFormat_PNG.h"

#include "LibOrn/Image/ImageFileBounds.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ios>
#include <memory>
#include <vector>

#include <unistd.h>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Image {

void linkImageFormat_png() {}

namespace {

ImageFormat_PNG s_PNG_unit;

// libpng reports errors through this record: the error function copies the
// message and jumps back to the setjmp of the function that started the
// read or write.  Functions holding a setjmp keep only trivially
// destructible locals, so the jump skips no destructor; buffers live in the
// caller's frame.
struct t_PngError
{
  char message[512];
};

void pngError(png_structp png, png_const_charp msg)
{
  t_PngError *err = static_cast<t_PngError *>(png_get_error_ptr(png));
  snprintf(err->message, sizeof(err->message), "%s", msg != nullptr ? msg : "unknown libpng error");
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Header of a file as libpng reads it.
struct t_PngRead
{
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  int channels;
};

// Why a header is refused; each has its message in load.
enum e_PngRefusal
{
  e_PngAccepted = 0,
  e_PngLibpngError,
  e_PngZeroSize,
  e_PngBitDepth,
  e_PngPalette,
  e_PngChannels,
  e_PngTooManyPixels,
  e_PngTooFewBytes,
};

// libpng's read structures of one file, released on every path out of load.
struct t_PngReader
{
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  ~t_PngReader()
  {
    if (png != nullptr) {
      png_destroy_read_struct(&png, &info, &endInfo);
    }
  }
};

// libpng allocates (and clears) a chunk's declared length before reading
// it, so a text chunk whose length field says 2 GB takes 2 GB however short
// the file.  Walks the chunk headers that the reader gets to (those before
// the image data, and the image data) and reports the first chunk that would
// run past the end of the file; chunks after the image data are never read,
// so damage there stays harmless.  The file is rewound.  A file that is not
// a PNG at all is left to libpng to refuse.
bool chunksFitFile(FILE *f, uint64_t fileSize, t_PngError *err)
{
  uint64_t at = 8; // after the signature
  unsigned char head[8];
  bool inImageData = false;
  bool fits = true;
  while (at + 8 <= fileSize && fseeko(f, off_t(at), SEEK_SET) == 0 && fread(head, 1, 8, f) == 8) {
    const bool imageData = memcmp(head + 4, "IDAT", 4) == 0;
    if ((inImageData && !imageData) || memcmp(head + 4, "IEND", 4) == 0) {
      break;
    }
    inImageData = imageData;
    const uint64_t length =
        (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
    if (at + 12 + length > fileSize) {
      // A damaged type is not printed: it may be any four bytes.
      bool named = true;
      for (int i = 4; i < 8; ++i) {
        named = named && ((head[i] >= 'A' && head[i] <= 'Z') || (head[i] >= 'a' && head[i] <= 'z'));
      }
      snprintf(err->message, sizeof(err->message),
               "chunk%s%.4s%s at byte %llu declares %llu bytes of data, but the file ends %llu bytes later",
               named ? " '" : "", named ? reinterpret_cast<const char *>(head + 4) : "", named ? "'" : "",
               (unsigned long long)at, (unsigned long long)length, (unsigned long long)(fileSize - at));
      fits = false;
      break;
    }
    at += 12 + length;
  }
  rewind(f);
  return fits;
}

// The header checks, in the order of the messages of load.  The size checks
// come before any pixel is allocated: a file of a few bytes may declare
// gigapixels, and deflate bounds what its bytes can decode to.
e_PngRefusal checkPngHeader(const t_PngRead &info, uint64_t fileSize)
{
  if (info.width == 0 || info.height == 0) {
    return e_PngZeroSize;
  }
  if (info.bitDepth != 8) {
    return e_PngBitDepth;
  }
  if (info.colorType == PNG_COLOR_TYPE_PALETTE) {
    return e_PngPalette;
  }
  if (info.channels != 1 && info.channels != 3 && info.channels != 4) {
    return e_PngChannels;
  }
  const uint64_t pixels = uint64_t(info.width) * info.height;
  if (pixels > c_MaxDecodedPixels) {
    return e_PngTooManyPixels;
  }
  if (pixels * uint64_t(info.channels) > c_MaxDeflateRatio * fileSize) {
    return e_PngTooFewBytes;
  }
  return e_PngAccepted;
}

// Reads everything up to the image data and checks the header; the text
// entries found so far go to `entries` when the header is accepted.
e_PngRefusal readPngHeader(t_PngReader *r, FILE *f, t_PngRead *info, ImageFormat_PNG::t_TextEntries *entries,
                           t_PngError *err)
{
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, err, pngError, pngWarning);
  if (r->png == nullptr) {
    snprintf(err->message, sizeof(err->message), "cannot create the libpng read structure");
    return e_PngLibpngError;
  }
  r->info = png_create_info_struct(r->png);
  r->endInfo = png_create_info_struct(r->png);
  if (r->info == nullptr || r->endInfo == nullptr) {
    snprintf(err->message, sizeof(err->message), "cannot create the libpng info structures");
    return e_PngLibpngError;
  }
  if (setjmp(png_jmpbuf(r->png))) {
    return e_PngLibpngError;
  }
  const uint64_t fileSize = fileBytes(f);
  png_init_io(r->png, f);
  png_read_info(r->png, r->info);
  info->width = png_get_image_width(r->png, r->info);
  info->height = png_get_image_height(r->png, r->info);
  info->bitDepth = png_get_bit_depth(r->png, r->info);
  info->colorType = png_get_color_type(r->png, r->info);
  info->channels = png_get_channels(r->png, r->info);
  const e_PngRefusal refusal = checkPngHeader(*info, fileSize);
  if (refusal != e_PngAccepted) {
    return refusal;
  }
  png_textp text = nullptr;
  int numText = 0;
  png_get_text(r->png, r->info, &text, &numText);
  for (int i = 0; i < numText; ++i) {
    // emplace keeps a value already in the map.
    entries->emplace(text[i].key, text[i].text != nullptr ? text[i].text : "");
  }
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  return e_PngAccepted;
}

// Reads the whole image into `rows`; false when libpng failed (message in
// err).
bool readPngRows(t_PngReader *r, std::vector<png_bytep> *rows, t_PngError *err)
{
  if (setjmp(png_jmpbuf(r->png))) {
    return false;
  }
  png_read_image(r->png, rows->data());
  return true;
}

bool isPngWritable(const Image *image, int *colorType)
{
  if (dynamic_cast<const ImageRGBA *>(image) != nullptr) {
    *colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  } else if (dynamic_cast<const ImageRGB *>(image) != nullptr) {
    *colorType = PNG_COLOR_TYPE_RGB;
  } else if (dynamic_cast<const ImageL8 *>(image) != nullptr) {
    *colorType = PNG_COLOR_TYPE_GRAY;
  } else {
    return false;
  }
  return true;
}

// Where the bytes go: libpng's output pointer and the two callbacks that
// write and flush through it.
struct t_PngSink
{
  void *io;
  png_rw_ptr write;
  png_flush_ptr flush;
};

// Writes the image with its text entries; returns false when libpng failed
// (message in err).  `rows` and `texts` are sized by the caller.
bool writePng(const t_PngSink &sink, const Image *image, int colorType,
              const ImageFormat_PNG::t_TextEntries &entries, std::vector<png_bytep> *rows,
              std::vector<png_text> *texts, t_PngError *err,
              ImageFormat_PNG::e_Packing packing = ImageFormat_PNG::e_Any)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, pngError, pngWarning);
  if (png == nullptr) {
    snprintf(err->message, sizeof(err->message), "cannot create the libpng write structure");
    return false;
  }
  png_infop pinfo = png_create_info_struct(png);
  if (pinfo == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    snprintf(err->message, sizeof(err->message), "cannot create the libpng info structure");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &pinfo);
    return false;
  }
  png_set_write_fn(png, sink.io, sink.write, sink.flush);
  png_set_IHDR(png, pinfo, image->w(), image->h(), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!entries.empty()) {
    size_t i = 0;
    for (const auto &kv : entries) {
      png_text &t = (*texts)[i++];
      memset(&t, 0, sizeof(t));
      t.compression = PNG_TEXT_COMPRESSION_zTXt;
      t.key = const_cast<png_charp>(kv.first.c_str());
      t.text = const_cast<png_charp>(kv.second.c_str());
      t.text_length = kv.second.size();
    }
    png_set_text(png, pinfo, texts->data(), int(texts->size()));
  }
  png_set_compression_level(png, 9);
  if (packing == ImageFormat_PNG::e_Runs) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_strategy(png, Z_RLE);
  }
  png_write_info(png, pinfo);
  const size_t rowBytes = size_t(image->w()) * image->numComp();
  png_bytep base = static_cast<png_bytep>(const_cast<void *>(image->raw()));
  for (uint32_t y = 0; y < image->h(); ++y) {
    (*rows)[y] = base + rowBytes * y;
  }
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &pinfo);
  return true;
}

// Runs one stream operation for libpng.  A failure (a thrown
// std::ios_base::failure, or the stream left failed) is noted inside the
// handler and raised after it, so the jump back to writePng never leaves a
// C++ handler.
template <typename T_Char, typename T_Op> void streamOp(png_structp png, const char *what, T_Op op)
{
  auto *stream = static_cast<std::basic_ostream<T_Char> *>(png_get_io_ptr(png));
  char message[256];
  snprintf(message, sizeof(message), "stream %s failed", what);
  bool failed = false;
  try {
    op(*stream);
    failed = !*stream;
  } catch (std::ios_base::failure &e) {
    snprintf(message, sizeof(message), "%s", e.what());
    failed = true;
  }
  if (failed) {
    png_error(png, message);
  }
}

// libpng's output callbacks for a stream.
template <typename T_Char> void write_data_stream(png_structp png, png_bytep data, png_size_t length)
{
  streamOp<T_Char>(png, "write", [&](std::basic_ostream<T_Char> &s) {
    s.write(reinterpret_cast<const T_Char *>(data), std::streamsize(length));
  });
}

template <typename T_Char> void flush_data_stream(png_structp png)
{
  streamOp<T_Char>(png, "flush", [](std::basic_ostream<T_Char> &s) { s.flush(); });
}

// libpng's output callbacks for a C file.  Unlike libpng's own, the flush
// is checked too: a buffered write that fails shows only there.
void failWithErrno(png_structp png, const char *what)
{
  char message[256];
  snprintf(message, sizeof(message), "%s failed: %s", what, strerror(errno));
  png_error(png, message);
}

void write_data_file(png_structp png, png_bytep data, png_size_t length)
{
  if (fwrite(data, 1, length, static_cast<FILE *>(png_get_io_ptr(png))) != length) {
    failWithErrno(png, "write");
  }
}

void flush_data_file(png_structp png)
{
  if (fflush(static_cast<FILE *>(png_get_io_ptr(png))) != 0) {
    failWithErrno(png, "flush");
  }
}

FILE *openTemporary(int fd, const char *)
{
  FILE *f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
  }
  return f;
}

ImageFormat_PNG::t_TemporaryOpener s_TemporaryOpener = openTemporary;

} // namespace

Image *ImageFormat_PNG::load(const char *path) const
{
  t_TextEntries ignored;
  return load(path, ignored);
}

Image *ImageFormat_PNG::load(const char *path, t_TextEntries &entries) const
{
  FILE *raw = nullptr;
  System::File::__fopen_s(&raw, path, "rb");
  if (raw == nullptr) {
    throw Fatal("ImageFormat_PNG::load - cannot open %s", path);
  }
  std::unique_ptr<FILE, int (*)(FILE *)> f(raw, fclose);
  t_PngReader reader;
  t_PngRead info = {};
  t_PngError err = {};
  t_TextEntries found;
  if (!chunksFitFile(raw, fileBytes(raw), &err)) {
    throw Fatal("ImageFormat_PNG::load - damaged PNG file '%s' (%s)", path, err.message);
  }
  switch (readPngHeader(&reader, raw, &info, &found, &err)) {
  case e_PngAccepted:
    break;
  case e_PngLibpngError:
    throw Fatal("ImageFormat_PNG::load - damaged PNG file '%s' (%s)", path, err.message);
  case e_PngZeroSize:
    throw Fatal("ImageFormat_PNG::load - corrupted PNG file (%s)", path);
  case e_PngBitDepth:
    throw Fatal("ImageFormat_PNG::load - unsupported bit depth (%d bit in %s)", info.bitDepth, path);
  case e_PngPalette:
    throw Fatal("ImageFormat_PNG::load - palette not supported (%s)", path);
  case e_PngChannels:
    throw Fatal("ImageFormat_PNG::load - unsupported number of components (%d components in %s)",
                info.channels, path);
  case e_PngTooManyPixels:
    throw Fatal(
        "ImageFormat_PNG::load - image too large: '%s' declares %u x %u pixels, more than the %llu read",
        path, unsigned(info.width), unsigned(info.height), (unsigned long long)c_MaxDecodedPixels);
  case e_PngTooFewBytes:
    throw Fatal(
        "ImageFormat_PNG::load - damaged PNG file '%s': it declares %u x %u pixels of %d bytes, more than "
        "its %llu bytes can hold",
        path, unsigned(info.width), unsigned(info.height), info.channels, (unsigned long long)fileBytes(raw));
  }
  std::unique_ptr<Image> img;
  if (info.channels == 3) {
    img.reset(new ImageRGB(info.width, info.height));
  } else if (info.channels == 4) {
    img.reset(new ImageRGBA(info.width, info.height));
  } else {
    img.reset(new ImageL8(info.width, info.height));
  }
  // Rows are read straight into the image: no second copy of the pixels.
  const size_t rowBytes = size_t(info.width) * size_t(info.channels);
  std::vector<png_bytep> rows(info.height);
  for (png_uint_32 y = 0; y < info.height; ++y) {
    rows[y] = static_cast<png_bytep>(img->raw()) + rowBytes * y;
  }
  if (!readPngRows(&reader, &rows, &err)) {
    throw Fatal("ImageFormat_PNG::load - damaged PNG file '%s' (%s)", path, err.message);
  }
  for (const auto &kv : found) {
    entries.emplace(kv.first, kv.second);
  }
  return img.release();
}

void ImageFormat_PNG::save(const char *path, const Image *image) const
{
  save(path, image, t_TextEntries());
}

void ImageFormat_PNG::setTemporaryOpener(t_TemporaryOpener opener)
{
  s_TemporaryOpener = opener != nullptr ? opener : openTemporary;
}

void ImageFormat_PNG::save(const char *path, const Image *image, const t_TextEntries &entries) const
{
  int colorType = 0;
  if (image == nullptr || !isPngWritable(image, &colorType)) {
    throw Fatal("ImageFormat_PNG::save - PNG plugin only supports RGB, RGBA, L8 images (while saving '%s')",
                path);
  }
  std::string temporary;
  const int fd = System::File::createTemporaryBeside(path, temporary);
  if (fd < 0) {
    throw Fatal("Unable to save %s", path);
  }
  std::vector<png_bytep> rows(image->h());
  std::vector<png_text> texts(entries.size());
  t_PngError err = {};
  FILE *f = s_TemporaryOpener(fd, temporary.c_str());
  bool ok = f != nullptr;
  if (!ok) {
    snprintf(err.message, sizeof(err.message), "cannot open the temporary file: %s", strerror(errno));
  } else {
    t_PngSink sink = {f, write_data_file, flush_data_file};
    ok = writePng(sink, image, colorType, entries, &rows, &texts, &err);
    if (ok && fflush(f) != 0) {
      snprintf(err.message, sizeof(err.message), "flush failed: %s", strerror(errno));
      ok = false;
    }
    if (fclose(f) != 0 && ok) {
      snprintf(err.message, sizeof(err.message), "close failed: %s", strerror(errno));
      ok = false;
    }
  }
  if (ok && System::File::renameTemporary(temporary, path) != 0) {
    snprintf(err.message, sizeof(err.message), "cannot rename '%s' into place: %s", temporary.c_str(),
             strerror(errno));
    ok = false;
  }
  if (!ok) {
    System::File::removeTemporary(temporary);
    throw Fatal("ImageFormat_PNG::save - cannot write PNG file '%s' (%s)", path, err.message);
  }
}

template <typename T_Char>
void ImageFormat_PNG::save(std::basic_ostream<T_Char> &stream, const Image *image,
                           const t_TextEntries &entries, e_Packing packing) const
{
  int colorType = 0;
  if (image == nullptr || !isPngWritable(image, &colorType)) {
    throw Fatal(
        "ImageFormat_PNG::save - PNG plugin only supports RGB, RGBA, L8 images (while writing to a stream)");
  }
  std::vector<png_bytep> rows(image->h());
  std::vector<png_text> texts(entries.size());
  t_PngError err = {};
  t_PngSink sink = {&stream, write_data_stream<T_Char>, flush_data_stream<T_Char>};
  if (!writePng(sink, image, colorType, entries, &rows, &texts, &err, packing)) {
    throw Fatal("ImageFormat_PNG::save - cannot write PNG to stream (%s)", err.message);
  }
}

template void ImageFormat_PNG::save<char>(std::basic_ostream<char> &, const Image *, const t_TextEntries &,
                                          e_Packing) const;
template void ImageFormat_PNG::save<unsigned char>(std::basic_ostream<unsigned char> &, const Image *,
                                                   const t_TextEntries &, e_Packing) const;

} // namespace Image
} // namespace LibOrn
