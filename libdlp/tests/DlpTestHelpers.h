#pragma once
// Shared pieces of the layer-file tests: a temporary folder, a small
// printer, the fixture slices, and readers of every format written from the
// formats' layout tables, independent of the writers' code.

#include "libdlp/DlpFormats.h"
#include "libdlp/MetricsDLP.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace DlpTest {

// The message of the Fatal that `f` throws; "(no error)" when none.
inline std::string messageOf(const std::function<void()> &f)
{
  try {
    f();
  } catch (const LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  return "(no error)";
}

typedef LibOrn::Image::ImageL8 t_Image;
typedef std::shared_ptr<t_Image> t_ImagePtr;

// The base library's test folder, with file names and a sorted listing.
class TempFolder : public LibOrnTest::TempFolder
{
public:
  std::string file(const std::string &name) const { return *this / name; }
  // Entries of the folder, sorted.
  std::vector<std::string> entries() const
  {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

inline std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool fileExists(const std::string &path)
{
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The resin settings of a small printer whose pixels are 0.125 mm (exact in
// binary, so slice and printer pixels compare equal): 40 x 24 pixels on a
// 5 x 3 mm bed.  The per-user folder is the tests' HOME.
struct SmallPrinter : public MetricsDLP
{
  static constexpr float c_Pixel = 0.125f;
  explicit SmallPrinter(bool fullList = true) : MetricsDLP("en", "brivo_settings.txt", fullList)
  {
    resolution_x = 40;
    resolution_y = 24;
    bed_size_x_mm = 5.0f;
    bed_size_y_mm = 3.0f;
    bed_size_z_mm = 10.0f;
    xy_mm_per_pixel = c_Pixel;
    z_layer_height_mm = 0.05f;
  }
};

// The common 1440 x 2560 LCD, still at 0.125 mm pixels (a 180 x 320 mm bed).
struct LargePrinter : public SmallPrinter
{
  LargePrinter()
  {
    resolution_x = 1440;
    resolution_y = 2560;
    bed_size_x_mm = 1440 * c_Pixel;
    bed_size_y_mm = 2560 * c_Pixel;
  }
};

// ---- Running a job -----------------------------------------------------------

// The resin job's side of the protocol for a list of layers: header, every
// layer, the lit-pixel count, footer; not saved.  The temporary file sits
// beside `output`.
inline std::unique_ptr<DlpFormat>
finishJob(const std::string &format, const MetricsDLP &m, const std::string &output,
          const std::vector<std::shared_ptr<LibOrn::Image::ImageL8>> &layers, float slicePixel_mm = 0.125f,
          uint64_t litPixels = 0, PhotonFormat::t_Preview large = PhotonFormat::t_Preview(),
          PhotonFormat::t_Preview small = PhotonFormat::t_Preview())
{
  t_DlpFormatArgs a;
  a.metrics = &m;
  a.outputPath = output;
  a.slicePixel_mm = slicePixel_mm;
  a.totalHeight_mm = float(layers.size()) * m.z_layer_height_mm;
  a.previewLarge = large;
  a.previewSmall = small;
  std::unique_ptr<DlpFormat> w = createDlpFormat(format, a);
  w->writeHeader(int32_t(layers.size()));
  for (const auto &l : layers) {
    w->writeSlice(*l);
  }
  w->m_NumVoxels = litPixels;
  w->writeFooter();
  return w;
}

// finishJob, then save to `output`.  Returns the writer, still alive.
inline std::unique_ptr<DlpFormat> runJob(const std::string &format, const MetricsDLP &m,
                                         const std::string &output,
                                         const std::vector<std::shared_ptr<LibOrn::Image::ImageL8>> &layers,
                                         float slicePixel_mm = 0.125f, uint64_t litPixels = 0,
                                         PhotonFormat::t_Preview large = PhotonFormat::t_Preview(),
                                         PhotonFormat::t_Preview small = PhotonFormat::t_Preview())
{
  std::unique_ptr<DlpFormat> w = finishJob(format, m, output, layers, slicePixel_mm, litPixels, large, small);
  w->save(output);
  return w;
}

// ---- Fixture slices ---------------------------------------------------------

inline t_ImagePtr makeImage(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)> &f)
{
  t_ImagePtr img = std::make_shared<t_Image>(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      img->pixel(x, y)[0] = f(x, y);
    }
  }
  return img;
}

inline uint8_t px(const t_Image &img, uint32_t x, uint32_t y)
{
  return img.pixel(x, y)[0];
}

struct t_Fixture
{
  const char *name;
  t_ImagePtr slice;
};

inline std::vector<t_ImagePtr> slicesOf(const std::vector<t_Fixture> &f)
{
  std::vector<t_ImagePtr> s;
  for (const t_Fixture &x : f) {
    s.push_back(x.slice);
  }
  return s;
}

// The five fixture layers, all 15 x 11 (odd sizes: the integer halves of
// the centring show): a square, a checkerboard, one lit pixel at a corner,
// all black, and a disc with grey edges (values 1 .. 255, with 1, 100, 128,
// 200 and 254 among them).
inline std::vector<t_Fixture> fixtures()
{
  const uint32_t w = 15, h = 11;
  std::vector<t_Fixture> f;
  f.push_back({"square", makeImage(w, h, [](uint32_t x, uint32_t y) {
                 return uint8_t(x >= 3 && x < 11 && y >= 2 && y < 9 ? 255 : 0);
               })});
  f.push_back({"checkerboard",
               makeImage(w, h, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2 ? 255 : 0); })});
  f.push_back({"one_lit_pixel",
               makeImage(w, h, [](uint32_t x, uint32_t y) { return uint8_t(x == 0 && y == 0 ? 255 : 0); })});
  f.push_back({"all_black", makeImage(w, h, [](uint32_t, uint32_t) { return uint8_t(0); })});
  f.push_back({"grey_edges", makeImage(w, h, [](uint32_t x, uint32_t y) {
                 static const uint8_t c_Greys[] = {1, 100, 128, 200, 254};
                 const int dx = int(x) - 7, dy = int(y) - 5;
                 const int d2 = dx * dx + dy * dy;
                 if (d2 <= 9) {
                   return uint8_t(255);
                 }
                 if (d2 <= 25) {
                   return c_Greys[(x + 2 * y) % 5];
                 }
                 return uint8_t(0);
               })});
  return f;
}

// The slice centred on a W x H grid at (W/2 - w/2, H/2 - h/2): what a
// writer must place when slice and printer pixels are equal and the bed
// offset is zero.
inline t_Image centred(const t_Image &slice, uint32_t W, uint32_t H)
{
  t_Image out(W, H);
  const int X = int(W / 2) - int(slice.w() / 2);
  const int Y = int(H / 2) - int(slice.h() / 2);
  for (uint32_t y = 0; y < slice.h(); ++y) {
    for (uint32_t x = 0; x < slice.w(); ++x) {
      const int tx = X + int(x), ty = Y + int(y);
      if (tx >= 0 && ty >= 0 && tx < int(W) && ty < int(H)) {
        out.pixel(uint32_t(tx), uint32_t(ty))[0] = px(slice, x, y);
      }
    }
  }
  return out;
}

// Every pixel of `img` through f.
inline t_Image mapped(const t_Image &img, const std::function<uint8_t(uint8_t)> &f)
{
  t_Image out(img.w(), img.h());
  for (uint32_t y = 0; y < img.h(); ++y) {
    for (uint32_t x = 0; x < img.w(); ++x) {
      out.pixel(x, y)[0] = f(px(img, x, y));
    }
  }
  return out;
}

// 255 where the pixel is above the threshold, else 0.
inline t_Image litAbove(const t_Image &img, uint8_t threshold)
{
  return mapped(img, [threshold](uint8_t v) { return uint8_t(v > threshold ? 255 : 0); });
}

// "" when equal, else the first difference.
inline std::string compareImages(const t_Image &want, const t_Image &got)
{
  if (want.w() != got.w() || want.h() != got.h()) {
    return "size " + std::to_string(got.w()) + "x" + std::to_string(got.h()) + ", want " +
           std::to_string(want.w()) + "x" + std::to_string(want.h());
  }
  for (uint32_t y = 0; y < want.h(); ++y) {
    for (uint32_t x = 0; x < want.w(); ++x) {
      if (px(want, x, y) != px(got, x, y)) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(px(got, x, y)) + ", want " + std::to_string(px(want, x, y));
      }
    }
  }
  return "";
}

