/*
 * Opens files as binary streams and moves length-prefixed strings through them. Errors show only
 * in the stream state, so callers test the stream after opening and after each record.
 */
#include "LibOrn/CppHelpers/BinStream.h"

#include <cstdint>

namespace LibOrn {
namespace CppHelpers {

ibinstream::ibinstream(const char *fileName) : std::istream(nullptr)
{
  // The base starts with no buffer because m_File is constructed after it. Attaching the buffer
  // also resets the error state, so this must come before a failed open sets failbit.
  rdbuf(&m_File);
  if (m_File.open(fileName, std::ios::in | std::ios::binary) == nullptr) {
    setstate(std::ios::failbit);
  }
}

obinstream::obinstream(const char *fileName) : std::ostream(nullptr)
{
  rdbuf(&m_File);
  if (m_File.open(fileName, std::ios::out | std::ios::trunc | std::ios::binary) == nullptr) {
    setstate(std::ios::failbit);
  }
}

obinstream &operator<<(obinstream &stream, const std::string &text)
{
  // The record's length field is 32-bit signed: a longer text cannot be
  // stored, and writing a wrapped length would corrupt the stream.
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    stream.setstate(std::ios::failbit);
    return stream;
  }
  int32_t length = static_cast<int32_t>(text.size());
  stream.write(reinterpret_cast<const char *>(&length), sizeof(length));
  for (int32_t i = 0; i < length; ++i) {
    stream.put(text[static_cast<size_t>(i)]);
  }
  return stream;
}

ibinstream &operator>>(ibinstream &stream, std::string &text)
{
  int32_t length = 0;
  stream.read(reinterpret_cast<char *>(&length), sizeof(length));
  // A length cut short by the end of the stream is handled like a negative one.
  if (!stream || length < 0) {
    text.clear();
    stream.setstate(std::ios::failbit);
    return stream;
  }
  text.assign(static_cast<size_t>(length), ' ');
  for (int32_t i = 0; i < length; ++i) {
    int c = stream.get();
    // get() has already set failbit here, so leaving the loop is enough to report the short
    // record.
    if (c == std::char_traits<char>::eof()) {
      break;
    }
    text[static_cast<size_t>(i)] = static_cast<char>(c);
  }
  return stream;
}

} // namespace CppHelpers
} // namespace LibOrn
