/*
 * Holds a font's bytes, checks their structure once, and then answers glyph queries through
 * stb_truetype. Both constructors end in check, which records the table positions and initialises
 * m_Info, so no query can run on a font that failed. Outlines get a second check per glyph:
 * glyphShape asks glyphReadable before it lets stb_truetype decode anything.
 */
#include "libcsgtree_lua/FontFile.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"

#include <cstring>
#include <map>

namespace {

// Reads relative to a checked start reach at most a few 16-bit ranges
// further (glyph points, pair sets, class tables).
const size_t c_ZeroTail = size_t(4) << 20;
// Larger files are not fonts this program reads.
const size_t c_MaxFontBytes = size_t(64) << 20;

struct t_Table
{
  unsigned offset = 0, length = 0;
};

// Big-endian reader over bytes it does not own. A read outside the size gives 0 instead of
// touching memory, so check can follow a bad offset and simply find a count of zero.
class FontBytes
{
public:
  FontBytes(const unsigned char *data, size_t size) : m_Data(data), m_Size(size) {}
  // Testing at first keeps the subtraction from wrapping, and at + n is never formed. With size
  // 100, at 98 and n 4, 4 <= 2 fails.
  bool has(size_t at, size_t n) const { return at <= m_Size && n <= m_Size - at; }
  unsigned u16(size_t at) const { return has(at, 2) ? unsigned(m_Data[at] << 8 | m_Data[at + 1]) : 0; }
  unsigned u32(size_t at) const { return has(at, 4) ? (u16(at) << 16 | u16(at + 2)) : 0; }

private:
  const unsigned char *m_Data;
  size_t m_Size;
};

} // namespace

FontFile::~FontFile() = default;

int FontFile::glyphIndex(int codepoint) const
{
  return stbtt_FindGlyphIndex(m_Info.get(), codepoint);
}

std::vector<FontFile::t_Vertex> FontFile::glyphShape(int glyph) const
{
  std::vector<t_Vertex> out;
  if (!glyphReadable(glyph)) {
    return out;
  }
  stbtt_vertex *v = nullptr;
  const int n = stbtt_GetGlyphShape(m_Info.get(), glyph, &v);
  for (int i = 0; i < n; ++i) {
    out.push_back(t_Vertex{int(v[i].type), float(v[i].x), float(v[i].y), float(v[i].cx), float(v[i].cy),
                           float(v[i].cx1), float(v[i].cy1)});
  }
  // The array belongs to stb_truetype's allocator, so it is copied out above and released here.
  stbtt_FreeShape(m_Info.get(), v);
  return out;
}

int FontFile::kernAdvance(int first, int second) const
{
  return stbtt_GetCodepointKernAdvance(m_Info.get(), first, second);
}

void FontFile::horizontalMetrics(int codepoint, int &advance, int &leftSideBearing) const
{
  stbtt_GetCodepointHMetrics(m_Info.get(), codepoint, &advance, &leftSideBearing);
}

FontFile::FontFile(const std::string &path) : m_Info(new stbtt_fontinfo())
{
  std::string bytes;
  if (!LibOrn::System::File::readInputFile(path.c_str(), bytes, nullptr, c_MaxFontBytes)) {
    throw LibOrn::Errors::Fatal(
        "Could not load font '%s': cannot read the file (or it is larger than 64 MiB)", path.c_str());
  }
  m_Bytes.assign(bytes.begin(), bytes.end());
  check(path);
}

FontFile::FontFile(const std::string &name, std::vector<unsigned char> bytes)
    : m_Bytes(std::move(bytes)), m_Info(new stbtt_fontinfo())
{
  if (m_Bytes.size() > c_MaxFontBytes) {
    throw LibOrn::Errors::Fatal("Could not load font '%s': larger than 64 MiB", name.c_str());
  }
  check(name);
}