// ---- Byte access ------------------------------------------------------------

// Reads fixed-width numbers at absolute offsets; any read past the end
// throws std::out_of_range (a reader never trusts a written file).
class Bytes
{
public:
  explicit Bytes(std::string data) : m_Data(std::move(data)) {}
  size_t size() const { return m_Data.size(); }
  const std::string &data() const { return m_Data; }
  uint8_t u8(size_t at) const
  {
    need(at, 1);
    return uint8_t(m_Data[at]);
  }
  uint16_t le16(size_t at) const { return uint16_t(u8(at) | (u8(at + 1) << 8)); }
  uint32_t le32(size_t at) const { return uint32_t(le16(at)) | (uint32_t(le16(at + 2)) << 16); }
  int32_t lei32(size_t at) const { return int32_t(le32(at)); }
  float lef32(size_t at) const
  {
    const uint32_t u = le32(at);
    float f;
    memcpy(&f, &u, 4);
    return f;
  }
  uint32_t be32(size_t at) const
  {
    return (uint32_t(u8(at)) << 24) | (uint32_t(u8(at + 1)) << 16) | (uint32_t(u8(at + 2)) << 8) | u8(at + 3);
  }
  double bef64(size_t at) const
  {
    const uint64_t u = (uint64_t(be32(at)) << 32) | be32(at + 4);
    double d;
    memcpy(&d, &u, 8);
    return d;
  }
  std::string text(size_t at, size_t n) const
  {
    need(at, n);
    return m_Data.substr(at, n);
  }
  bool zeros(size_t at, size_t n) const
  {
    need(at, n);
    for (size_t i = 0; i < n; ++i) {
      if (m_Data[at + i] != 0) {
        return false;
      }
    }
    return true;
  }

private:
  void need(size_t at, size_t n) const
  {
    if (at > m_Data.size() || n > m_Data.size() - at) {
      throw std::out_of_range("read of " + std::to_string(n) + " bytes at " + std::to_string(at) + " past " +
                              std::to_string(m_Data.size()));
    }
  }
  std::string m_Data;
};

