/*
 * Turns text into solids by reading glyph outlines, flattening them to contours, extruding each
 * contour and joining the results. A font must be loaded before str is called; copies of a font
 * share the loaded file. str walks the characters with a pen position, places each letter there
 * and moves on by the letter's measured width. Glyph coordinates stay in font units during curve
 * evaluation and are scaled by 1/256 when stored.
 */
#include "libcsgtree_lua/LuaText.h"

#include "libcsgtree_lua/FontFile.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptConsole.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Application.h"

#include <luabind/luabind.hpp>

#include <algorithm>
#include <stdexcept>

namespace {

typedef LibOrn::Math::Tuple<float, 3> t_FontPoint;
const float c_FontUnit = 0.00390625f; // 1 / 256

t_FontPoint fontPoint(float x, float y)
{
  return t_FontPoint(x * c_FontUnit, y * c_FontUnit, 0.0f);
}

// The last point of the last contour, back in font units.
void curveStart(const std::vector<std::vector<t_FontPoint>> &contours, float &x, float &y)
{
  if (contours.empty() || contours.back().empty()) {
    x = y = 0.0f;
    return;
  }
  // The cast drops fractions towards zero: a point stored from 2.5 font units comes back as 2.
  x = float(int(contours.back().back()[0] * 256.0f));
  y = float(int(contours.back().back()[1] * 256.0f));
}

} // namespace

// Expects an empty contours vector: nothing is cleared, and the final loop reverses every contour
// in it, including any that were there before.
void stb_make_letter(const FontFile &font, wchar_t codepoint, std::vector<std::vector<t_FontPoint>> &contours)
{
  const std::vector<FontFile::t_Vertex> shape = font.glyphShape(font.glyphIndex(int(codepoint)));
  for (const FontFile::t_Vertex &v : shape) {
    if (v.kind == FontFile::t_Vertex::e_Move) {
      contours.emplace_back(1, fontPoint(v.x, v.y));
      continue;
    }
    if (contours.empty()) {
      contours.emplace_back(); // a malformed outline that starts without a move
    }
    float x0, y0;
    // Segments carry no start of their own, so it is taken from the last stored point. After a
    // curve that is the point at t = 15/16.
    curveStart(contours, x0, y0);
    if (v.kind == FontFile::t_Vertex::e_Line) {
      contours.back().push_back(fontPoint(v.x, v.y));
    } else if (v.kind == FontFile::t_Vertex::e_Quadratic) {
      // Repeated linear interpolation at t = 1/16 to 15/16. With x0 = 0, cx = 256 and x = 0, t =
      // 0.5 gives 0.5 * 128 + 0.5 * 128 = 128, stored as 0.5.
      for (int k = 1; k < 16; ++k) {
        const float t = k / 16.0f, s = 1.0f - t;
        contours.back().push_back(fontPoint(s * (s * x0 + t * v.cx) + t * (s * v.cx + t * v.x),
                                            s * (s * y0 + t * v.cy) + t * (s * v.cy + t * v.y)));
      }
    } else if (v.kind == FontFile::t_Vertex::e_Cubic) {
      for (int k = 1; k < 16; ++k) {
        const float t = k / 16.0f, s = 1.0f - t;
        // The same scheme one level deeper: three interpolations between neighbouring points, then
        // two between those, then one.
        const float ax = s * x0 + t * v.cx, ay = s * y0 + t * v.cy;
        const float bx = s * v.cx + t * v.cx1, by = s * v.cy + t * v.cy1;
        const float dx = s * v.cx1 + t * v.x, dy = s * v.cy1 + t * v.y;
        contours.back().push_back(fontPoint(s * (s * ax + t * bx) + t * (s * bx + t * dx),
                                            s * (s * ay + t * by) + t * (s * by + t * dy)));
      }
    } else {
      throw LibOrn::Errors::Fatal("Unhandled command in font decomposition");
    }
  }
  for (std::vector<t_FontPoint> &c : contours) {
    std::reverse(c.begin(), c.end());
  }
}

