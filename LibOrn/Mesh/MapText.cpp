/*
 * Reads quoted pairs and origins from map text, and tests counts that a file declares against its
 * size in bytes.
 */
#include "LibOrn/Mesh/MapText.h"

#include "LibOrn/Mesh/MeshFile.h"

#include <cstdio>

namespace LibOrn {
namespace Mesh {
namespace MapText {

void readPair(t_Parser &parser, std::string &key, std::string &value)
{
  key = parser.readString("\"");
  // The first call is for the quote closing the key, the second for the one opening the value.
  parser.reachChar('"');
  parser.reachChar('"');
  value = parser.readString("\"");
  parser.reachChar('"');
}

void scanOrigin(const std::string &value, Math::Tuple<float, 3> &origin)
{
  sscanf(value.c_str(), "%f %f %f", &origin.x, &origin.y, &origin.z);
}

uint64_t fileSize(const char *path)
{
  MeshFile f(path, "rb");
  return f.isOpen() ? f.size() : 0;
}

void checkCount(const char *reader, const char *what, int64_t count, uint64_t fileBytes, const char *path)
{
  // Negative counts are caught before the cast, which would wrap them to huge values. With
  // fileBytes 0, only a count of 0 passes.
  if (count < 0 || uint64_t(count) > fileBytes) {
    throw Errors::Fatal("%s - %s %lld cannot be held by file '%s'", reader, what, (long long)count, path);
  }
}

} // namespace MapText
} // namespace Mesh
} // namespace LibOrn