// ---- Photon family -------------------------------------------------------------

enum e_PhotonLayout
{
  e_PhotonV1, // 108-byte header
  e_PhotonV2, // 112-byte header, parameter and machine blocks (also CTB)
  e_Phz       // 216-byte header
};

struct t_LayerRecord
{
  float z, exposure, off;
  uint32_t offset, length;
};

struct t_Preview
{
  uint32_t w, h, dataOffset, length;
};

struct t_PhotonFile
{
  uint32_t magic, version, width, height, levelSets;
  int32_t numLayers;
  uint32_t tableOffset, largePreview, smallPreview;
  t_Preview large, small;
  // records[k][i]: level set k, layer i.
  std::vector<std::vector<t_LayerRecord>> records;
};

// Header fields by layout: where the resolution, the three offsets, the
// layer count and the level-set count sit.
inline t_PhotonFile readPhotonFile(const Bytes &b, e_PhotonLayout layout)
{
  t_PhotonFile f{};
  f.magic = b.le32(0);
  f.version = b.le32(4);
  if (layout == e_Phz) {
    f.width = b.le32(0x18), f.height = b.le32(0x1C);
    f.largePreview = b.le32(0x20), f.tableOffset = b.le32(0x24), f.numLayers = b.lei32(0x28);
    f.smallPreview = b.le32(0x2C), f.levelSets = b.le32(0x38);
  } else {
    f.width = b.le32(0x34), f.height = b.le32(0x38);
    f.largePreview = b.le32(0x3C), f.tableOffset = b.le32(0x40), f.numLayers = b.lei32(0x44);
    f.smallPreview = b.le32(0x48);
    f.levelSets = layout == e_PhotonV2 ? b.le32(0x5C) : 1;
  }
  auto preview = [&](uint32_t at) {
    return t_Preview{b.le32(at), b.le32(at + 4), b.le32(at + 8), b.le32(at + 12)};
  };
  f.large = preview(f.largePreview);
  f.small = preview(f.smallPreview);
  if (f.numLayers < 0 || f.levelSets < 1 || f.levelSets > 4) {
    throw std::runtime_error("bad layer or level-set count");
  }
  f.records.resize(f.levelSets);
  for (uint32_t k = 0; k < f.levelSets; ++k) {
    for (int32_t i = 0; i < f.numLayers; ++i) {
      const size_t at = f.tableOffset + (size_t(k) * size_t(f.numLayers) + size_t(i)) * 36;
      if (!b.zeros(at + 20, 16)) {
        throw std::runtime_error("layer record padding is not zero");
      }
      f.records[k].push_back(
          {b.lef32(at), b.lef32(at + 4), b.lef32(at + 8), b.le32(at + 12), b.le32(at + 16)});
    }
  }
  return f;
}

