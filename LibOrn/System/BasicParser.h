#pragma once
// Token reader of text files: one character at a time with one character of
// push-back.  The OBJ/MTL readers treat line ends as significant, the MAP and
// PROC readers treat them as blanks.
//
// Blanks are tab (9), carriage return (13) and space (32), and newline (10)
// when the parser was built with newlineIsBlank = true.
//
// Once a read meets the end of the file the stream's end flag stays set and
// every operation but readInt returns its empty result at once ("" / 0 /
// false).  A token of 1024 characters or more is bad input: it throws Fatal
// naming the file, and nothing is written past the token buffer.
//
// Usage:
//   FileStream stream("part.obj");          // throws Fatal when unreadable
//   Parser<FileStream> parser(stream, false);
//   const char *word = parser.readString("\n");

#include "LibOrn/Errors/Fatal.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace LibOrn {
namespace BasicParser {

// A file opened for binary reading plus its end-of-file flag.
class FileStream
{
public:
  // Throws Fatal "LibOrn::CppHelpers::FileStream - cannot open '<name>'",
  // followed by ": <reason>" (File::openInputFile) when something other than
  // a missing file bears the name: a FIFO or device is refused unopened.
  explicit FileStream(const char *fileName);
  // Closes the file unless the parser already did.
  ~FileStream();
  FileStream(const FileStream &) = delete;
  FileStream &operator=(const FileStream &) = delete;

