/*
 * Turns a layer into runs of equal 7-bit grey values for the file layout inherited from
 * PhotonFormatv2. The constructors set the magic and the flag word. The encodeLayer override takes
 * the anti-aliasing choice from the settings, and the static encodeLayerRLE7 gathers the runs and
 * hands each to encodePixelRLE7, which picks the shortest length code.
 */
#include "libdlp/CTBFormat.h"

#include "libdlp/MetricsDLP.h"

CTBFormat::CTBFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                     float totalHeight_mm, t_Preview large, t_Preview small)
    : CTBFormat(metrics, outputPath, slicePixel_mm, totalHeight_mm, large, small, 0xF)
{
}

CTBFormat::CTBFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                     float totalHeight_mm, t_Preview large, t_Preview small, uint32_t formatFlags)
    : PhotonFormatv2(metrics, outputPath, slicePixel_mm, totalHeight_mm, large, small, 1)
{
  m_Magic = c_MagicCTB;
  m_FormatFlags = formatFlags;
}

Dlp::t_Bytes CTBFormat::encodeLayerRLE7(const t_Slice &image, bool antialiasing)
{
  Dlp::t_Bytes out;
  const size_t n = size_t(image.w()) * image.h();
  if (n == 0) {
    return out;
  }
  const uint8_t *px = static_cast<const uint8_t *>(image.raw());
  uint8_t value = greyValue(px[n - 1], antialiasing);
  uint32_t run = 1;
  // The last pixel already opened the first run, so this visits n - 2 down to 0; a single pixel
  // skips the loop.
  for (size_t i = n - 1; i-- > 0;) {
    const uint8_t v = greyValue(px[i], antialiasing);
    // A run at the limit is closed and the same value opens another, as the 4-byte length has room
    // for 28 bits.
    if (v == value && run < c_MaxRun7) {
      ++run;
      continue;
    }
    Dlp::encodePixelRLE7(out, value, run);
    value = v;
    run = 1;
  }
  Dlp::encodePixelRLE7(out, value, run);
  return out;
}

Dlp::t_Bytes CTBFormat::encodeLayerRLE7(const t_Slice &image) const
{
  return encodeLayerRLE7(image, encodingSettings().antialiasing);
}

Dlp::t_Bytes CTBFormat::encodeLayer(const t_Slice &printerImage) const
{
  return encodeLayerRLE7(printerImage);
}

namespace Dlp {

void encodePixelRLE7(t_Bytes &out, uint8_t value, uint32_t length)
{
  if (length <= 1) {
    out.push_back(value);
    return;
  }
  // Bit 7 says that a length follows, so value must stay within 0x7F. A run of 300 (0x12C) pixels
  // of 0x7F becomes FF 81 2C.
  out.push_back(uint8_t(value | 0x80));
  if (length <= 0x7F) {
    out.push_back(uint8_t(length));
  } else if (length <= 0x3FFF) {
    out.push_back(uint8_t(0x80 | (length >> 8)));
    out.push_back(uint8_t(length));
  } else if (length <= 0x1FFFFF) {
    out.push_back(uint8_t(0xC0 | (length >> 16)));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
  } else {
    out.push_back(uint8_t(0xE0 | (length >> 24)));
    out.push_back(uint8_t(length >> 16));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
  }
}

} // namespace Dlp