// 1-bit runs (bit 7 lit, bits 0..6 length 1..125) from the last pixel
// index down: lit pixels come back as 255.
inline t_Image decodeRLE1(const std::string &data, uint32_t W, uint32_t H)
{
  t_Image img(W, H);
  uint8_t *p = static_cast<uint8_t *>(img.raw());
  int64_t i = int64_t(W) * H - 1;
  for (unsigned char c : data) {
    const int n = c & 0x7F;
    if (n < 1 || n > 125 || i + 1 < n) {
      throw std::runtime_error("bad 1-bit run of " + std::to_string(n));
    }
    for (int k = 0; k < n; ++k) {
      p[i--] = (c & 0x80) ? 255 : 0;
    }
  }
  if (i != -1) {
    throw std::runtime_error("1-bit runs cover " + std::to_string(int64_t(W) * H - 1 - i) + " pixels");
  }
  return img;
}

// 7-bit grey runs of CTB: a byte without bit 7 is one pixel; with it, the
// length follows in 1 to 4 bytes told by the leading bits 0, 10, 110, 1110.
inline t_Image decodeRLE7(const std::string &data, uint32_t W, uint32_t H)
{
  t_Image img(W, H);
  uint8_t *p = static_cast<uint8_t *>(img.raw());
  int64_t i = int64_t(W) * H - 1;
  size_t at = 0;
  auto next = [&]() -> uint32_t {
    if (at >= data.size()) {
      throw std::runtime_error("grey run cut short");
    }
    return uint8_t(data[at++]);
  };
  while (at < data.size()) {
    const uint32_t v = next();
    uint32_t n = 1;
    if (v & 0x80) {
      const uint32_t l = next();
      if ((l & 0x80) == 0) {
        n = l;
      } else if ((l & 0xC0) == 0x80) {
        n = ((l & 0x3F) << 8) | next();
      } else if ((l & 0xE0) == 0xC0) {
        n = ((l & 0x1F) << 16) | (next() << 8);
        n |= next();
      } else if ((l & 0xF0) == 0xE0) {
        n = ((l & 0x0F) << 24) | (next() << 16);
        n |= next() << 8;
        n |= next();
      } else {
        throw std::runtime_error("bad grey run length tag");
      }
    }
    if (n < 1 || int64_t(n) > i + 1) {
      throw std::runtime_error("grey run of " + std::to_string(n) + " overruns the image");
    }
    for (uint32_t k = 0; k < n; ++k) {
      p[i--] = uint8_t(v & 0x7F);
    }
  }
  if (i != -1) {
    throw std::runtime_error("grey runs do not cover the image");
  }
  return img;
}

