#include "LibOrn/Image/ImageFormat_PNG.h"

#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ios>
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

// Header of a file as libpng reads it; pixels go to `pixels`.
struct t_PngRead
{
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  int channels;
};

// Reads everything up to the image data, checks it (the same order as the
// messages of load), then the whole image.  Returns 0 on success, 1 when
// libpng failed (message in err), or a negative code for a refused header.
int readPng(FILE *f, t_PngRead *info, std::vector<unsigned char> *pixels, std::vector<png_bytep> *rows,
            ImageFormat_PNG::t_TextEntries *entries, t_PngError *err)
{
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, err, pngError, pngWarning);
  if (png == nullptr) {
    snprintf(err->message, sizeof(err->message), "cannot create the libpng read structure");
    return 1;
  }
  png_infop pinfo = png_create_info_struct(png);
  png_infop endinfo = png_create_info_struct(png);
  if (pinfo == nullptr || endinfo == nullptr) {
    png_destroy_read_struct(&png, &pinfo, &endinfo);
    snprintf(err->message, sizeof(err->message), "cannot create the libpng info structures");
    return 1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &pinfo, &endinfo);
    return 1;
  }
  png_init_io(png, f);
  png_read_info(png, pinfo);
  info->width = png_get_image_width(png, pinfo);
  info->height = png_get_image_height(png, pinfo);
  info->bitDepth = png_get_bit_depth(png, pinfo);
  info->colorType = png_get_color_type(png, pinfo);
  info->channels = png_get_channels(png, pinfo);
  int refused = 0;
  if (info->width == 0 || info->height == 0) {
    refused = -1;
  } else if (info->bitDepth != 8) {
    refused = -2;
  } else if (info->colorType == PNG_COLOR_TYPE_PALETTE) {
    refused = -3;
  }
  if (refused == 0) {
    png_textp text = nullptr;
    int numText = 0;
    png_get_text(png, pinfo, &text, &numText);
    for (int i = 0; i < numText; ++i) {
      // emplace keeps a value already in the map.
      entries->emplace(text[i].key, text[i].text != nullptr ? text[i].text : "");
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, pinfo);
    size_t rowBytes = png_get_rowbytes(png, pinfo);
    try {
      pixels->resize(rowBytes * info->height);
      rows->resize(info->height);
    } catch (...) {
      png_destroy_read_struct(&png, &pinfo, &endinfo);
      throw;
    }
    for (png_uint_32 y = 0; y < info->height; ++y) {
      (*rows)[y] = pixels->data() + rowBytes * y;
    }
    png_read_image(png, rows->data());
  }
  png_destroy_read_struct(&png, &pinfo, &endinfo);
  return refused;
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
bool writePng(const t_PngSink &sink, const Image *image, int colorType, const ImageFormat_PNG::t_TextEntries &entries,
              std::vector<png_bytep> *rows, std::vector<png_text> *texts, t_PngError *err)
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
  png_set_IHDR(png, pinfo, image->w(), image->h(), 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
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
  FILE *f = nullptr;
  System::File::__fopen_s(&f, path, "rb");
  if (f == nullptr) {
    throw Fatal("ImageFormat_PNG::load - cannot open %s", path);
  }
  t_PngRead info = {};
  t_PngError err = {};
  std::vector<unsigned char> pixels;
  std::vector<png_bytep> rows;
  t_TextEntries found;
  int status = 0;
  try {
    status = readPng(f, &info, &pixels, &rows, &found, &err);
  } catch (...) {
    fclose(f);
    throw;
  }
  fclose(f);
  if (status == 1) {
    throw Fatal("ImageFormat_PNG::load - damaged PNG file '%s' (%s)", path, err.message);
  }
  if (status == -1) {
    throw Fatal("ImageFormat_PNG::load - corrupted PNG file (%s)", path);
  }
  if (status == -2) {
    throw Fatal("ImageFormat_PNG::load - unsupported bit depth (%d bit in %s)", info.bitDepth, path);
  }
  if (status == -3) {
    throw Fatal("ImageFormat_PNG::load - palette not supported (%s)", path);
  }
  Image *img = nullptr;
  switch (info.channels) {
  case 3:
    img = new ImageRGB(info.width, info.height);
    break;
  case 4:
    img = new ImageRGBA(info.width, info.height);
    break;
  case 1:
    img = new ImageL8(info.width, info.height);
    break;
  default:
    throw Fatal("ImageFormat_PNG::load - unsupported number of components (%d components in %s)", info.channels,
                path);
  }
  memcpy(img->raw(), pixels.data(), size_t(info.width) * info.height * size_t(info.channels));
  for (const auto &kv : found) {
    entries.emplace(kv.first, kv.second);
  }
  return img;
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
    throw Fatal("ImageFormat_PNG::save - PNG plugin only supports RGB, RGBA, L8 images (while saving '%s')", path);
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
  if (ok && std::rename(temporary.c_str(), path) != 0) {
    snprintf(err.message, sizeof(err.message), "cannot rename '%s' into place: %s", temporary.c_str(),
             strerror(errno));
    ok = false;
  }
  if (!ok) {
    unlink(temporary.c_str());
    throw Fatal("ImageFormat_PNG::save - cannot write PNG file '%s' (%s)", path, err.message);
  }
}

template <typename T_Char>
void ImageFormat_PNG::save(std::basic_ostream<T_Char> &stream, const Image *image, const t_TextEntries &entries) const
{
  int colorType = 0;
  if (image == nullptr || !isPngWritable(image, &colorType)) {
    throw Fatal("ImageFormat_PNG::save - PNG plugin only supports RGB, RGBA, L8 images (while writing to a stream)");
  }
  std::vector<png_bytep> rows(image->h());
  std::vector<png_text> texts(entries.size());
  t_PngError err = {};
  t_PngSink sink = {&stream, write_data_stream<T_Char>, flush_data_stream<T_Char>};
  if (!writePng(sink, image, colorType, entries, &rows, &texts, &err)) {
    throw Fatal("ImageFormat_PNG::save - cannot write PNG to stream (%s)", err.message);
  }
}

template void ImageFormat_PNG::save<char>(std::basic_ostream<char> &, const Image *, const t_TextEntries &) const;
template void ImageFormat_PNG::save<unsigned char>(std::basic_ostream<unsigned char> &, const Image *,
                                                   const t_TextEntries &) const;

} // namespace Image
} // namespace LibOrn
