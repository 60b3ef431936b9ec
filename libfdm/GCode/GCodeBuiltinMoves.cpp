// The writer's own Marlin moves and the state they share with the profile.

#include "libfdm/GCode/GCodeBuiltinMoves.h"

#include "libfdm/GCode/LuaNames.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>

using namespace LibOrn::CppHelpers::Console;

namespace {

const char *const c_ZGlobal = "current_z";
const char *const c_FeedGlobal = "current_frate";
const char *const c_FeedChangedGlobal = "changed_frate";
// Their places in the bound state's names.
enum e_StateGlobal
{
  e_Z,
  e_Feed,
  e_FeedChanged
};

// The global `g` when it has Lua type `type`; false otherwise.
bool globalOfType(const LuaNames &names, e_StateGlobal g, int type, double &number, bool &boolean)
{
  lua_State *L = names.state();
  names.push(g);
  const bool ok = lua_type(L, -1) == type;
  if (ok && type == LUA_TNUMBER) {
    number = lua_tonumber(L, -1);
  } else if (ok) {
    boolean = lua_toboolean(L, -1) != 0;
  }
  lua_pop(L, 1);
  return ok;
}

// 10^k for k = 0..9.
const uint64_t c_Powers[10] = {1u,      10u,      100u,      1000u,      10000u,
                               100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// fixedFromBits with the number of digits known to the compiler (the
// divisions by 10^Digits become multiplications).
template <int Digits> size_t fixedDigits(double v, char *out)
{
  const uint64_t power = c_Powers[Digits];
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(bits));
  const int biased = int((bits >> 52) & 0x7ffu);
  const uint64_t frac = bits & ((uint64_t(1) << 52) - 1u);
  const uint64_t whole = biased == 0 ? frac : (frac | (uint64_t(1) << 52));
  const int shift = (biased == 0 ? 1 : biased) - 1075; // v = whole * 2^shift
  // v * 10^Digits exactly, then rounded to the nearest integer, ties to
  // even, as the C library rounds.
  typedef unsigned __int128 u128;
  const u128 scaled = u128(whole) * power;
  u128 units = 0;
  if (shift >= 0) {
    if (shift > 10) {
      return 0; // far beyond a printer's numbers
    }
    units = scaled << shift;
  } else if (-shift < 120) {
    const int s = -shift;
    units = scaled >> s;
    const u128 rest = scaled - (units << s);
    const u128 half = u128(1) << (s - 1);
    if (rest > half || (rest == half && (units & 1u) != 0)) {
      ++units;
    }
  } // else below 2^-66 (scaled < 2^83): rounds to 0
  if ((units >> 63) != 0) {
    return 0;
  }
  const uint64_t u = uint64_t(units);
  char *p = out;
  if ((bits >> 63) != 0) {
    *p++ = '-'; // "-0.000" as the C library writes it
  }
  p = std::to_chars(p, p + 24, u / power).ptr;
  if (Digits > 0) {
    uint64_t f = u % power;
    *p++ = '.';
    for (int i = Digits - 1; i >= 0; --i) {
      p[i] = char('0' + f % 10u);
      f /= 10u;
    }
    p += Digits;
  }
  return size_t(p - out);
}

} // namespace

size_t GCodeBuiltinMoves::formatFixed(double v, int digits, char *out)
{
  const size_t n = fixedFromBits(v, digits, out);
  if (n > 0) {
    return n;
  }
  // to_chars gives the digits of printf's "%.*f" too (both round the exact
  // value of the double), for any double.
  const std::to_chars_result r = std::to_chars(out, out + c_MaxNumber, v, std::chars_format::fixed, digits);
  if (r.ec == std::errc()) {
    return size_t(r.ptr - out);
  }
  const int written = std::snprintf(out, c_MaxNumber, "%0.*f", digits, v);
  return written < 0 ? 0 : std::min(size_t(written), c_MaxNumber - 1);
}

size_t GCodeBuiltinMoves::fixedFromBits(double v, int digits, char *out)
{
  if (!std::isfinite(v)) {
    return 0;
  }
  switch (digits) {
  case 3:
    return fixedDigits<3>(v, out);
  case 6:
    return fixedDigits<6>(v, out);
  case 9:
    return fixedDigits<9>(v, out);
  default:
    return 0; // the profile's formats have 3, 6 or 9 digits
  }
}

