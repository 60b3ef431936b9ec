#pragma once
// ".ctb" files of the CBD-Tech (CHITUBOX) family: the version-2 Photon
// layout with the magic 0x12FD0086, one level set, the machine flag word
// 0xF, and layers stored as runs of 7-bit grey values with run lengths of
// 1 to 4 bytes, so anti-aliased edges keep their grey in one image.

#include "libdlp/PhotonFormatv2.h"

class CTBFormat : public PhotonFormatv2
{
public:
  static const uint32_t c_MagicCTB = 0x12FD0086;
  static const uint32_t c_MaxRun7 = 0xFFFFFFF; // longest run of one grey value

  // As PhotonFormatv2; the anti-aliasing level is not used.
  CTBFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
            float totalHeight_mm, t_Preview large, t_Preview small);

  std::string name() const override { return "CHITUBOX format"; }
  std::string extension() const override { return "ctb"; }
  std::string description() const override { return "CBD-Tech LDC/DLP resin printers"; }

  // Grey value of a pixel: p / 2 with anti-aliasing, else 0x7F for any
  // non-zero pixel and 0 for black.
  static uint8_t greyValue(uint8_t pixel, bool antialiasing)
  {
    return antialiasing ? uint8_t(pixel >> 1) : (pixel != 0 ? 0x7F : 0);
  }
  // Runs of one grey value (up to c_MaxRun7 pixels) from the last pixel
  // index down to 0, each written by encodePixelRLE7.
  static Dlp::t_Bytes encodeLayerRLE7(const t_Slice &image, bool antialiasing);
  // The same with `use_antialiasing` of the settings.
  Dlp::t_Bytes encodeLayerRLE7(const t_Slice &image) const;

protected:
  // For PHZ: the CTB magic and one level set, with other flags.
  CTBFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
            float totalHeight_mm, t_Preview large, t_Preview small, uint32_t formatFlags);

  Dlp::t_Bytes encodeLayer(const t_Slice &printerImage) const override;
};

namespace Dlp {

// One run of `length` pixels (1..0xFFFFFFF) of the 7-bit grey `value`: a
// lone pixel is the value byte; longer runs are value | 0x80, then the
// length in 1 (< 0x80), 2 (< 0x4000, tag 10), 3 (< 0x200000, tag 110) or
// 4 bytes (tag 1110), most significant first.
void encodePixelRLE7(t_Bytes &out, uint8_t value, uint32_t length);

} // namespace Dlp
