#pragma once
// ".b9j" job files of the B9Creations printers: a 118-byte big-endian
// header (version "1", creator "Brivo", pixel size and layer height as
// doubles, the layer count at 114) and one record per layer holding its
// lit pixels as a run-length bit stream.  Strings are a 32-bit byte count
// and UTF-16 big-endian code units.

#include "libdlp/DlpFormat.h"

#include "libdlp/ByteBuffer.h"

class B9jFormat : public DlpFormat
{
public:
  // `slicePixel_mm`: size of a pixel of the slices the job hands over
  // (positive, Fatal otherwise).  The temporary file is opened by
  // createTmpFile (createDlpFormat does it).
  B9jFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm);

  // A uint32 of twice the character count, then each byte as one 16-bit
  // big-endian code unit.
  void writeString(FILE *file, std::string text) override;
  void createTmpFile(const std::string &path) override;
  std::string name() const override { return "B9Creations format"; }
  std::string extension() const override { return "b9j"; }
  std::string description() const override { return "B9 printers"; }
  void writeHeader(int32_t numLayers) override;
  // The record of the slice rescaled to `xy_mm_per_pixel` (the pixel size
  // the header states), nearest neighbour, without centring or bed offset;
  // every non-zero pixel is lit.
  t_EncodedSlice encodeSlice(const t_Slice &slice) const override;
  void writeEncoded(const t_EncodedSlice &layer) override;
  // Closes the file; B9J has no footer.
  void writeFooter() override;

  // The record of one image: lit count, 0, 0, w, h, bit count (big-endian
  // 32-bit each), then the stream bytes: w and h in 16 bits, the state of
  // pixel (0, 0), then per run of one state in row order a width k in 5
  // bits and the length in k + 1 bits (k = 0 for 1, else the least k with
  // 2^k >= length).  An empty image has the size fields and the state bit 0.
  static Dlp::t_Bytes encodeLayer(const t_Slice &image);

  float m_SlicePixelSize; // mm per pixel of the job's slices
};
