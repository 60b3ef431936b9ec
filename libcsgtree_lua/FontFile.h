#pragma once
// A TrueType font file checked before stb_truetype reads it.
//
// stb_truetype trusts every offset in the file.  The checks here keep its
// reads inside the bytes held: the table directory and the tables it uses
// lie inside the file, glyph locations lie inside the glyph table, character
// map subtables lie inside the map, composite glyphs nest boundedly and
// without cycles, and class-based kerning arrays fit their table.  The
// reads that stay relative to a checked start and are bounded by 16-bit
// counts land in a zero tail kept after the file's bytes.

#include <stb/stb_truetype.h>

#include <string>
#include <vector>

class FontFile
{
public:
  // Reads and checks the file; Fatal "Could not load font '<path>': <why>"
  // when it is not a TrueType font this reader can read safely.
  explicit FontFile(const std::string &path);
  // The same checks on bytes in memory (named by `name` in errors).
  FontFile(const std::string &name, std::vector<unsigned char> bytes);

  FontFile(const FontFile &) = delete;
  FontFile &operator=(const FontFile &) = delete;

  const stbtt_fontinfo &info() const { return m_Info; }
  // True when the glyph's outline can be read: contours of two points or
  // more, composites nesting at most eight deep over existing glyphs.
  bool glyphReadable(int glyph) const;

private:
  void check(const std::string &name);

  std::vector<unsigned char> m_Bytes; // the file, then a zero tail
  size_t m_Size = 0;                  // bytes of the file
  stbtt_fontinfo m_Info;
  int m_NumGlyphs = 0;
  unsigned m_Glyf = 0, m_GlyfLength = 0, m_Loca = 0;
  bool m_LongLoca = false;
};
