#pragma once
// ".cbddlp" files, version 2: the version-1 layout with a 112-byte header
// that adds the total height, print time, UV light power and level-set
// count, a block of print parameters (lift and retract motion, light-off
// delays, resin volume, weight and cost) at 0x70 and a machine block at
// 0xAC naming "Elegoo Mars".  With anti-aliasing each layer is stored as
// 2 to 4 binary level sets cut from the grey slice at falling thresholds,
// one sub-table of layer records per level set.
//
// The base of the CTB and PHZ writers, which keep its footer.

#include "libdlp/PhotonFormat.h"

class PhotonFormatv2 : public PhotonFormat
{
public:
  static const uint32_t c_MaxLevelSets = 4;

  // As PhotonFormat, plus the print's total height in mm.  The level-set
  // count is 1 without anti-aliasing, else the `antialising_level`
  // position + 2; a position outside "2", "4", "8" raises Fatal (and
  // leaves no temporary file).
  PhotonFormatv2(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                 float totalHeight_mm, t_Preview large, t_Preview small);

  std::string name() const override { return "Photon Format (v2)"; }
  std::string extension() const override { return "cbddlp"; }
  std::string description() const override
  {
    return "Anycubic Photon 3D-Printer and compatibles v.2 (e.g., Elegoo Mars)";
  }
  void writeHeader(int32_t numLayers) override;
  // One data block per level set (one without anti-aliasing).
  t_EncodedSlice encodeSlice(const t_Slice &slice) const override;
  void writeEncoded(const t_EncodedSlice &layer) override;
  // Patches the resin volume (lit pixels x s^2 x layer height x 0.001 ml),
  // weight (x 1.11 g) and cost (x 0.05), then closes the file.
  void writeFooter() override;

  // Threshold of level set k of n: trunc((n - 1 - k) x (255 / n) + 1), low
  // 8 bits (192, 128, 64, 1 for n = 4).
  static uint8_t levelSetThreshold(uint32_t k, uint32_t n);
  // Seconds: (layers - bottom) x trunc(exposure + off) + bottom x
  // trunc(bottom exposure + off), clamped to the 32-bit range.
  static int32_t printTime(const MetricsDLP &metrics, int32_t numLayers);
  // trunc(percent / 100 x 255) for a duty cycle of 0..100 %.
  static uint16_t lightPower(float percent);

  int32_t m_NumLayers;        // stored by writeHeader
  float m_TotalHeight;        // mm
  uint32_t m_LevelSetCount;   // 1 .. c_MaxLevelSets
  uint32_t m_FormatFlags;     // machine block flag word: 0, CTB 0xF, PHZ 0x1C
  std::streampos m_VolumePos; // resin volume field, patched by writeFooter

protected:
  // The machine name the family writes, "Elegoo Mars", without terminator.
  static Dlp::t_Bytes machineName();

  // Lift and retract motion, then the resin volume, weight and cost as
  // zeros, whose file position (`bufferOffset` is where `b` starts in the
  // file) goes to m_VolumePos for writeFooter.
  void putMotionAndResin(Dlp::t_Bytes &b, uint32_t bufferOffset);

  // For CTB and PHZ: a fixed level-set count, whatever the anti-aliasing.
  PhotonFormatv2(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                 float totalHeight_mm, t_Preview large, t_Preview small, uint32_t levelSets);
};