void lua_Font::load(const std::string &path)
{
  m_File = std::make_shared<FontFile>(path);
  int advance = 0, bearing = 0;
  m_File->horizontalMetrics(32, advance, bearing);
  // With an advance of 600 and a bearing of 40, a space is 640 / 256 = 2.5 wide.
  m_SpaceWidth = float(advance + bearing) * c_FontUnit;
}

lua_Shape lua_Font::str(lua_State *L, const std::string &text, float spacing)
{
  if (text.empty()) {
    throw LibOrn::Errors::Fatal("Font::str - expects at least one letter as input string");
  }
  if (!m_File) {
    throw LibOrn::Errors::Fatal("[font] no font loaded");
  }
  Script &script = ActiveScripts::running(L);
  const std::wstring codes = script.m_Converter.fromBytes(text);
  // Counts characters after decoding, not the bytes of the text.
  checkTableEntries("font", codes.size(), c_MaxTableEntries);
  float pen = 0.0f;
  std::vector<t_CSGTreeHandle> letters;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == 32) {
      pen += m_SpaceWidth;
      // An empty node keeps one entry per character. Spaces move the pen by their own width only,
      // without kerning or spacing.
      letters.push_back(t_CSGTreeHandle(new CSGTree()));
      continue;
    }
    std::vector<std::vector<t_FontPoint>> contours;
    stb_make_letter(*m_File, codes[i], contours);
    std::vector<t_CSGTreeHandle> solids;
    for (const auto &c : contours) {
      solids.push_back(csgtree_linear_extrude(t_FontPoint(0.0f, 0.0f, 1.0f), c, true));
    }
    t_CSGTreeHandle letter = csgtree_array_union(solids);
    float gap = 0.0f;
    // The first character has no predecessor, so it gets no gap.
    if (i > 0 && spacing == 0.0f) {
      gap = float(m_File->kernAdvance(int(codes[i - 1]), int(codes[i]))) * c_FontUnit;
    } else if (i > 0) {
      gap = spacing;
    }
    // The gap shifts this letter and is added to the pen again below. With pen 2, gap -0.25 and
    // width 1.5, the letter sits at 1.75 and the pen moves to 3.25.
    letter->m_Transform = CSGTree::t_Matrix::translation(t_FontPoint(pen + gap, 0.0f, 0.0f));
    const CSGTree::t_BBox box = CSGTreeVisitor::bbox(letter);
    // The pen follows the outline's extent instead of the font's advance; the translation set
    // above does not affect this difference.
    float width = box.isEmpty() ? 0.0f : box.maxs[0] - box.mins[0];
    if (box.isEmpty()) {
      // A letter without an outline still takes its place on the line.
      int advance = 0, bearing = 0;
      m_File->horizontalMetrics(int(codes[i]), advance, bearing);
      width = float(advance) * c_FontUnit;
    }
    pen += width + gap;
    letters.push_back(letter);
  }
  return makeShape(L, csgtree_array_union(letters));
}

lua_Font lua_font(lua_State *, const std::string &path)
{
  checkInputFile("font", path, "[font] file '" + path + "' not found");
  lua_Font font;
  font.load(path);
  return font;
}

lua_Font lua_font_default(lua_State *L)
{
  // The two parts are joined without a separator, so the executable path has to end with one.
  return lua_font(L, std::string(LibOrn::System::Application::executablePath()) +
                         "../assets/Cousine-Regular.ttf");
}

void LuaText::registerBindings(lua_State *L, const std::string &)
{
  using namespace luabind;
  // Both overloads share the name font and are told apart by the path argument; luabind supplies
  // the lua_State itself, so scripts do not pass it.
  module(L)[class_<lua_Font>("Font").def("str", &lua_Font::str), def("font", &lua_font),
            def("font", &lua_font_default)];
}
