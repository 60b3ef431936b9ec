/*
 * Streams a print job into a temporary file in one pass, filling in offsets and layer records
 * afterwards by seeking back. The constructor opens the file, writeHeader lays down header,
 * previews and a zeroed layer table, each writeEncoded call fills one record and appends one data
 * block, and writeFooter closes the file and marks it complete. Between these steps the put
 * position stays at the end of the file, because endOffset reads it as the place of the next
 * block. The layer counters enforce the call order, and write failures end in an exception.
 */
#include "libdlp/PhotonFormat.h"

#include "libdlp/MetricsDLP.h"
#include "libdlp/SliceRescale.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using LibOrn::Errors::Fatal;

namespace {

// Largest repeat count of one preview run (a run of 4095 pixels).
const uint32_t c_MaxPreviewRepeat = 0xFFE;

uint16_t previewWord(const uint8_t *rgb)
{
  // trunc(c / 255 x 31) per channel: red bits 11..15, green 6..10, blue 0..4.
  const uint32_t r = rgb[0] * 31u / 255u;
  const uint32_t g = rgb[1] * 31u / 255u;
  const uint32_t b = rgb[2] * 31u / 255u;
  // Bit 5 stays clear, since encodePreviewRLE uses it as the repeat flag: white gives 0xFFDF, not
  // 0xFFFF.
  return uint16_t((r << 11) | (g << 6) | b);
}

} // namespace

PhotonFormat::PhotonFormat()
    : DlpFormat(nullptr, ""), m_SlicePixelSize(0.0f), m_CurrentZ(0.0f), m_LayerTablePos(0), m_Magic(c_Magic),
      m_LayersAnnounced(-1), m_LayersWritten(0)
{
}

PhotonFormat::PhotonFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm,
                           t_Preview large, t_Preview small)
    : DlpFormat(metrics, outputPath), m_SlicePixelSize(slicePixel_mm), m_CurrentZ(0.0f), m_LayerTablePos(0),
      m_Magic(c_Magic), m_PreviewLarge(large), m_PreviewSmall(small), m_LayersAnnounced(-1),
      m_LayersWritten(0)
{
  Dlp::checkSlicePixel(slicePixel_mm, name());
  // While this constructor runs, virtual calls resolve to this class, so an override of
  // createTmpFile or name in a derived class is not used here.
  createTmpFile(outputPath);
}

PhotonFormat::~PhotonFormat()
{
  if (m_Stream.is_open()) {
    m_Stream.close();
  }
}

void PhotonFormat::createTmpFile(const std::string &path)
{
  if (m_Stream.is_open()) {
    m_Stream.close();
  }
  // Cleared before anything can throw, so a failed reopening never leaves an earlier file marked
  // complete.
  m_TmpComplete = false;
  const std::string tmp = makeTmpFile(path);
  // Drops error bits left by an earlier use of the stream.
  m_Stream.clear();
  m_Stream.open(tmp, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!m_Stream.is_open()) {
    unlink(tmp.c_str());
    throw Fatal("Could not open file %s for streaming", tmp.c_str());
  }
  // The earlier file is removed only once the new one is open, and not when both have the same
  // path, as that would delete the file just opened.
  if (!m_TmpPath.empty() && m_TmpPath != tmp) {
    unlink(m_TmpPath.c_str()); // the file of an earlier createTmpFile
  }
  m_TmpPath = tmp;
}

void PhotonFormat::writeHeader(int32_t numLayers)
{
  uint32_t W = 0, H = 0;
  Dlp::t_Bytes h = headerPrologue(1, W, H);
  putBedAndLayers(h, numLayers, W, H, nullptr);
  Dlp::putZeros(h, 4);
  Dlp::putLEi32(h, metrics().projection_type);
  Dlp::putZeros(h, 24);
  append(h);
  // The prologue and these fields make 108 bytes, and the previews follow directly. The offsets
  // patched here assume that the header began at file offset 0.
  writePreviewsAndTable(c_LargePreviewField, c_SmallPreviewField, c_LayerTableField, numLayers, 1);
}

