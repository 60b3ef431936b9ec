/*
 * Extends the Photon stream with a parameter block, a machine block and, for anti-aliasing,
 * several one-bit level sets per layer. writeHeader records where the resin figures lie and how
 * many layers each sub-table holds; writeEncoded uses the count to spread a layer's records, and
 * writeFooter fills in the figures once the voxel count is final. With a single level set,
 * encoding and layer writing fall back to the base class, whose virtual encodeLayer lets derived
 * formats store other runs.
 */
#include "libdlp/PhotonFormatv2.h"

#include "libdlp/MetricsDLP.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <cmath>
#include <limits>

using LibOrn::Errors::Fatal;

namespace {

// Header fields of version 2 patched once their block exists.
const std::streamoff c_ParameterBlockField = 0x54;
const std::streamoff c_MachineBlockField = 0x68;

// The size words, larger than the blocks' fields: readers expect them so.
const uint32_t c_ParameterBlockSizeWord = 64;
const uint32_t c_MachineBlockSizeWord = 80;

// Resin density g/ml and price per gram that weight and cost assume.
const double c_ResinDensity = 1.11;
const double c_ResinCostPerGram = 0.05;

// Runs while the constructor arguments are evaluated, before the base class opens the temporary
// file, so bad settings leave no file behind. The writer's name is passed in because name() cannot
// be called on an object not yet constructed.
uint32_t levelSetsOf(const MetricsDLP *metrics, const std::string &writer)
{
  if (metrics == nullptr) {
    throw Fatal("[%s] the writer has no resin settings", writer.c_str());
  }
  if (!metrics->use_antialiasing) {
    return 1;
  }
  const int level = metrics->antialising_level;
  if (level < 0 || level > 2) {
    throw Fatal("[%s] anti-aliasing level %d is none of the choices \"2\", \"4\", \"8\"", writer.c_str(),
                level);
  }
  // The setting is an index, not a number of sets: 0, 1 and 2 give 2, 3 and 4 sets.
  return uint32_t(level) + 2;
}

} // namespace

PhotonFormatv2::PhotonFormatv2(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                               float totalHeight_mm, t_Preview large, t_Preview small)
    : PhotonFormatv2(metrics, outputPath, slicePixel_mm, totalHeight_mm, large, small,
                     levelSetsOf(metrics, "Photon Format (v2)"))
{
}

PhotonFormatv2::PhotonFormatv2(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                               float totalHeight_mm, t_Preview large, t_Preview small, uint32_t levelSets)
    : PhotonFormat(metrics, outputPath, slicePixel_mm, large, small), m_NumLayers(0),
      m_TotalHeight(totalHeight_mm), m_LevelSetCount(levelSets), m_FormatFlags(0), m_VolumePos(0)
{
}

void PhotonFormatv2::writeHeader(int32_t numLayers)
{
  const MetricsDLP &m = metrics();
  uint32_t W = 0, H = 0;
  Dlp::t_Bytes h = headerPrologue(2, W, H);
  // Must equal the count given to beginLayers, as writeEncoded derives the sub-table distance from
  // it.
  m_NumLayers = numLayers;
  putBedAndLayers(h, numLayers, W, H, &m_TotalHeight);
  Dlp::putLEi32(h, printTime(m, numLayers));
  Dlp::putLEi32(h, m.projection_type);
  Dlp::putLE32(h, 0); // print parameters, patched
  Dlp::putLE32(h, c_ParameterBlockSizeWord);
  Dlp::putLE32(h, m_LevelSetCount);
  Dlp::putLE16(h, lightPower(m.pwm_duty_cycle_uv));
  Dlp::putLE16(h, lightPower(m.bottom_layers_pwm_duty_cycle_uv));
  Dlp::putLE32(h, 0);
  Dlp::putLE32(h, 0); // machine block, patched
  Dlp::putLE32(h, c_MachineBlockSizeWord);
  append(h);

  const uint32_t parameters = endOffset();
  patchU32(c_ParameterBlockField, parameters);
  Dlp::t_Bytes p;
  // p will be appended exactly at this offset, which lets the call work out a file position for
  // the resin fields. After the 112-byte header the volume lands at 132.
  putMotionAndResin(p, parameters);
  Dlp::putLEf32(p, m.bottom_layers_exposure_time_off_sec);
  Dlp::putLEf32(p, m.exposure_time_off_sec);
  Dlp::putLEi32(p, m.num_bottom_layers);
  Dlp::putZeros(p, 16);
  append(p);

  const uint32_t machine = endOffset();
  patchU32(c_MachineBlockField, machine);
  Dlp::t_Bytes b;
  Dlp::putZeros(b, 28);
  // Computed while b holds just the 28 zeros, so it names the file position of the word added
  // next.
  const uint32_t nameField = machine + uint32_t(b.size());
  Dlp::putLE32(b, 0); // name offset, patched
  Dlp::putLE32(b, uint32_t(machineName().size()));
  Dlp::putLE32(b, m_FormatFlags);
  Dlp::putLE32(b, 0);
  Dlp::putLE32(b, m_LevelSetCount);
  Dlp::putLE32(b, 0x01060300);
  Dlp::putLE32(b, 0x200);
  Dlp::putZeros(b, 20);
  append(b);
  patchU32(std::streampos(std::streamoff(nameField)), endOffset());
  append(machineName());

  writePreviewsAndTable(c_LargePreviewField, c_SmallPreviewField, c_LayerTableField, numLayers,
                        m_LevelSetCount);
}

