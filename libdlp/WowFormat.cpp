#include "libdlp/WowFormat.h"

#include "libdlp/MetricsDLP.h"
#include "libdlp/SliceRescale.h"

#include <charconv>
#include <cmath>
#include <memory>

WowFormat::WowFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm)
    : DlpFormat(metrics, outputPath), m_SlicePixelSize(slicePixel_mm)
{
  Dlp::checkSlicePixel(slicePixel_mm, name());
}

void WowFormat::createTmpFile(const std::string &path)
{
  openTmpFile(path);
}

void WowFormat::writeHeader(int32_t)
{
  const MetricsDLP &m = metrics();
  m_CurrentLayer = 1;
  std::string h = "G21;\nG91;\nM17;\nM106 S0;\nG28 Z0;\n";
  h += ";W:" + fixed6(m.resolution_y) + ";\n";
  h += ";H:" + fixed6(m.resolution_x) + ";\n";
  h += ";Time:0\n";
  h += ";X:" + fixed6(m.bed_size_x_mm) + "\n";
  h += ";Y:" + fixed6(m.bed_size_y_mm) + "\n";
  h += ";Machine:\n;BE:15\n;NE:6\n";
  writeString(m_File, h);
}

WowFormat::t_EncodedSlice WowFormat::encodeSlice(const t_Slice &slice) const
{
  return t_EncodedSlice(1, encodeBitmap(*onPrinterGrid(slice, m_SlicePixelSize)));
}

void WowFormat::writeEncoded(const t_EncodedSlice &layer)
{
  const MetricsDLP &m = metrics();
  // Z feed in mm per minute; a speed beyond any int is clamped.
  const double feedValue = std::trunc(double(m.z_speed_mm_per_sec) * 60.0);
  const long long feed = std::isfinite(feedValue) && std::fabs(feedValue) < 1e15 ? (long long)feedValue : 0;
  // Up by the lift height, then down by the lift less one layer: written as
  // the signed relative move, so a lift below the layer height stays one
  // valid number.
  const float lift = m.wow_lift_height_mm;
  const float down = m.z_layer_height_mm - lift;
  std::string t = ";L:" + std::to_string(m_CurrentLayer) + "\n";
  t += "M106 S0;\n";
  t += "G1 Z" + fixed6(lift) + " F" + std::to_string(feed) + ";\n";
  t += "G1 Z" + fixed6(down) + " F" + std::to_string(feed) + ";\n";
  t += "{{\n";
  writeString(m_File, t);
  for (const std::vector<uint8_t> &bitmap : layer) {
    writeBytes(bitmap.data(), bitmap.size());
  }
  writeString(m_File, "\n}}\nM106 S255;\nG4 S15;\n");
  ++m_CurrentLayer;
}

void WowFormat::writeFooter()
{
  writeString(m_File, "M106 S0;\nG1 Z20.0;\nG4 S300;\nM18;\n");
  closeTmpFile();
}

Dlp::t_Bytes WowFormat::encodeBitmap(const t_Slice &image)
{
  const uint32_t W = image.w();
  const uint32_t H = image.h();
  const size_t perColumn = (size_t(H) + 7) / 8;
  Dlp::t_Bytes out(size_t(W) * perColumn, 0);
  const uint8_t *px = static_cast<const uint8_t *>(image.raw());
  // Row by row through the image (its storage order), setting one bit per
  // lit pixel in the column-major mask.
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t *row = px + size_t(y) * W;
    const size_t byte = y / 8;
    const uint8_t bit = uint8_t(1u << (y % 8));
    for (uint32_t x = 0; x < W; ++x) {
      if (row[x] != 0) {
        out[size_t(x) * perColumn + byte] |= bit;
      }
    }
  }
  return out;
}

std::string WowFormat::fixed6(double v)
{
  char buffer[400];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0.000000");
}
