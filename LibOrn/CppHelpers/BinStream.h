#pragma once
// Byte streams with the standard read and write operations, plus a binary
// string record: a signed 32-bit length in the machine's byte order
// (little-endian on the target), then exactly that many bytes, no terminator.

#include <fstream>
#include <istream>
#include <ostream>
#include <string>

namespace LibOrn {
namespace CppHelpers {

class ibinstream : public std::istream
{
public:
  // Reads from an existing buffer (a std::stringbuf in tests), not owned.
  explicit ibinstream(std::streambuf *buffer) : std::istream(buffer) {}
  // Opens `fileName` for binary reading; the stream is failed when it cannot.
  explicit ibinstream(const char *fileName);

private:
  std::filebuf m_File;
};

class obinstream : public std::ostream
{
public:
  // Writes to an existing buffer, not owned.
  explicit obinstream(std::streambuf *buffer) : std::ostream(buffer) {}
  // Creates `fileName` for binary writing; the stream is failed when it cannot.
  explicit obinstream(const char *fileName);

private:
  std::filebuf m_File;
};

// Writes the string record (length, then the bytes one at a time).
obinstream &operator<<(obinstream &stream, const std::string &text);

// Reads the length, makes `text` that many spaces long, then reads the bytes
// into it one at a time.  When the stream ends early the remaining
// characters stay spaces and the stream is left failed.  A negative length
// (corrupt data) leaves `text` empty and fails the stream.
ibinstream &operator>>(ibinstream &stream, std::string &text);

} // namespace CppHelpers
} // namespace LibOrn
