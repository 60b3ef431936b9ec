#pragma once
// ".wow" files of the SparkMaker SLA printers: G-code-like text lines in
// which every layer carries its exposure mask as raw bytes, one bit per
// printer pixel, column by column (bit k of byte g of column x is row
// 8g + k).  The printer's rows are the columns of the layer images, so the
// ";W:" line holds the Y resolution and ";H:" the X resolution.

#include "libdlp/DlpFormat.h"

#include "libdlp/ByteBuffer.h"

class WowFormat : public DlpFormat
{
public:
  // `slicePixel_mm`: size of a pixel of the slices the job hands over
  // (positive, Fatal otherwise).  The temporary file is opened by
  // createTmpFile (createDlpFormat does it).
  WowFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm);

  void createTmpFile(const std::string &path) override;
  std::string name() const override { return "WOW! format"; }
  std::string extension() const override { return "wow"; }
  std::string description() const override { return "SparkMaker SLA printers"; }
  // Resets the layer counter and writes the header lines; the layer count
  // is not stored.
  void writeHeader(int32_t numLayers) override;
  // The mask of the slice brought to the printer grid as the Photon family
  // does (scale, centre, bed offset): every non-zero pixel is lit.
  t_EncodedSlice encodeSlice(const t_Slice &slice) const override;
  // The layer's lines around its mask.
  void writeEncoded(const t_EncodedSlice &layer) override;
  void writeFooter() override;

  // The mask of a printer image of W x H pixels: W x ceil(H / 8) bytes,
  // column-major, bit k of byte g of column x lit when pixel (x, 8g + k)
  // is non-zero; the padding bits of the last byte of a column are 0.
  static Dlp::t_Bytes encodeBitmap(const t_Slice &printerImage);
  // A number as C's "%f" writes it in the "C" locale: fixed, six decimals.
  static std::string fixed6(double v);

  float m_SlicePixelSize; // mm per pixel of the job's slices
};