// PHZ runs: value | 0x80, then the length 1..125.  Also checks that no run
// crosses the end or the middle of a row.
inline t_Image decodeRLE7a(const std::string &data, uint32_t W, uint32_t H)
{
  t_Image img(W, H);
  uint8_t *p = static_cast<uint8_t *>(img.raw());
  int64_t i = int64_t(W) * H - 1;
  if (data.size() % 2 != 0) {
    throw std::runtime_error("odd PHZ layer length");
  }
  for (size_t at = 0; at < data.size(); at += 2) {
    const uint8_t v = uint8_t(data[at]);
    const int n = uint8_t(data[at + 1]);
    if ((v & 0x80) == 0 || n < 1 || n > 125 || int64_t(n) > i + 1) {
      throw std::runtime_error("bad PHZ run");
    }
    const int64_t first = i, last = i - n + 1;
    const int64_t y = first / W;
    const int64_t x0 = first % W, x1 = last % W;
    const int64_t mid = int64_t(W) - int64_t(W / 2); // first x of the right part
    if (last / W != y || (x0 >= mid && x1 < mid)) {
      throw std::runtime_error("PHZ run crosses a row end or middle");
    }
    for (int k = 0; k < n; ++k) {
      p[i--] = uint8_t(v & 0x7F);
    }
  }
  if (i != -1) {
    throw std::runtime_error("PHZ runs do not cover the image");
  }
  return img;
}

// Preview words back to 5-bit colours: each run gives (word, pixel count).
inline std::vector<std::pair<uint16_t, uint32_t>> decodePreview(const Bytes &b, const t_Preview &p)
{
  std::vector<std::pair<uint16_t, uint32_t>> runs;
  for (uint32_t at = 0; at < p.length; at += 2) {
    const uint16_t word = b.le16(p.dataOffset + at);
    if (word & 0x20) {
      at += 2;
      const uint16_t rep = b.le16(p.dataOffset + at);
      if ((rep & 0xF000) != 0x3000) {
        throw std::runtime_error("bad preview repeat word");
      }
      runs.push_back({uint16_t(word & ~0x20), uint32_t(rep & 0xFFF) + 1});
    } else {
      runs.push_back({word, 1});
    }
  }
  return runs;
}

// ---- WOW ----------------------------------------------------------------------

struct t_WowFile
{
  std::vector<std::string> header; // the lines before the first layer
  struct Layer
  {
    std::vector<std::string> before; // ";L:n" and the moves
    std::string bitmap;
    std::vector<std::string> after; // "M106 S255;", "G4 S15;"
  };
  std::vector<Layer> layers;
  std::vector<std::string> footer;
};

// Splits a WOW file: text lines, and after each "{{" line exactly
// W x ceil(H / 8) raw bytes, then "\n}}\n".
inline t_WowFile readWow(const std::string &s, uint32_t W, uint32_t H)
{
  t_WowFile f;
  size_t at = 0;
  auto line = [&]() {
    const size_t e = s.find('\n', at);
    if (e == std::string::npos) {
      throw std::runtime_error("WOW line without line feed");
    }
    std::string l = s.substr(at, e - at);
    at = e + 1;
    return l;
  };
  const size_t bitmapBytes = size_t(W) * ((H + 7) / 8);
  std::vector<std::string> pending;
  while (at < s.size()) {
    std::string l = line();
    if (l != "{{") {
      pending.push_back(l);
      continue;
    }
    t_WowFile::Layer layer;
    if (f.layers.empty()) {
      // The header ends where the first layer's ";L:" line starts.
      size_t k = 0;
      while (k < pending.size() && pending[k].rfind(";L:", 0) != 0) {
        ++k;
      }
      f.header.assign(pending.begin(), pending.begin() + long(k));
      pending.erase(pending.begin(), pending.begin() + long(k));
    } else {
      f.layers.back().after.assign(pending.begin(), pending.begin() + 2);
      pending.erase(pending.begin(), pending.begin() + 2);
    }
    layer.before = pending;
    pending.clear();
    if (s.size() - at < bitmapBytes + 4 || s.compare(at + bitmapBytes, 4, "\n}}\n") != 0) {
      throw std::runtime_error("WOW bitmap not followed by \\n}}");
    }
    layer.bitmap = s.substr(at, bitmapBytes);
    at += bitmapBytes + 4;
    f.layers.push_back(layer);
  }
  if (!f.layers.empty()) {
    f.layers.back().after.assign(pending.begin(), pending.begin() + 2);
    pending.erase(pending.begin(), pending.begin() + 2);
  }
  f.footer = pending;
  return f;
}

