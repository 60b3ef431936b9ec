/*
 * Writes the grey-run variant of the Photon family: one flat header with zeros in place of offsets
 * not yet known, then the machine name, the previews and the empty layer table. writeHeader must
 * run before the first layer, since it sets the layer count, the resin field position and the
 * table position that the inherited code relies on. encodeLayer is the virtual hook that leads
 * from a slice on the printer grid to the run encoder.
 */
#include "libdlp/PHZFormat.h"

#include "libdlp/MetricsDLP.h"
#include "libdlp/SliceRescale.h"

namespace {

// Header fields patched once their block exists.
const std::streamoff c_PhzLargePreviewField = 0x20;
const std::streamoff c_PhzLayerTableField = 0x24;
const std::streamoff c_PhzSmallPreviewField = 0x2C;
const std::streamoff c_PhzMachineNameField = 0x90;

const uint8_t c_PhzMaxRun = 125;

} // namespace

PHZFormat::PHZFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                     float totalHeight_mm, t_Preview large, t_Preview small)
    : CTBFormat(metrics, outputPath, slicePixel_mm, totalHeight_mm, large, small, 0x1C)
{
}

void PHZFormat::writeHeader(int32_t numLayers)
{
  const MetricsDLP &m = metrics();
  uint32_t W = 0, H = 0;
  Dlp::t_Bytes h = headerPrologue(2, W, H);
  m_NumLayers = numLayers;
  Dlp::putLEf32(h, m.z_layer_height_mm);
  Dlp::putLEf32(h, m.exposure_time_sec);
  Dlp::putLEf32(h, m.bottom_layers_exposure_time_sec);
  Dlp::putLEi32(h, m.num_bottom_layers);
  Dlp::putLEi32(h, int32_t(W));
  Dlp::putLEi32(h, int32_t(H));
  Dlp::putLE32(h, 0); // 0x20 large preview, patched
  Dlp::putLE32(h, 0); // 0x24 layer table, patched
  Dlp::putLEi32(h, numLayers);
  Dlp::putLE32(h, 0); // 0x2C small preview, patched
  Dlp::putLEi32(h, printTime(m, numLayers));
  Dlp::putLEi32(h, m.projection_type);
  Dlp::putLE32(h, m_LevelSetCount);
  Dlp::putLE16(h, lightPower(m.pwm_duty_cycle_uv));
  Dlp::putLE16(h, lightPower(m.bottom_layers_pwm_duty_cycle_uv));
  Dlp::putZeros(h, 8);
  Dlp::putLEf32(h, m_TotalHeight);
  Dlp::putLEf32(h, m.bed_size_x_mm);
  Dlp::putLEf32(h, m.bed_size_y_mm);
  Dlp::putLEf32(h, m.bed_size_z_mm);
  Dlp::putLE32(h, 0);
  Dlp::putLEf32(h, m.bottom_layers_exposure_time_off_sec);
  Dlp::putLEf32(h, m.exposure_time_off_sec);
  Dlp::putLEi32(h, m.num_bottom_layers);
  Dlp::putZeros(h, 4);
  // The header starts at file offset 0, so a position in h is also a file position: m_VolumePos
  // becomes 0x80. Adding or removing a field above shifts it, and the c_Phz field offsets with it.
  putMotionAndResin(h, 0);
  Dlp::putZeros(h, 4);
  Dlp::putLE32(h, 0); // 0x90 machine name, patched
  Dlp::putLE32(h, uint32_t(machineName().size()));
  Dlp::putZeros(h, 24);
  Dlp::putLE32(h, m_FormatFlags);
  Dlp::putLE32(h, 0);
  Dlp::putLE32(h, m_LevelSetCount);
  Dlp::putLE32(h, 0x01060300);
  Dlp::putZeros(h, 24);
  append(h);

  patchU32(c_PhzMachineNameField, endOffset());
  append(machineName());
  writePreviewsAndTable(c_PhzLargePreviewField, c_PhzSmallPreviewField, c_PhzLayerTableField, numLayers,
                        m_LevelSetCount);
}

Dlp::t_Bytes PHZFormat::encodeLayerRLE7a(const t_Slice &image, bool antialiasing)
{
  Dlp::t_Bytes out;
  const uint32_t W = image.w();
  const size_t n = size_t(W) * image.h();
  if (n == 0) {
    return out;
  }
  const uint8_t *px = static_cast<const uint8_t *>(image.raw());
  const uint32_t half = W / 2;
  out.reserve(n / 50 + 16);
  uint8_t value = greyValue(px[n - 1], antialiasing);
  uint32_t run = 1;
  uint32_t c = 1; // column counter of the pixel visited last: W - x
  for (size_t i = n - 1; i-- > 0;) {
    const uint8_t v = greyValue(px[i], antialiasing);
    // c still belongs to the previous pixel here: c == W means that pixel was at x = 0, c == half
    // that it closed the right part of the row. With W = 300 a row of one grey becomes runs of
    // 125, 25, 125 and 25.
    if (v == value && run < c_PhzMaxRun && c != half && c != W) {
      ++run;
    } else {
      // The value byte has bit 7 set, while a length of at most 125 leaves it clear.
      out.push_back(uint8_t(value | 0x80));
      out.push_back(uint8_t(run));
      value = v;
      run = 1;
    }
    c = c == W ? 1 : c + 1;
  }
  out.push_back(uint8_t(value | 0x80));
  out.push_back(uint8_t(run));
  return out;
}

Dlp::t_Bytes PHZFormat::encodeLayer(const t_Slice &printerImage) const
{
  return encodeLayerRLE7a(printerImage, encodingSettings().antialiasing);
}