Dlp::t_Bytes PhotonFormat::headerPrologue(uint32_t version, uint32_t &W, uint32_t &H)
{
  Dlp::printerGrid(metrics(), W, H);
  requireStream();
  Dlp::t_Bytes h;
  Dlp::putLE32(h, m_Magic);
  Dlp::putLE32(h, version);
  return h;
}

void PhotonFormat::putBedAndLayers(Dlp::t_Bytes &h, int32_t numLayers, uint32_t W, uint32_t H,
                                   const float *totalHeight_mm) const
{
  const MetricsDLP &m = metrics();
  Dlp::putLEf32(h, m.bed_size_x_mm);
  Dlp::putLEf32(h, m.bed_size_y_mm);
  Dlp::putLEf32(h, m.bed_size_z_mm);
  // Both branches write 12 bytes, so the later fields keep their places for either version; the
  // total height, when given, lands at 0x1C.
  if (totalHeight_mm == nullptr) {
    Dlp::putZeros(h, 12);
  } else {
    Dlp::putZeros(h, 8);
    Dlp::putLEf32(h, *totalHeight_mm);
  }
  Dlp::putLEf32(h, m.z_layer_height_mm);
  Dlp::putLEf32(h, m.exposure_time_sec);
  Dlp::putLEf32(h, m.bottom_layers_exposure_time_sec);
  Dlp::putLEf32(h, m.exposure_time_off_sec);
  Dlp::putLEi32(h, m.num_bottom_layers);
  Dlp::putLEi32(h, int32_t(W));
  Dlp::putLEi32(h, int32_t(H));
  Dlp::putLE32(h, 0); // large preview, patched
  Dlp::putLE32(h, 0); // layer table, patched
  Dlp::putLEi32(h, numLayers);
  Dlp::putLE32(h, 0); // small preview, patched
}

void PhotonFormat::writePreviewsAndTable(std::streamoff largeField, std::streamoff smallField,
                                         std::streamoff tableField, int32_t numLayers, uint32_t levelSets)
{
  insertPreviewFile(largeField, m_PreviewLarge, c_LargePreviewW, c_LargePreviewH);
  insertPreviewFile(smallField, m_PreviewSmall, c_SmallPreviewW, c_SmallPreviewH);
  // beginLayers puts the table at the current end, so the offset stored here is the one it takes
  // as m_LayerTablePos. Nothing may be appended between the two calls.
  patchU32(tableField, endOffset());
  beginLayers(numLayers, levelSets);
}

PhotonFormat::t_EncodedSlice PhotonFormat::encodeSlice(const t_Slice &slice) const
{
  // encodeLayer is virtual, so a derived format changes its pixel coding there and keeps this
  // path. Neither the stream nor the layer counters are touched.
  return t_EncodedSlice(1, encodeLayer(*printerImage(slice)));
}

void PhotonFormat::writeEncoded(const t_EncodedSlice &layer)
{
  // Counting comes first, so a surplus layer is refused before any byte of it reaches the file.
  countLayer();
  orn_assert(layer.size() == 1);
  writeLayerBlock(layer[0]);
}

Dlp::t_Bytes PhotonFormat::encodeLayer(const t_Slice &printerImage) const
{
  return encodeLayerRLE(printerImage, 0);
}

void PhotonFormat::writeLayerBlock(const Dlp::t_Bytes &data)
{
  // The record must precede the data, because it stores the current end of the file as the data's
  // offset. Height advances last, so the first layer is recorded at 0, and the second at one layer
  // height.
  writeLayerRecord(m_LayerTablePos, data.size());
  m_LayerTablePos += std::streamoff(c_RecordBytes);
  append(data);
  m_CurrentZ += metrics().z_layer_height_mm;
}

void PhotonFormat::writeFooter()
{
  checkAllLayersWritten();
  finishStream();
}