// Column-major mask back to a W x H image (lit 255).
inline t_Image decodeWowBitmap(const std::string &bitmap, uint32_t W, uint32_t H)
{
  t_Image img(W, H);
  const size_t per = (H + 7) / 8;
  for (uint32_t x = 0; x < W; ++x) {
    for (uint32_t y = 0; y < H; ++y) {
      if (uint8_t(bitmap[x * per + y / 8]) & (1u << (y % 8))) {
        img.pixel(x, y)[0] = 255;
      }
    }
  }
  return img;
}

// ---- B9J ----------------------------------------------------------------------

// Bits from the least significant bit of each byte; values most significant
// bit first.
class BitReader
{
public:
  BitReader(const std::string &bytes, uint64_t bitCount) : m_Bytes(bytes), m_Count(bitCount) {}
  bool bit()
  {
    if (m_Pos >= m_Count) {
      throw std::runtime_error("bit stream ends early");
    }
    const bool b = (uint8_t(m_Bytes[m_Pos / 8]) >> (m_Pos % 8)) & 1u;
    ++m_Pos;
    return b;
  }
  uint32_t value(int n)
  {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      v = (v << 1) | (bit() ? 1u : 0u);
    }
    return v;
  }
  bool done() const { return m_Pos == m_Count; }

private:
  const std::string &m_Bytes;
  uint64_t m_Count;
  uint64_t m_Pos = 0;
};

// A UTF-16BE string of the B9J header at `at`; moves `at` past it.
inline std::string b9jString(const Bytes &b, size_t &at)
{
  const uint32_t n = b.be32(at);
  if (n % 2 != 0) {
    throw std::runtime_error("odd B9J string length");
  }
  std::string s;
  for (uint32_t i = 0; i < n; i += 2) {
    if (b.u8(at + 4 + i) != 0) {
      throw std::runtime_error("non-ASCII B9J string");
    }
    s += char(b.u8(at + 4 + i + 1));
  }
  at += 4 + n;
  return s;
}

struct t_B9jLayer
{
  uint32_t lit, w, h, bits;
  t_ImagePtr image;
};

// One layer record at `at` (moves `at` past it), its bit stream decoded.
inline t_B9jLayer readB9jLayer(const Bytes &b, size_t &at)
{
  t_B9jLayer l{b.be32(at), b.be32(at + 12), b.be32(at + 16), b.be32(at + 20), nullptr};
  if (b.be32(at + 4) != 0 || b.be32(at + 8) != 0) {
    throw std::runtime_error("B9J record reserved words are not zero");
  }
  const size_t nbytes = (size_t(l.bits) + 7) / 8;
  const std::string stream = b.text(at + 24, nbytes);
  at += 24 + nbytes;
  BitReader r(stream, l.bits);
  const uint32_t w = r.value(16), h = r.value(16);
  if (w != (l.w & 0xFFFF) || h != (l.h & 0xFFFF)) {
    throw std::runtime_error("B9J stream size differs from the record");
  }
  l.image = std::make_shared<t_Image>(l.w, l.h);
  uint8_t *p = static_cast<uint8_t *>(l.image->raw());
  bool state = r.bit();
  const size_t n = size_t(l.w) * l.h;
  size_t i = 0;
  while (i < n) {
    const int k = int(r.value(5));
    const uint32_t j = r.value(k + 1);
    if (j == 0 || j > n - i ||
        (k == 0 ? j != 1 : ((uint64_t(1) << k) < j || (uint64_t(1) << (k - 1)) >= j))) {
      throw std::runtime_error("bad B9J run " + std::to_string(j) + " of width " + std::to_string(k));
    }
    for (uint32_t c = 0; c < j; ++c, ++i) {
      p[i] = state ? 255 : 0;
    }
    state = !state;
  }
  if (!r.done()) {
    throw std::runtime_error("B9J stream has bits left");
  }
  return l;
}

} // namespace DlpTest
