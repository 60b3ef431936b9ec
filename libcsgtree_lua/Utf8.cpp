/*
 * Decodes one sequence per loop pass: the lead byte sets the length, the first payload bits and
 * the smallest value allowed, and each continuation byte adds six bits before the result is
 * range-checked.
 */
#include "libcsgtree_lua/Utf8.h"

#include <stdexcept>

std::wstring Utf8Converter::fromBytes(const std::string &text) const
{
  std::wstring out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  auto fail = []() { throw std::range_error("wstring_convert::from_bytes"); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    int extra;
    unsigned long cp;
    unsigned long minimum;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
      minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
      minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
      minimum = 0x10000;
    } else {
      fail();
      return out;
    }
    // i + extra is the index of the sequence's last byte, so this keeps the reads below inside the
    // text.
    if (i + extra >= n) {
      fail();
    }
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) {
        fail();
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      fail();
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += extra + 1;
  }
  return out;
}
