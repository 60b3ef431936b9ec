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

#include <memory>
#include <string>
#include <vector>

struct stbtt_fontinfo;

// The reader's own copy of stb_truetype is private to FontFile.cpp: the
// interface library links the system's copy, built with other options.
class FontFile
{
public:
  // One outline command in font units (the kinds of stb_truetype).
  struct t_Vertex
  {
    enum e_Kind : int
    {
      e_Move = 1,
      e_Line = 2,
      e_Quadratic = 3,
      e_Cubic = 4
    };
    int kind;
    float x, y, cx, cy, cx1, cy1;
  };

  // Reads and checks the file; Fatal "Could not load font '<path>': <why>"
  // when it is not a TrueType font this reader can read safely.
  explicit FontFile(const std::string &path);
  // The same checks on bytes in memory (named by `name` in errors).
  FontFile(const std::string &name, std::vector<unsigned char> bytes);

  ~FontFile();
  FontFile(const FontFile &) = delete;
  FontFile &operator=(const FontFile &) = delete;

  int glyphIndex(int codepoint) const;
  // The glyph's outline; empty when it has none or cannot be read.
  std::vector<t_Vertex> glyphShape(int glyph) const;
  // Kerning between two code points, in font units.
  int kernAdvance(int first, int second) const;
  void horizontalMetrics(int codepoint, int &advance, int &leftSideBearing) const;
  // True when the glyph's outline can be read: contours of two points or
  // more, composites nesting at most eight deep over existing glyphs.
  bool glyphReadable(int glyph) const;

private:
  void check(const std::string &name);

  std::vector<unsigned char> m_Bytes; // the file, then a zero tail
  size_t m_Size = 0;                  // bytes of the file
  std::unique_ptr<stbtt_fontinfo> m_Info;
  int m_NumGlyphs = 0;
  unsigned m_Glyf = 0, m_GlyfLength = 0, m_Loca = 0;
  bool m_LongLoca = false;
};
