#pragma once
// Byte buffers of the binary layer files: fixed-width numbers appended in
// little-endian (Photon family) or big-endian (B9J) order, whatever the
// machine's own order.

#include <cstdint>
#include <cstring>
#include <vector>

namespace Dlp {

typedef std::vector<uint8_t> t_Bytes;

inline void putU8(t_Bytes &b, uint8_t v)
{
  b.push_back(v);
}

inline void putZeros(t_Bytes &b, size_t count)
{
  b.insert(b.end(), count, uint8_t(0));
}

inline void putLE16(t_Bytes &b, uint16_t v)
{
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

inline void putLE32(t_Bytes &b, uint32_t v)
{
  for (int i = 0; i < 4; ++i) {
    b.push_back(uint8_t(v >> (8 * i)));
  }
}

inline void putLEi32(t_Bytes &b, int32_t v)
{
  putLE32(b, uint32_t(v));
}

inline void putLEf32(t_Bytes &b, float v)
{
  uint32_t u;
  memcpy(&u, &v, 4);
  putLE32(b, u);
}

inline void putBE32(t_Bytes &b, uint32_t v)
{
  for (int i = 3; i >= 0; --i) {
    b.push_back(uint8_t(v >> (8 * i)));
  }
}

inline void putBEi32(t_Bytes &b, int32_t v)
{
  putBE32(b, uint32_t(v));
}

inline void putBEf64(t_Bytes &b, double v)
{
  uint64_t u;
  memcpy(&u, &v, 8);
  for (int i = 7; i >= 0; --i) {
    b.push_back(uint8_t(u >> (8 * i)));
  }
}

// Bits packed from the least significant bit of each byte upward; a value
// of n bits goes most significant bit first.
class BitWriter
{
public:
  void putBit(bool bit)
  {
    if (m_Position == 0) {
      m_Bytes.push_back(0);
    }
    if (bit) {
      m_Bytes.back() = uint8_t(m_Bytes.back() | (1u << m_Position));
    }
    m_Position = (m_Position + 1) & 7;
  }
  // The low `bits` bits of value (bits 0..32).
  void putValue(uint32_t value, int bits)
  {
    for (int i = bits - 1; i >= 0; --i) {
      putBit(((value >> i) & 1u) != 0);
    }
  }
  // Bits written so far.
  uint64_t bitCount() const
  {
    return m_Bytes.empty() ? 0 : uint64_t(m_Bytes.size() - 1) * 8 + (m_Position == 0 ? 8 : m_Position);
  }
  const t_Bytes &bytes() const { return m_Bytes; }

private:
  t_Bytes m_Bytes;
  int m_Position = 0; // next bit within the last byte; 0: a new byte comes first
};

} // namespace Dlp
