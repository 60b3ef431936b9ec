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

} // namespace ImageTest
