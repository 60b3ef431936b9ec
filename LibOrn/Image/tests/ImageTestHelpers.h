#pragma once
// Pixel comparison and the shared file helpers for the image tests.

#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/tests/TestFiles.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace ImageTest {

using TestFiles::fatalMessage;
using TestFiles::fixture;
using TestFiles::readBytes;
using TestFiles::TempDir;
using TestFiles::writeBytes;

inline bool exists(const std::string &path)
{
  return std::filesystem::exists(path);
}

// Same size, component layout and bytes.
inline bool samePixels(const LibOrn::Image::Image &a, const LibOrn::Image::Image &b)
{
  if (a.w() != b.w() || a.h() != b.h() || a.numComp() != b.numComp() || a.sizeOfComp() != b.sizeOfComp()) {
    return false;
  }
  return memcmp(a.raw(), b.raw(), size_t(a.w()) * a.h() * a.numComp() * a.sizeOfComp()) == 0;
}

// An 18-byte header: type, depth, size, colour map (length, entry bits).
inline std::string tgaHeader(int type, int depth, int w, int h, int mapLength = 0, int mapBits = 0,
                             int idLength = 0)
{
  std::string s(18, '\0');
  s[0] = char(idLength);
  s[1] = char(mapLength > 0 ? 1 : 0);
  s[2] = char(type);
  s[5] = char(mapLength & 255);
  s[6] = char(mapLength >> 8);
  s[7] = char(mapBits);
  s[12] = char(w & 255);
  s[13] = char(w >> 8);
  s[14] = char(h & 255);
  s[15] = char(h >> 8);
  s[16] = char(depth);
  return s;
}

inline std::string tgaBytes(std::initializer_list<int> b)
{
  std::string s;
  for (int v : b) {
    s.push_back(char(v));
  }
  return s;
}

} // namespace ImageTest
