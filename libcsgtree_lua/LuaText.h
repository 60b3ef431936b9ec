#pragma once
// Text as solids: a Font (TrueType, read by stb_truetype) turns a text into
// a union of letters extruded one unit along Z, laid out left to right.

#include "libcsgtree_lua/LuaShape.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <memory>
#include <string>
#include <vector>

struct lua_State;
class FontFile;

struct lua_Font
{
  std::shared_ptr<FontFile> m_File;
  float m_SpaceWidth = 0.0f; // (advance + left side bearing of ' ') / 256

  // Fatal "Could not load font '<path>'..." when the file is not a font
  // this reader can read.
  void load(const std::string &path);
  // Outlines are font units / 256; spacing 0 adds the font's kerning
  // between letters, any other spacing replaces it.  Fatal "Font::str -
  // expects at least one letter as input string" for an empty text.
  lua_Shape str(lua_State *L, const std::string &text, float spacing);
};

// One letter's contours (font units / 256, z = 0), each reversed from the
// font's order; curves give 15 points each, without their end point.
void stb_make_letter(const FontFile &font, wchar_t codepoint,
                     std::vector<std::vector<LibOrn::Math::Tuple<float, 3>>> &contours);

lua_Font lua_font(lua_State *L, const std::string &path);
// The font installed beside the program: "<exe folder>../assets/Cousine-Regular.ttf".
lua_Font lua_font_default(lua_State *L);

namespace LuaText {
// font (with a path and without) and the class Font; path is not used.
void registerBindings(lua_State *L, const std::string &path);
} // namespace LuaText
