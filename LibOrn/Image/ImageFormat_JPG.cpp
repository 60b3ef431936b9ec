#include "LibOrn/Image/ImageFormat_JPG.h"

#include "LibOrn/Image/ImageFileBounds.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Image {

void linkImageFormat_jpg() {}

int ImageFormat_JPG::s_JPEGQuality = 90;

namespace {

ImageFormat_JPG s_JPG_unit;

// libjpeg reports errors through this record: the handler keeps the message
// and jumps back to the setjmp of the function that started the work.  The
// functions holding a setjmp keep only trivially destructible locals, so the
// jump skips no destructor; buffers live in the caller's frame.
struct t_JpegError
{
  jpeg_error_mgr mgr;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
  t_JpegError *err = reinterpret_cast<t_JpegError *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->back, 1);
}

// Warnings (level -1) are corrupt data, which libjpeg would paper over with
// grey blocks: a broken file is refused instead.  Trace messages are dropped.
void jpegMessage(j_common_ptr cinfo, int level)
{
  if (level < 0) {
    jpegErrorExit(cinfo);
  }
}

struct t_Decoded
{
  unsigned width = 0, height = 0, components = 0;
  std::vector<unsigned char> pixels;
};

// Decodes `bytes` into `out`; false with err.message set on a libjpeg error,
// or with `components` set to the unsupported count.  The pixel buffer grows
// row by row, so a small damaged file declaring a huge picture fails before
// memory is spent on it.
bool decodeJpeg(const std::vector<unsigned char> &bytes, t_Decoded &out, t_JpegError &err)
{
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegMessage;
  err.message[0] = '\0';
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.components = unsigned(cinfo.output_components);
  if ((out.components != 1 && out.components != 3) || uint64_t(out.width) * out.height > c_MaxDecodedPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const size_t stride = size_t(out.width) * out.components;
  while (cinfo.output_scanline < cinfo.output_height) {
    const size_t row = cinfo.output_scanline;
    out.pixels.resize((row + 1) * stride);
    JSAMPROW line = &out.pixels[row * stride];
    jpeg_read_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct t_Encoded
{
  unsigned char *bytes = nullptr; // malloc'ed by libjpeg
  unsigned long size = 0;
  ~t_Encoded() { free(bytes); }
};

// Encodes the image (rows of `components` bytes per pixel after dropping
// `skip` trailing bytes of each pixel) into `out`; false with err.message set.
bool encodeJpeg(const Image &image, unsigned skip, t_Encoded &out, std::vector<unsigned char> &line,
                t_JpegError &err)
{
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.message[0] = '\0';
  if (setjmp(err.back)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  const unsigned stored = image.numComp(), components = stored - skip;
  cinfo.image_width = image.w();
  cinfo.image_height = image.h();
  cinfo.input_components = int(components);
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, ImageFormat_JPG::s_JPEGQuality, TRUE);
  jpeg_default_colorspace(&cinfo);
  jpeg_mem_dest(&cinfo, &out.bytes, &out.size);
  cinfo.optimize_coding = TRUE;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.write_JFIF_header = FALSE;
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  const unsigned char *raw = static_cast<const unsigned char *>(image.raw());
  while (cinfo.next_scanline < cinfo.image_height) {
    const unsigned char *row = raw + size_t(cinfo.next_scanline) * image.w() * stored;
    for (size_t x = 0; x < image.w(); ++x) {
      memcpy(&line[x * components], row + x * stored, components);
    }
    JSAMPROW l = line.data();
    jpeg_write_scanlines(&cinfo, &l, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

} // namespace

Image *ImageFormat_JPG::load(const char *path) const
{
  std::vector<unsigned char> bytes;
  {
    FILE *f = System::File::openInputStream(path);
    if (f == nullptr) {
      throw Fatal("ImageFormat_JPG::load - cannot open %s", path);
    }
    bytes.resize(size_t(fileBytes(f)));
    const bool ok = bytes.empty() || fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    if (!ok || bytes.empty()) {
      throw Fatal("ImageFormat_JPG::load - cannot read %s", path);
    }
  }
  t_Decoded d;
  std::unique_ptr<t_JpegError> err(new t_JpegError());
  if (!decodeJpeg(bytes, d, *err)) {
    if (err->message[0] != '\0') {
      throw Fatal("ImageFormat_JPG::load - damaged file %s: %s", path, err->message);
    }
    if (d.components != 1 && d.components != 3) {
      throw Fatal("ImageFormat_JPG::load - unsupported number of components (%d, %s)", int(d.components),
                  path);
    }
    throw Fatal("ImageFormat_JPG::load - %s declares %u x %u pixels, more than a picture may hold", path,
                d.width, d.height);
  }
  Image *image = d.components == 3 ? static_cast<Image *>(new ImageRGB(d.width, d.height))
                                   : static_cast<Image *>(new ImageL8(d.width, d.height));
  memcpy(image->raw(), d.pixels.data(), d.pixels.size());
  return image;
}

void ImageFormat_JPG::save(const char *path, const Image *image) const
{
  unsigned skip = 0;
  if (dynamic_cast<const ImageRGBA *>(image) != nullptr) {
    skip = 1; // libjpeg takes no alpha
  } else if (dynamic_cast<const ImageRGB *>(image) == nullptr &&
             dynamic_cast<const ImageL8 *>(image) == nullptr) {
    throw Fatal("ImageFormat_JPG::save - cannot save this kind of image as JPEG in file %s", path);
  }
  t_Encoded out;
  std::vector<unsigned char> line(size_t(image->w()) * image->numComp() + 1);
  std::unique_ptr<t_JpegError> err(new t_JpegError());
  if (!encodeJpeg(*image, skip, out, line, *err)) {
    throw Fatal("ImageFormat_JPG::save - cannot write %s: %s", path, err->message);
  }
  if (!System::File::replaceFileContent(path,
                                        std::string(reinterpret_cast<const char *>(out.bytes), out.size))) {
    throw Fatal("ImageFormat_JPG::save - cannot open %s (%s)", path, strerror(errno));
  }
}

} // namespace Image
} // namespace LibOrn