bool GCodeBuiltinMoves::declared(lua_State *L)
{
  lua_getglobal(L, "builtin_moves");
  const int type = lua_type(L, -1);
  bool marlin = false;
  if (type == LUA_TSTRING) {
    marlin = std::strcmp(lua_tostring(L, -1), "marlin") == 0;
  }
  if (type != LUA_TNIL && !marlin) {
    const char *text = lua_tostring(L, -1); // strings and numbers
    if (text == nullptr) {
      text = lua_typename(L, type);
    }
    std::cerr << yellow << "[GCode] printer.lua: builtin_moves '" << text
              << "' is not \"marlin\": the profile's functions write the moves" << gray << std::endl;
  }
  lua_pop(L, 1);
  return marlin;
}

GCodeBuiltinMoves::GCodeBuiltinMoves() {}

GCodeBuiltinMoves::~GCodeBuiltinMoves() {}

void GCodeBuiltinMoves::bind(lua_State *L)
{
  m_Names.reset(new LuaNames(L, {c_ZGlobal, c_FeedGlobal, c_FeedChangedGlobal}));
}

void GCodeBuiltinMoves::unbind()
{
  m_Names.reset();
}

bool GCodeBuiltinMoves::readState()
{
  orn_assert(m_Names != nullptr);
  double z = 0.0, feed = 0.0, unusedNumber = 0.0;
  bool changed = false, unusedBool = false;
  if (!globalOfType(*m_Names, e_Z, LUA_TNUMBER, z, unusedBool) ||
      !globalOfType(*m_Names, e_Feed, LUA_TNUMBER, feed, unusedBool) ||
      !globalOfType(*m_Names, e_FeedChanged, LUA_TBOOLEAN, unusedNumber, changed)) {
    return false;
  }
  m_Z = z;
  m_Feed = feed;
  m_FeedChanged = changed;
  m_Changed = false;
  return true;
}

void GCodeBuiltinMoves::writeState()
{
  if (!m_Changed) {
    return;
  }
  orn_assert(m_Names != nullptr);
  m_Names->setNumber(e_Z, m_Z);
  m_Names->setNumber(e_Feed, m_Feed);
  m_Names->setBool(e_FeedChanged, m_FeedChanged);
  m_Changed = false;
}

void GCodeBuiltinMoves::setFeedrate(double feed)
{
  // NaN differs from everything, itself included, as in the profile.
  if (feed != m_Feed) {
    m_Feed = feed;
    m_FeedChanged = true;
    m_Changed = true;
  }
}

template <size_t N> void GCodeBuiltinMoves::appendWord(const char (&word)[N], double v, int digits)
{
  std::memcpy(m_Line + m_Length, word, N - 1);
  m_Length += N - 1;
  m_Length += formatFixed(v, digits, m_Line + m_Length);
}

void GCodeBuiltinMoves::appendHeight(double z)
{
  if (z != m_Z) {
    appendWord(" Z", z, 3);
    m_Z = z;
    m_Changed = true;
  }
}

void GCodeBuiltinMoves::endLine(std::FILE *out)
{
  if (m_FeedChanged) {
    appendWord(" F", m_Feed, 3);
    m_FeedChanged = false;
    m_Changed = true;
  }
  m_Line[m_Length++] = '\n';
  std::fwrite(m_Line, 1, m_Length, out);
  m_Length = 0;
}

void GCodeBuiltinMoves::travel(double x, double y, double z, std::FILE *out)
{
  appendWord("G0 X", x, 3);
  appendWord(" Y", y, 3);
  appendHeight(z);
  endLine(out);
}

void GCodeBuiltinMoves::extrude(double x, double y, double z, double e, std::FILE *out)
{
  appendWord("G1 X", x, 3);
  appendWord(" Y", y, 3);
  appendHeight(z);
  appendWord(" E", e, 6);
  endLine(out);
}

void GCodeBuiltinMoves::extrudeOnly(double e, std::FILE *out)
{
  appendWord("G1 E", e, 6);
  endLine(out);
}