void FontFile::check(const std::string &name)
{
  // Must be taken before the zero tail is appended; glyphReadable relies on it to tell file bytes
  // from padding.
  m_Size = m_Bytes.size();
  const FontBytes f(m_Bytes.data(), m_Size);
  // Throws every time, so the code after a failed test can assume the test held.
  const auto fail = [&](const char *why) {
    throw LibOrn::Errors::Fatal("Could not load font '%s': %s", name.c_str(), why);
  };
  // Also guarantees the four bytes compared just below.
  if (m_Size < 12) {
    fail("the file is too short");
  }
  // The first font of a collection, else the file itself.
  const size_t start = std::memcmp(m_Bytes.data(), "ttcf", 4) == 0 ? f.u32(12) : 0;
  const unsigned numTables = f.u16(start + 4);
  if (!f.has(start + 12, size_t(numTables) * 16)) {
    fail("the table directory runs past the end of the file");
  }
  std::map<std::string, t_Table> tables;
  for (unsigned i = 0; i < numTables; ++i) {
    const size_t rec = start + 12 + size_t(i) * 16;
    t_Table t;
    // Directory offsets count from the beginning of the file, even inside a collection, so start
    // is not added.
    t.offset = f.u32(rec + 8);
    t.length = f.u32(rec + 12);
    if (!f.has(t.offset, t.length)) {
      fail("a table lies past the end of the file");
    }
    // emplace keeps the first record of a repeated tag, the same one stb_truetype's lookup finds.
    tables.emplace(std::string(reinterpret_cast<const char *>(&m_Bytes[rec]), 4), t);
  }
  for (const char *required : {"cmap", "head", "hhea", "hmtx", "loca", "glyf", "maxp"}) {
    if (tables.count(required) == 0) {
      fail("a table of TrueType outlines is missing");
    }
  }
  const t_Table head = tables["head"], hhea = tables["hhea"], hmtx = tables["hmtx"], maxp = tables["maxp"];
  const t_Table cmap = tables["cmap"], loca = tables["loca"], glyf = tables["glyf"];
  // Each minimum covers the last field read below: head up to 50 + 2, hhea up to 34 + 2, maxp up
  // to 4 + 2.
  if (head.length < 54 || hhea.length < 36 || maxp.length < 6 || cmap.length < 4) {
    fail("a header table is too short");
  }
  m_NumGlyphs = int(f.u16(maxp.offset + 4));
  m_LongLoca = f.u16(head.offset + 50) != 0;
  m_Glyf = glyf.offset;
  m_GlyfLength = glyf.length;
  m_Loca = loca.offset;
  const size_t entry = m_LongLoca ? 4 : 2;
  // There is one entry more than glyphs, because a glyph ends where the next begins: 100 glyphs
  // need 202 bytes in the short form, 404 in the long.
  if (loca.length < (size_t(m_NumGlyphs) + 1) * entry) {
    fail("the glyph locations are fewer than the glyphs");
  }
  for (int g = 0; g <= m_NumGlyphs; ++g) {
    // The short form stores half the offset, so an entry of 300 means byte 600.
    const size_t at =
        m_LongLoca ? f.u32(loca.offset + size_t(g) * 4) : size_t(f.u16(loca.offset + size_t(g) * 2)) * 2;
    if (at > glyf.length) {
      fail("a glyph lies outside the glyph table");
    }
  }
  const unsigned longMetrics = f.u16(hhea.offset + 34);
  // Zero is refused because glyphs past the count reuse the last long metric, which must exist.
  if (longMetrics == 0 || hmtx.length < size_t(longMetrics) * 4) {
    fail("the horizontal metrics are shorter than their count");
  }
  const unsigned encodings = f.u16(cmap.offset + 2);
  if (cmap.length < 4 + size_t(encodings) * 8) {
    fail("the character map's encodings run past the map");
  }
  for (unsigned e = 0; e < encodings; ++e) {
    const size_t sub = f.u32(cmap.offset + 4 + size_t(e) * 8 + 4);
    // Sixteen bytes reach past the group count at offset 12, which is read next.
    if (sub + 16 > cmap.length) {
      fail("a character map lies outside the map");
    }
    const unsigned format = f.u16(cmap.offset + sub);
    // These formats hold 12-byte groups after a 16-byte header, so 100 groups need 1216 bytes.
    if ((format == 12 || format == 13) &&
        size_t(f.u32(cmap.offset + sub + 12)) * 12 + 16 > size_t(cmap.length) - sub) {
      fail("a character map's groups run past the map");
    }
  }
  const auto gpos = tables.find("GPOS");
  if (gpos != tables.end()) {
    // Class-based pair kerning indexes a class1 x class2 array: it must fit.
    const size_t g = gpos->second.offset;
    const size_t lookups = g + f.u16(g + 8);
    const unsigned numLookups = f.u16(lookups);
    for (unsigned l = 0; l < numLookups; ++l) {
      const size_t lookup = lookups + f.u16(lookups + 2 + 2 * l);
      // Only pair adjustment lookups, type 2, hold the class arrays checked here.
      if (f.u16(lookup) != 2) {
        continue;
      }
      const unsigned subtables = f.u16(lookup + 4);
      for (unsigned s = 0; s < subtables; ++s) {
        const size_t table = lookup + f.u16(lookup + 6 + 2 * s);
        if (f.u16(table) == 2 && !f.has(table + 16, size_t(f.u16(table + 12)) * f.u16(table + 14) * 2)) {
          fail("a kerning class table runs past the end of the file");
        }
      }
    }
  }
  // The tail has to be added before stbtt_InitFont, which keeps a pointer into these bytes;
  // resizing m_Bytes later would leave it dangling.
  m_Bytes.resize(m_Size + c_ZeroTail, 0);
  if (stbtt_InitFont(m_Info.get(), m_Bytes.data(), int(start)) == 0) {
    fail("not a TrueType font");
  }
}

