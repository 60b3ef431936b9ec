/*
 * Streams a job into a temporary file in a fixed order: createTmpFile opens it, writeHeader states
 * the layer count up front, writeEncoded appends the records of one slice at a time and
 * writeFooter closes the file. Encoding is separate from writing: encodeSlice resamples a slice
 * and encodeLayer turns it into a byte record, neither touching the file.
 */
#include "libdlp/B9jFormat.h"

#include "libdlp/MetricsDLP.h"
#include "libdlp/SliceRescale.h"

#include "LibOrn/Errors/Fatal.h"

#include <memory>

B9jFormat::B9jFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm)
    : DlpFormat(metrics, outputPath), m_SlicePixelSize(slicePixel_mm)
{
  Dlp::checkSlicePixel(slicePixel_mm, name());
}

void B9jFormat::writeString(FILE *file, std::string text)
{
  // The prefix holds twice the size: 0x7FFFFFFF characters give 0xFFFFFFFE, and one more would
  // wrap to 0.
  if (text.size() > 0x7FFFFFFFu) {
    throw LibOrn::Errors::Fatal("[%s] a string of %zu characters does not fit the format", name().c_str(),
                                text.size());
  }
  Dlp::t_Bytes b;
  Dlp::putBE32(b, uint32_t(text.size() * 2));
  for (char c : text) {
    Dlp::putU8(b, 0);
    Dlp::putU8(b, uint8_t(c));
  }
  DlpFormat::writeString(file, std::string(b.begin(), b.end()));
}

void B9jFormat::createTmpFile(const std::string &path)
{
  openTmpFile(path);
}

void B9jFormat::writeHeader(int32_t numLayers)
{
  const MetricsDLP &m = metrics();
  m_CurrentLayer = 1;
  writeString(m_File, "1");
  writeString(m_File, "Brivo");
  writeString(m_File, "");
  Dlp::t_Bytes b;
  Dlp::putBEf64(b, double(m.xy_mm_per_pixel));
  Dlp::putBEf64(b, double(m.z_layer_height_mm));
  Dlp::putBEi32(b, 0);
  Dlp::putBEi32(b, 0);
  writeBytes(b.data(), b.size());
  writeString(m_File, "Reserved3");
  writeString(m_File, "Reserved2");
  writeString(m_File, "Reserved1");
  b.clear();
  // The strings take 6 + 14 + 4 bytes before the 24 bytes of numbers and 3 * 22 after them, so
  // this count lands at offset 114.
  Dlp::putBEi32(b, numLayers);
  writeBytes(b.data(), b.size());
}

B9jFormat::t_EncodedSlice B9jFormat::encodeSlice(const t_Slice &slice) const
{
  const double target = double(encodingSettings().pixel_mm);
  return t_EncodedSlice(1, encodeLayer(*Dlp::resampleNearest(slice, m_SlicePixelSize, target, target)));
}

void B9jFormat::writeEncoded(const t_EncodedSlice &layer)
{
  for (const std::vector<uint8_t> &record : layer) {
    writeBytes(record.data(), record.size());
  }
  ++m_CurrentLayer;
}

void B9jFormat::writeFooter()
{
  closeTmpFile();
}

Dlp::t_Bytes B9jFormat::encodeLayer(const t_Slice &image)
{
  const uint32_t w = image.w();
  const uint32_t h = image.h();
  const size_t n = size_t(w) * h;
  const uint8_t *px = static_cast<const uint8_t *>(image.raw());
  if (n > Dlp::c_MaxLayerPixels) {
    // Run widths are 5-bit numbers: longer runs than 2^31 cannot be stored.
    throw LibOrn::Errors::Fatal("[B9Creations format] a layer of %u x %u pixels is too large for the format",
                                w, h);
  }
  Dlp::BitWriter bits;
  bits.putValue(w & 0xFFFF, 16);
  bits.putValue(h & 0xFFFF, 16);
  // Only the first state is stored, since runs alternate; n > 0 guards px[0] in an empty image.
  bits.putBit(n > 0 && px[0] != 0);
  uint32_t lit = 0;
  for (size_t i = 0; i < n;) {
    const bool state = px[i] != 0;
    size_t j = 1;
    while (i + j < n && (px[i + j] != 0) == state) {
      ++j;
    }
    if (state) {
      lit += uint32_t(j);
    }
    int k = 0;
    if (j > 1) {
      k = 1;
      // A length of 5 gives k = 3 and goes out as 0101; 4 gives k = 2 and 100, the extra bit
      // holding an exact power of two.
      while ((size_t(1) << k) < j) {
        ++k;
      }
    }
    bits.putValue(uint32_t(k), 5);
    bits.putValue(uint32_t(j), k + 1);
    i += j;
  }
  Dlp::t_Bytes out;
  // These fields are built last because lit and the bit count are known only now. One row of 0,
  // 255, 255, 0 gives lit 2 and 33 + 6 + 7 + 6 = 52 bits, so 7 stream bytes.
  Dlp::putBE32(out, lit);
  Dlp::putBEi32(out, 0);
  Dlp::putBEi32(out, 0);
  Dlp::putBE32(out, w);
  Dlp::putBE32(out, h);
  Dlp::putBE32(out, uint32_t(bits.bitCount()));
  out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
  return out;
}