  // Next byte (0..255), or EOF, in which case the end flag is set.
  int get()
  {
    if (m_File == nullptr) {
      m_Eof = true;
      return EOF;
    }
    int c = fgetc(m_File);
    if (c == EOF) {
      m_Eof = true;
    }
    return c;
  }
  // Pushes one character back; EOF is ignored.
  void unget(int c)
  {
    if (c != EOF && m_File != nullptr) {
      ungetc(c, m_File);
    }
  }
  bool eof() const { return m_Eof; }
  void close();
  const char *fileName() const { return m_FileName.c_str(); }

private:
  FILE *m_File = nullptr;
  bool m_Eof = false;
  std::string m_FileName;
};

template <class T_Stream> class Parser
{
public:
  // Buffer size of a token, terminator included: tokens hold at most 1023
  // characters.
  static const int StringBufferSize = 1024;

  // The parser reads `stream`, which must outlive it; the parser's destructor
  // closes the stream's file.
  Parser(T_Stream &stream, bool newlineIsBlank)
      : m_NewlineIsBlank(newlineIsBlank), m_Stream(&stream), m_Buffer(new char[StringBufferSize])
  {
    m_Buffer[0] = '\0';
  }
  ~Parser()
  {
    m_Stream->close();
    delete[] m_Buffer;
  }
  Parser(const Parser &) = delete;
  Parser &operator=(const Parser &) = delete;

  bool isBlank(int c) const { return c == '\t' || c == '\r' || c == ' ' || (m_NewlineIsBlank && c == '\n'); }

  // Drops blanks; true when a non-blank character follows (left unread),
  // false at the end of the file.
  bool skipSpaces()
  {
    if (m_Stream->eof()) {
      return false;
    }
    int c = readWhile([this](int r) { return isBlank(r); });
    if (c == EOF) {
      return false;
    }
    m_Stream->unget(c);
    return true;
  }

  // Reads up to and including the first `c`; false at the end of the file.
  bool reachChar(char c)
  {
    if (m_Stream->eof()) {
      return false;
    }
    const int wanted = static_cast<unsigned char>(c);
    return readWhile([wanted](int r) { return r != wanted; }) != EOF;
  }

  // The next token: blanks skipped, then characters up to (not including) a
  // character of `stops`, which stays unread.  The result is the parser's
  // buffer, valid until the next read.  The second argument has no effect.
  const char *readString(const char *stops, const char * = nullptr)
  {
    // A NUL byte is never a stop (strchr would match the set's terminator).
    return readToken([stops](int c) { return c == '\0' || strchr(stops, c) == nullptr; });
  }

  // The next number: the run of characters from "0123456789.-+e" converted
  // with strtod (so "1-2" gives 1, "1E5" gives 1 and leaves "E5"); 0 for an
  // empty run or at the end of the file.
  float readFloat()
  {
    const char *token = readToken([](int c) { return c != '\0' && strchr("0123456789.-+e", c) != nullptr; });
    if (token[0] == '\0') {
      return 0.0f;
    }
    double value = strtod(token, nullptr);
    // Out of float range: infinity, as rounding would give, without relying
    // on an out-of-range conversion.
    if (value > FLT_MAX) {
      return HUGE_VALF;
    }
    if (value < -FLT_MAX) {
      return -HUGE_VALF;
    }
    return static_cast<float>(value);
  }

  // The next integer: blanks skipped, an optional sign as the very first
  // character, then decimal digits; the first other character stays unread.
  // A lone sign, no digit or the end of the file give 0.  Values beyond the
  // int range are clamped to INT_MIN / INT_MAX.
  int readInt()
  {
    skipSpaces();
    long long value = 0;
    int sign = 1;
    bool first = true;
    for (;;) {
      int c = m_Stream->get();
      if (c == EOF) {
        break;
      }
      if (first && (c == '+' || c == '-')) {
        sign = (c == '-') ? -1 : 1;
      } else if (c >= '0' && c <= '9') {
        if (value <= static_cast<long long>(INT_MAX) + 1) {
          value = value * 10 + (c - '0');
        }
      } else {
        m_Stream->unget(c);
        break;
      }
      first = false;
    }
    long long result = sign * value;
    if (result > INT_MAX) {
      return INT_MAX;
    }
    if (result < INT_MIN) {
      return INT_MIN;
    }
    return static_cast<int>(result);
  }

  // Trims in place: the result starts at the first character of `s` outside
  // `chars`, and every character of `s` in `chars` becomes a terminator, so
  // the result is the first run of characters outside `chars`.  Uses no parser
  // state.
  static char *trim(char *s, const char *chars)
  {
    if (s[0] == '\0') {
      return s;
    }
    char *start = s;
    while (*start != '\0' && strchr(chars, *start) != nullptr) {
      ++start;
    }
    for (size_t i = strlen(s); i > 0; --i) {
      if (strchr(chars, s[i - 1]) != nullptr) {
        s[i - 1] = '\0';
      }
    }
    return start;
  }

  // The stream read by this parser.
  T_Stream &stream() { return *m_Stream; }

private:
  // Reads and drops characters while `drop(c)` holds; returns the first one
  // that does not (consumed) or EOF.
  template <class T_Drop> int readWhile(T_Drop drop)
  {
    for (;;) {
      int c = m_Stream->get();
      if (c == EOF || !drop(c)) {
        return c;
      }
    }
  }

  // Skips blanks, then appends characters while `accept(c)` holds; the first
  // refused character is pushed back.  Throws Fatal when the token would not
  // fit the buffer.
  template <class T_Accept> const char *readToken(T_Accept accept)
  {
    m_Buffer[0] = '\0';
    if (m_Stream->eof() || !skipSpaces()) {
      return m_Buffer;
    }
    int bufpos = 0;
    for (;;) {
      int c = m_Stream->get();
      if (c == EOF) {
        break;
      }
      if (!accept(c)) {
        m_Stream->unget(c);
        break;
      }
      if (bufpos >= StringBufferSize - 1) {
        m_Buffer[bufpos] = '\0';
        throw Errors::Fatal("LibOrn::BasicParser::Parser - token of %d characters or more in file '%s'",
                            StringBufferSize, m_Stream->fileName());
      }
      m_Buffer[bufpos++] = static_cast<char>(c);
    }
    m_Buffer[bufpos] = '\0';
    return m_Buffer;
  }

  bool m_NewlineIsBlank;
  T_Stream *m_Stream;
  char *m_Buffer;
};

} // namespace BasicParser
} // namespace LibOrn
