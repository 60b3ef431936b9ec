/*
 * Turns a layer image into runs of equal bytes and back, and keeps a job's layers as shared
 * codings. The coding loop finds where each run ends and writes its value and length; expanding
 * reads the same pairs and checks that they fill the image exactly. The store codes an incoming
 * image first and then compares codings with its neighbours, so equal layers end up holding one
 * object.
 */
#include "libdlp/ImageSlicer/ResinLayerStore.h"

#include "LibOrn/Errors/Assert.h"

#include <cstring>

namespace {

// A length below 128 takes one byte. 300 takes two: its low seven bits, 0x2C, go out as 0xAC with
// the top bit set, then 300 >> 7 = 2 goes out as 0x02.
void putLength(std::vector<uint8_t> &out, uint64_t n)
{
  while (n >= 0x80) {
    out.push_back(uint8_t(n & 0x7F) | 0x80);
    n >>= 7;
  }
  out.push_back(uint8_t(n));
}

// The first byte from `p` on that differs from v (or `end`): eight bytes a
// step through the long runs.
const uint8_t *endOfRun(const uint8_t *p, const uint8_t *end, uint8_t v)
{
  // The product puts v in all eight bytes (v = 3 gives 0x0303030303030303), so the comparison
  // holds in either byte order.
  const uint64_t pattern = uint64_t(v) * 0x0101010101010101ull;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != pattern) {
      // The run ends somewhere inside this word; the byte loop below finds the place.
      break;
    }
    p += 8;
  }
  while (p < end && *p == v) {
    ++p;
  }
  return p;
}

} // namespace

CompressedLayer::CompressedLayer(const t_Layer &image) : m_W(image.w()), m_H(image.h())
{
  const size_t n = size_t(m_W) * size_t(m_H);
  const uint8_t *p = static_cast<const uint8_t *>(image.raw());
  const uint8_t *end = p + n;
  while (p < end) {
    const uint8_t v = *p;
    // The byte at p belongs to the run already, so a length is at least 1.
    const uint8_t *q = endOfRun(p + 1, end, v);
    m_Runs.push_back(v);
    putLength(m_Runs, uint64_t(q - p));
    if (v != 0) {
      m_Lit += uint64_t(q - p);
    }
    p = q;
  }
  m_Runs.shrink_to_fit();
}

void CompressedLayer::expandInto(t_Layer &out) const
{
  orn_assert(out.w() == m_W && out.h() == m_H);
  uint8_t *p = static_cast<uint8_t *>(out.raw());
  uint8_t *const end = p + size_t(m_W) * size_t(m_H);
  for (size_t i = 0; i < m_Runs.size();) {
    const uint8_t v = m_Runs[i++];
    uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = m_Runs[i++];
      n |= uint64_t(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        break;
      }
    }
    // Checked before the write, so that a run longer than the space left stops here instead of
    // running past the image.
    orn_assert(n <= uint64_t(end - p));
    std::memset(p, v, size_t(n));
    p += n;
  }
  orn_assert(p == end);
}

std::shared_ptr<CompressedLayer::t_Layer> CompressedLayer::expand() const
{
  std::shared_ptr<t_Layer> image = std::make_shared<t_Layer>(m_W, m_H);
  expandInto(*image);
  return image;
}

bool CompressedLayer::operator==(const CompressedLayer &other) const
{
  return m_W == other.m_W && m_H == other.m_H && m_Runs == other.m_Runs;
}

ResinLayerStore::t_Coded ResinLayerStore::codingOf(const t_Layer &image, size_t at) const
{
  t_Coded coded = std::make_shared<const CompressedLayer>(image);
  // Runs are as long as they can be, so equal images have equal codings and comparing those is
  // enough. For an append, at + 1 is out of range as well.
  for (size_t neighbour : {at - 1, at + 1}) {
    // (at - 1 wraps for at = 0 and is then out of range.)
    if (neighbour < m_Layers.size() && *m_Layers[neighbour] == *coded) {
      return m_Layers[neighbour];
    }
  }
  return coded;
}

void ResinLayerStore::push_back(const t_Layer &image)
{
  m_Layers.push_back(codingOf(image, m_Layers.size()));
}

void ResinLayerStore::repeatLast()
{
  orn_assert(!m_Layers.empty());
  m_Layers.push_back(m_Layers.back());
}

ResinLayerStore::t_LayerPtr ResinLayerStore::layer(size_t i) const
{
  return m_Layers.at(i)->expand();
}

void ResinLayerStore::replace(size_t i, const t_Layer &image)
{
  orn_assert(i < m_Layers.size());
  m_Layers[i] = codingOf(image, i);
}

uint64_t ResinLayerStore::litPixels() const
{
  uint64_t lit = 0;
  for (const t_Coded &c : m_Layers) {
    lit += c->litPixels();
  }
  return lit;
}

size_t ResinLayerStore::codedBytes() const
{
  size_t bytes = 0;
  for (size_t i = 0; i < m_Layers.size(); ++i) {
    if (i == 0 || m_Layers[i] != m_Layers[i - 1]) {
      bytes += m_Layers[i]->codedBytes();
    }
  }
  return bytes;
}