Dlp::t_Bytes PhotonFormat::encodeLayerRLE(const t_Slice &image, uint8_t threshold)
{
  Dlp::t_Bytes out;
  const size_t n = size_t(image.w()) * image.h();
  if (n == 0) {
    return out;
  }
  const uint8_t *px = static_cast<const uint8_t *>(image.raw());
  out.reserve(n / 64 + 16);
  bool state = px[n - 1] > threshold;
  uint32_t run = 1;
  // Starts at the second-last pixel and still visits index 0, as the test comes before the
  // decrement takes effect; with n = 1 the body is skipped. Runs carry on across row ends. For 300
  // lit pixels the bytes are 0xFD, 0xFD and 0xB2, that is 125 + 125 + 50.
  for (size_t i = n - 1; i-- > 0;) {
    const bool s = px[i] > threshold;
    if (s == state && run < c_MaxRun) {
      ++run;
      continue;
    }
    out.push_back(uint8_t((state ? 0x80 : 0x00) | run));
    state = s;
    run = 1;
  }
  out.push_back(uint8_t((state ? 0x80 : 0x00) | run));
  return out;
}

std::vector<uint16_t> PhotonFormat::encodePreviewRLE(const t_Preview &preview)
{
  std::vector<uint16_t> out;
  if (preview.isNull() || preview->w() == 0 || preview->h() == 0) {
    return out;
  }
  const size_t n = size_t(preview->w()) * preview->h();
  const uint8_t *rgb = static_cast<const uint8_t *>(preview->raw());
  if (n == 1) {
    // The run loop below starts at the second pixel; a lone pixel is its
    // own run.
    out.push_back(previewWord(rgb));
    return out;
  }
  const uint8_t *run = rgb;
  // Counts the repeats after the run's first pixel, so a run of three pixels ends with count 2 and
  // is stored as the flagged colour and 0x3002.
  uint32_t count = 0;
  for (size_t i = 1; i < n; ++i) {
    const uint8_t *p = rgb + 3 * i;
    const bool last = i == n - 1;
    // Compares the full 8-bit channels, so neighbours that differ slightly form separate runs even
    // if previewWord maps them to the same word.
    const bool same = p[0] == run[0] && p[1] == run[1] && p[2] == run[2];
    if (same && count != c_MaxPreviewRepeat && !last) {
      ++count;
      continue;
    }
    if (last && same) {
      ++count;
    }
    if (count == 0) {
      out.push_back(previewWord(run));
    } else {
      out.push_back(uint16_t(previewWord(run) | 0x20));
      out.push_back(uint16_t(0x3000 | count));
    }
    // A last pixel that differs from the run before it has no later iteration to write it, so it
    // goes out here as a single word.
    if (last && !same) {
      out.push_back(previewWord(p));
    }
    run = p;
    count = 0;
  }
  return out;
}

void PhotonFormat::insertPreviewFile(std::streampos field, const t_Preview &preview, uint32_t w, uint32_t h)
{
  // Taken before anything is written, as it is both the value for the header field and the base of
  // the data offset. A null picture still gets its 16-byte header, with a data length of 0.
  const uint32_t at = endOffset();
  const std::vector<uint16_t> words = encodePreviewRLE(preview);
  patchU32(field, at);
  Dlp::t_Bytes b;
  Dlp::putLE32(b, w);
  Dlp::putLE32(b, h);
  Dlp::putLE32(b, at + 16); // the data follow this 16-byte header
  Dlp::putLE32(b, uint32_t(words.size() * 2));
  b.reserve(b.size() + words.size() * 2);
  for (uint16_t word : words) {
    Dlp::putLE16(b, word);
  }
  append(b);
}

std::unique_ptr<PhotonFormat::t_Slice> PhotonFormat::printerImage(const t_Slice &slice) const
{
  return onPrinterGrid(slice, m_SlicePixelSize);
}

void PhotonFormat::append(const Dlp::t_Bytes &bytes)
{
  m_Stream.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  checkStream();
}

uint32_t PhotonFormat::endOffset()
{
  const std::streamoff end = m_Stream.tellp();
  // tellp gives -1 on a failed stream. checkStream normally throws then; the second call covers a
  // negative position without an error bit.
  if (end < 0) {
    checkStream();
    throwWriteError();
  }
  if (end > std::streamoff(0xFFFFFFFFu)) {
    throw Fatal("[%s] '%s' grows past 4 GiB, which the format's 32-bit offsets cannot address",
                name().c_str(), m_TmpPath.c_str());
  }
  return uint32_t(end);
}

void PhotonFormat::patchU32(std::streampos field, uint32_t value)
{
  Dlp::t_Bytes b;
  Dlp::putLE32(b, value);
  patchBytes(field, b);
}