PhotonFormatv2::t_EncodedSlice PhotonFormatv2::encodeSlice(const t_Slice &slice) const
{
  if (m_LevelSetCount <= 1) {
    return PhotonFormat::encodeSlice(slice);
  }
  const std::unique_ptr<t_Slice> r = printerImage(slice);
  t_EncodedSlice sets;
  for (uint32_t k = 0; k < m_LevelSetCount; ++k) {
    // One grid image serves all sets; only the threshold differs, falling from set to set, so
    // pixels lit in one set are also lit in the next.
    sets.push_back(encodeLayerRLE(*r, levelSetThreshold(k, m_LevelSetCount)));
  }
  return sets;
}

void PhotonFormatv2::writeEncoded(const t_EncodedSlice &layer)
{
  if (m_LevelSetCount <= 1) {
    PhotonFormat::writeEncoded(layer);
    return;
  }
  countLayer();
  orn_assert(layer.size() == m_LevelSetCount);
  const std::streamoff subTable = std::streamoff(m_NumLayers) * std::streamoff(c_RecordBytes);
  for (uint32_t k = 0; k < m_LevelSetCount; ++k) {
    // The table is grouped by level set, the data by layer: the record of layer i in set k is
    // number k x m_NumLayers + i. With 100 layers, set 1 starts 3600 bytes after set 0.
    writeLayerRecord(m_LayerTablePos + std::streamoff(k) * subTable, layer[k].size());
    append(layer[k]);
  }
  // Advances once per layer, not per set, so all sets of a layer share one height and one index in
  // their sub-tables.
  m_LayerTablePos += std::streamoff(c_RecordBytes);
  m_CurrentZ += metrics().z_layer_height_mm;
}

void PhotonFormatv2::writeFooter()
{
  // Also guards the patch below: without a header m_VolumePos would still be 0, and the figures
  // would overwrite the start of the file.
  checkAllLayersWritten();
  requireStream();
  const double s = m_SlicePixelSize;
  // Cubic millimetres to millilitres. The area is that of the job's pixels, so m_NumVoxels has to
  // be counted on the job's slices, not on the printer grid. A million voxels of 0.05 mm a side
  // give 0.125 ml.
  const double volume = double(m_NumVoxels) * s * s * double(metrics().z_layer_height_mm) * 0.001;
  const double weight = volume * c_ResinDensity;
  const double cost = weight * c_ResinCostPerGram;
  Dlp::t_Bytes b;
  Dlp::putLEf32(b, float(volume));
  Dlp::putLEf32(b, float(weight));
  Dlp::putLEf32(b, float(cost));
  patchBytes(m_VolumePos, b);
  finishStream();
}

void PhotonFormatv2::putMotionAndResin(Dlp::t_Bytes &b, uint32_t bufferOffset)
{
  const MetricsDLP &m = metrics();
  Dlp::putLEf32(b, m.bottom_layers_vat_lift_distance_mm);
  Dlp::putLEf32(b, m.bottom_layers_lift_speed_mm_per_m);
  Dlp::putLEf32(b, m.vat_lift_distance_mm);
  Dlp::putLEf32(b, m.lift_speed_mm_per_m);
  Dlp::putLEf32(b, m.retract_speed_mm_per_m);
  // Valid only if b[0] ends up at bufferOffset in the file and nothing is later inserted before
  // these fields.
  m_VolumePos = std::streampos(std::streamoff(bufferOffset) + std::streamoff(b.size()));
  Dlp::putLEf32(b, 0.0f); // volume, weight, cost: patched by writeFooter
  Dlp::putLEf32(b, 0.0f);
  Dlp::putLEf32(b, 0.0f);
}

Dlp::t_Bytes PhotonFormatv2::machineName()
{
  static const char c_Name[] = "Elegoo Mars";
  // Leaves out the terminating zero; the header stores the length of 11 next to the offset.
  return Dlp::t_Bytes(c_Name, c_Name + sizeof(c_Name) - 1);
}

uint8_t PhotonFormatv2::levelSetThreshold(uint32_t k, uint32_t n)
{
  const float step = 255.0f / float(n);
  // For n = 4 the thresholds are 192, 128, 64 and 1. encodeLayerRLE lights values strictly above
  // them, so a grey of 1 stays dark even in the last set.
  return uint8_t(uint32_t(float(n - 1 - k) * step + 1.0f) & 0xFF);
}

int32_t PhotonFormatv2::printTime(const MetricsDLP &m, int32_t numLayers)
{
  // Seconds are truncated per layer, before multiplying: 8.5 + 1 counts as 9, so 100 such layers
  // give 900, not 950.
  const double layer = std::trunc(double(m.exposure_time_sec) + double(m.exposure_time_off_sec));
  const double bottom =
      std::trunc(double(m.bottom_layers_exposure_time_sec) + double(m.exposure_time_off_sec));
  const double t = (double(numLayers) - m.num_bottom_layers) * layer + double(m.num_bottom_layers) * bottom;
  const double lo = double(std::numeric_limits<int32_t>::min());
  const double hi = double(std::numeric_limits<int32_t>::max());
  // Written as a negation so that NaN enters too and becomes 0. Both limits are tested before the
  // cast, since converting an out-of-range double to int32_t is undefined.
  if (!(t >= lo)) {
    return std::isnan(t) ? 0 : std::numeric_limits<int32_t>::min();
  }
  return t > hi ? std::numeric_limits<int32_t>::max() : int32_t(t);
}

uint16_t PhotonFormatv2::lightPower(float percent)
{
  const float v = percent / 100.0f * 255.0f;
  // Also catches NaN. In range the fraction is dropped: 100 percent gives 255, 50 percent 127.
  if (!(v > 0.0f)) {
    return 0;
  }
  return v >= 65535.0f ? uint16_t(65535) : uint16_t(v);
}
