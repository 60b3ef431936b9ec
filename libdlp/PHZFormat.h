#pragma once
// ".phz" files of the Phrozen printers: the Photon-family pieces (previews,
// rescaling, layer table, resin volume) behind a 216-byte header of its
// own that folds in the print parameters and the machine information, with
// the machine name at 0xD8 and the large preview at 0xE3.  Layers are
// two-byte grey runs of up to 125 pixels that never cross the end or the
// middle of a row.

#include "libdlp/CTBFormat.h"

class PHZFormat : public CTBFormat
{
public:
  // As CTBFormat (magic 0x12FD0086, one level set), flag word 0x1C.
  PHZFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
            float totalHeight_mm, t_Preview large, t_Preview small);

  std::string name() const override { return "Phrozen Technology format"; }
  std::string extension() const override { return "phz"; }
  std::string description() const override { return "Phrozen Sonic Mini 3D printer"; }
  void writeHeader(int32_t numLayers) override;

  // Grey runs (CTBFormat::greyValue) from the last pixel index down to 0,
  // each value | 0x80 then the length 1..125; a run ends at the row's end
  // and between x = W - W/2 and x = W - W/2 - 1.
  static Dlp::t_Bytes encodeLayerRLE7a(const t_Slice &image, bool antialiasing);

protected:
  Dlp::t_Bytes encodeLayer(const t_Slice &printerImage) const override;
};