void PhotonFormat::patchBytes(std::streampos at, const Dlp::t_Bytes &bytes)
{
  m_Stream.seekp(at);
  m_Stream.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // Without this return to the end, the next append would overwrite the bytes after the patched
  // field. A failed seek or write leaves its error bit set, so one check afterwards covers all
  // three operations.
  m_Stream.seekp(0, std::ios::end);
  checkStream();
}

void PhotonFormat::writeLayerRecord(std::streampos at, size_t dataBytes)
{
  const uint32_t offset = endOffset();
  // Summed in 64 bits, since a 32-bit sum could wrap and pass. The block's end is checked before
  // its record is written.
  if (uint64_t(offset) + dataBytes > uint64_t(0xFFFFFFFFu)) {
    throw Fatal("[%s] '%s' grows past 4 GiB, which the format's 32-bit offsets cannot address",
                name().c_str(), m_TmpPath.c_str());
  }
  const MetricsDLP &m = metrics();
  Dlp::t_Bytes r;
  Dlp::putLEf32(r, m_CurrentZ);
  Dlp::putLEf32(r, m.exposure_time_sec);
  Dlp::putLEf32(r, m.exposure_time_off_sec);
  Dlp::putLE32(r, offset);
  Dlp::putLE32(r, uint32_t(dataBytes));
  Dlp::putZeros(r, 16);
  patchBytes(at, r);
}

void PhotonFormat::requireStream() const
{
  if (!m_Stream.is_open()) {
    throw Fatal("[%s] no temporary file is open for '%s' (not created, or finished already)", name().c_str(),
                m_OutputPath.c_str());
  }
}

void PhotonFormat::checkStream()
{
  if (!m_Stream) {
    throwWriteError();
  }
}

void PhotonFormat::beginLayers(int32_t numLayers, uint32_t levelSets)
{
  if (numLayers < 0) {
    throw Fatal("[%s] a job of %d layers cannot be written", name().c_str(), numLayers);
  }
  // The sign test above must come first: a negative count would turn into a huge unsigned number
  // here.
  const uint64_t tableBytes = uint64_t(levelSets) * uint64_t(numLayers) * c_RecordBytes;
  if (uint64_t(endOffset()) + tableBytes > uint64_t(0xFFFFFFFFu)) {
    throw Fatal("[%s] %d layers need a layer table larger than the format can address", name().c_str(),
                numLayers);
  }
  m_LayersAnnounced = numLayers;
  m_LayersWritten = 0;
  m_LayerTablePos = std::streampos(std::streamoff(endOffset()));
  const Dlp::t_Bytes zeros(size_t(1) << 16, 0);
  // Written in pieces of 64 KiB to keep memory small for long jobs. 2000 layers in 4 level sets
  // need 288000 bytes: four full pieces and one of 25856.
  for (uint64_t left = tableBytes; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
    m_Stream.write(reinterpret_cast<const char *>(zeros.data()), std::streamsize(n));
    left -= n;
  }
  checkStream();
}

void PhotonFormat::countLayer()
{
  requireStream();
  if (m_LayersAnnounced < 0) {
    throw Fatal("[%s] a layer came before the header of '%s'", name().c_str(), m_TmpPath.c_str());
  }
  if (m_LayersWritten >= m_LayersAnnounced) {
    throw Fatal("[%s] more layers than the %d announced for '%s'", name().c_str(), m_LayersAnnounced,
                m_TmpPath.c_str());
  }
  ++m_LayersWritten;
}

void PhotonFormat::checkAllLayersWritten()
{
  // Before writeHeader the counts are 0 and -1, so a footer without a header also fails here; max
  // then shows the -1 as 0. A job announced with zero layers passes.
  if (m_LayersWritten != m_LayersAnnounced) {
    throw Fatal("[%s] '%s' received %d of its %d layers", name().c_str(), m_TmpPath.c_str(), m_LayersWritten,
                std::max(m_LayersAnnounced, 0));
  }
}

void PhotonFormat::finishStream()
{
  requireStream();
  m_Stream.close();
  // Closing flushes buffered bytes, so a full disk may show up only now. The complete mark
  // therefore comes after this test.
  if (m_Stream.fail()) {
    throwWriteError();
  }
  m_TmpComplete = true;
}
