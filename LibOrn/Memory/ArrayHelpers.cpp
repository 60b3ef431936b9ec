#include "LibOrn/Memory/ArrayHelpers.h"

#include <zlib.h>

#include <cstdint>

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace ArrayHelpers {

using LibOrn::Errors::Fatal;

namespace {

// Function-local so that encoders called from other static initialisers
// never see an unconstructed alphabet.
const std::string &defaultChars()
{
  static const std::string s_Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  return s_Chars;
}

const int c_NumDigits = 64;
const int c_PaddingIndex = 64;

// Points the stream at all size input bytes and at the whole allocation of
// out (whose size is the allocation meanwhile); returns the room.
unsigned int attachStream(z_stream &strm, const unsigned char *data, unsigned int size,
                          Array<unsigned char> &out)
{
  // zlib rejects a null output pointer even with no room; room 0 must still
  // read as "output full".
  static unsigned char s_NoRoom;
  const unsigned int room = out.allocSize();
  out.truncate(room);
  strm.next_in = const_cast<unsigned char *>(data);
  strm.avail_in = size;
  strm.next_out = out.raw() != nullptr ? out.raw() : &s_NoRoom;
  strm.avail_out = room;
  return room;
}

} // namespace

const std::string default_base64_chars = defaultChars();
const std::string custom_base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789___";

unsigned int packBound(unsigned int size)
{
  return static_cast<unsigned int>(compressBound(size)) + 1u;
}

unsigned int pack(const unsigned char *data, unsigned int size, Array<unsigned char> &out)
{
  z_stream strm = {};
  int ret = deflateInit(&strm, Z_DEFAULT_COMPRESSION);
  orn_assert(ret == Z_OK);
  const unsigned int room = attachStream(strm, data, size, out);
  ret = deflate(&strm, Z_FINISH);
  const unsigned int unused = strm.avail_out;
  deflateEnd(&strm);
  // The stream must be finished and leave at least one byte unused.
  if (ret != Z_STREAM_END || unused == 0) {
    throw Fatal("[ArrayHelpers::pack] error");
  }
  out.truncate(room - unused);
  return room - unused;
}

unsigned int unpack(const unsigned char *data, unsigned int size, Array<unsigned char> &out)
{
  z_stream strm = {};
  int ret = inflateInit(&strm);
  orn_assert(ret == Z_OK);
  const unsigned int room = attachStream(strm, data, size, out);
  ret = inflate(&strm, Z_NO_FLUSH);
  const unsigned int unused = strm.avail_out;
  inflateEnd(&strm);
  if (ret == Z_STREAM_ERROR || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_NEED_DICT) {
    throw Fatal("[ArrayHelpers::unpack] error");
  }
  // Not at the end of the stream with room left: the input ran out, so the
  // data is truncated and the rest of the output would be garbage.
  if (ret != Z_STREAM_END && unused > 0) {
    throw Fatal("[ArrayHelpers::unpack] error");
  }
  out.truncate(room - unused);
  return room - unused;
}

std::string base64_encode(const unsigned char *data, unsigned int size, const std::string &chars)
{
  orn_assert(chars.size() > size_t(c_PaddingIndex));
  std::string text;
  text.reserve((size_t(size) + 2) / 3 * 4);
  unsigned int n = 0;
  for (; n + 3 <= size; n += 3) {
    const unsigned char b0 = data[n], b1 = data[n + 1], b2 = data[n + 2];
    text += chars[b0 >> 2];
    text += chars[((b0 & 3) << 4) | (b1 >> 4)];
    text += chars[((b1 & 15) << 2) | (b2 >> 6)];
    text += chars[b2 & 63];
  }
  const unsigned int rest = size - n;
  if (rest > 0) {
    const unsigned char b0 = data[n];
    const unsigned char b1 = rest > 1 ? data[n + 1] : 0;
    text += chars[b0 >> 2];
    text += chars[((b0 & 3) << 4) | (b1 >> 4)];
    text += rest > 1 ? chars[(b1 & 15) << 2] : chars[c_PaddingIndex];
    text += chars[c_PaddingIndex];
  }
  return text;
}

std::string base64_encode(const unsigned char *data, unsigned int size)
{
  return base64_encode(data, size, defaultChars());
}

unsigned int base64_decode(const std::string &text, Array<unsigned char> &out, const std::string &chars)
{
  orn_assert(chars.size() > size_t(c_PaddingIndex));
  // Digit value of each character: its first occurrence in the alphabet;
  // -1 stops reading (padding or any other character).
  int value[256];
  for (int &v : value) {
    v = -1;
  }
  for (int d = c_NumDigits - 1; d >= 0; --d) {
    value[static_cast<unsigned char>(chars[d])] = d;
  }
  value[static_cast<unsigned char>(chars[c_PaddingIndex])] = -1;

  const unsigned int room = out.allocSize();
  out.truncate(room);
  unsigned char *dst = out.raw();
  unsigned int produced = 0;
  auto store = [&](unsigned int byte) {
    if (produced >= room) {
      throw Fatal("[ArrayHelpers::base64_decode] output buffer is not large enough");
    }
    dst[produced++] = static_cast<unsigned char>(byte & 255u);
  };

  unsigned int group = 0; // collected digits, 6 bits each
  int digits = 0;
  for (char c : text) {
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) {
      break;
    }
    group = (group << 6) | unsigned(v);
    if (++digits == 4) {
      store(group >> 16);
      store(group >> 8);
      store(group);
      group = 0;
      digits = 0;
    }
  }
  // Missing digits of a last group count as zero.
  if (digits >= 2) {
    group <<= 6 * (4 - digits);
    store(group >> 16);
    if (digits == 3) {
      store(group >> 8);
    }
  }
  out.truncate(produced);
  return produced;
}

unsigned int base64_decode(const std::string &text, Array<unsigned char> &out)
{
  return base64_decode(text, out, defaultChars());
}

std::string packToBase64(const unsigned char *data, unsigned int size)
{
  Array<unsigned char> packed;
  packed.allocate(packBound(size));
  pack(data, size, packed);
  return base64_encode(packed.raw(), packed.size());
}

void unpackFromBase64(const std::string &text, unsigned int size, Array<unsigned char> &out)
{
  // Four digits give at most three bytes; sizes are checked in 64 bits
  // before anything is allocated.
  const uint64_t room = (uint64_t(text.size()) + 3) / 4 * 3;
  if (room > UINT32_MAX || size == UINT32_MAX) {
    throw Fatal("[ArrayHelpers::unpackFromBase64] packed text of %llu characters for %u bytes is too large",
                (unsigned long long)text.size(), size);
  }
  Array<unsigned char> packed;
  packed.allocate(static_cast<unsigned int>(room));
  base64_decode(text, packed);
  // One byte of spare room tells a stream of exactly size bytes from a
  // longer one.
  out.allocate(size + 1);
  const unsigned int produced = unpack(packed.raw(), packed.size(), out);
  if (produced != size) {
    throw Fatal("[ArrayHelpers::unpackFromBase64] packed data holds %s bytes than the %u expected",
                produced < size ? "fewer" : "more", size);
  }
  out.truncate(size);
}

} // namespace ArrayHelpers
} // namespace LibOrn