// Walks composites with an explicit stack instead of recursion. A glyph that contains itself is
// pushed one level deeper each time and is refused at depth 9.
bool FontFile::glyphReadable(int glyph) const
{
  const FontBytes f(m_Bytes.data(), m_Size);
  // (glyph, depth) pairs still to look at; every component is visited, so
  // the visits are bounded as well as the depth.
  std::vector<std::pair<int, int>> pending{{glyph, 0}};
  int visits = 0;
  while (!pending.empty()) {
    const int g = pending.back().first, depth = pending.back().second;
    pending.pop_back();
    // Depth alone does not bound the work: 20 components per level already make 8000 glyphs at the
    // third level, so visits are capped too.
    if (g < 0 || g >= m_NumGlyphs || depth > 8 || ++visits > 4096) {
      return false;
    }
    const size_t g1 = m_LongLoca ? f.u32(m_Loca + size_t(g) * 4) : size_t(f.u16(m_Loca + size_t(g) * 2)) * 2;
    const size_t g2 =
        m_LongLoca ? f.u32(m_Loca + size_t(g) * 4 + 4) : size_t(f.u16(m_Loca + size_t(g) * 2 + 2)) * 2;
    if (g2 <= g1 || g2 - g1 < 10) {
      continue; // no outline
    }
    // The count is signed: 0xFFFF reads as -1, which marks a composite.
    const int contours = int16_t(f.u16(m_Glyf + g1));
    if (contours >= 0) {
      // Every contour needs two points or more: stb_truetype reads the
      // point after a contour's first one.
      if (g1 + 10 + size_t(contours) * 2 > g2) {
        return false;
      }
      // Starting at -1 lets the first contour use the same formula: ends 3 and 7 give 4 points
      // each, while a first end of 0 gives 1 and is refused. Ends that do not increase fail as
      // well.
      long previous = -1;
      for (int c = 0; c < contours; ++c) {
        const long end = long(f.u16(m_Glyf + g1 + 10 + size_t(c) * 2));
        if (end - previous < 2) {
          return false;
        }
        previous = end;
      }
      continue;
    }
    size_t at = m_Glyf + g1 + 10;
    const size_t end = m_Glyf + g2;
    // Bit 0x20 means another component follows; it is preset so that the first record is read.
    unsigned flags = 0x20;
    while ((flags & 0x20) != 0) {
      if (at + 4 > end) {
        return false;
      }
      flags = f.u16(at);
      pending.push_back({int(f.u16(at + 2)), depth + 1});
      // Steps over flags and glyph index, then arguments of 4 or 2 bytes, then the optional scale:
      // flags 0x29 advance by 4 + 4 + 2 = 10.
      at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
    }
  }
  return true;
}
