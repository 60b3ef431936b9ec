/*
 * Turns Base64 text back into bytes, and writes shader text to a file. decode collects four 6-bit
 * values at a time and repacks them as three bytes.
 */
#include "LibOrn/GLHelpers/AutoBindShader.h"

#include "LibOrn/GLHelpers/GLCommon.h"

namespace AutoBindShader {

namespace {
int base64Value(char c)
{
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  // Marks "=" as well as foreign characters, so decode needs a single test to stop.
  return -1;
}
} // namespace

std::string decode(const std::string &text)
{
  std::string out;
  out.reserve(text.size() / 4 * 3);
  int group[4];
  int n = 0;
  for (char c : text) {
    int v = base64Value(c);
    if (v < 0) {
      break; // "=" or a character outside the alphabet ends the text
    }
    group[n++] = v;
    if (n == 4) {
      // For "TWFu" the values 19, 22, 5 and 46 give 77, 97 and 110, the bytes of "Man".
      out += char((group[0] << 2) | (group[1] >> 4));
      out += char(((group[1] & 15) << 4) | (group[2] >> 2));
      out += char(((group[2] & 3) << 6) | group[3]);
      n = 0;
    }
  }
  // A single leftover character holds only 6 bits, less than a byte, and is dropped.
  if (n >= 2) {
    out += char((group[0] << 2) | (group[1] >> 4));
  }
  if (n == 3) {
    out += char(((group[1] & 15) << 4) | (group[2] >> 2));
  }
  return out;
}

void dumpSource(const std::string &fileName, const std::string &source)
{
  // Binary mode keeps the line ends as they are in the source.
  std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
  f << source;
}

} // namespace AutoBindShader
