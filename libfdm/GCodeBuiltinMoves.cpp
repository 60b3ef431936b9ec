// The writer's own Marlin moves and the state they share with the profile.

#include "libfdm/GCodeBuiltinMoves.h"

#include "LibOrn/CppHelpers/Console.h"

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>

using namespace LibOrn::CppHelpers::Console;

namespace {

const char *const c_ZGlobal = "current_z";
const char *const c_FeedGlobal = "current_frate";
const char *const c_FeedChangedGlobal = "changed_frate";

// The global `name` when it has Lua type `type`; false otherwise.
bool globalOfType(lua_State *L, const char *name, int type, double &number, bool &boolean)
{
  // Only the exact Lua type counts: a string such as "0.2" is refused although Lua could convert
  // it. On a mismatch neither output is touched, and the pop below keeps the stack balanced either
  // way.
  lua_getglobal(L, name);
  const bool ok = lua_type(L, -1) == type;
  if (ok && type == LUA_TNUMBER) {
    number = lua_tonumber(L, -1);
  } else if (ok) {
    boolean = lua_toboolean(L, -1) != 0;
  }
  lua_pop(L, 1);
  return ok;
}

} // namespace

size_t GCodeBuiltinMoves::formatFixed(double v, int digits, char *out)
{
  // to_chars gives the digits of printf's "%.*f" (both round the exact
  // value of the double) several times faster.
  const std::to_chars_result r = std::to_chars(out, out + c_MaxNumber, v, std::chars_format::fixed, digits);
  // An error here means the text did not fit in c_MaxNumber characters. The fallback below then
  // cuts it: snprintf returns the full length it wanted, so the result is capped at c_MaxNumber -
  // 1, the characters really stored before the terminator.
  if (r.ec == std::errc()) {
    return size_t(r.ptr - out);
  }
  const int n = std::snprintf(out, c_MaxNumber, "%0.*f", digits, v);
  return n < 0 ? 0 : std::min(size_t(n), c_MaxNumber - 1);
}

bool GCodeBuiltinMoves::declared(lua_State *L)
{
  lua_getglobal(L, "builtin_moves");
  const int type = lua_type(L, -1);
  bool marlin = false;
  // The type is checked first because lua_tostring also accepts numbers, converting them in place
  // on the stack.
  if (type == LUA_TSTRING) {
    marlin = std::strcmp(lua_tostring(L, -1), "marlin") == 0;
  }
  // An absent global is the normal case and gives no message.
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

bool GCodeBuiltinMoves::readState(lua_State *L)
{
  double z = 0.0, feed = 0.0, unusedNumber = 0.0;
  bool changed = false, unusedBool = false;
  // All three globals must have their types before a member is assigned, so a failed read leaves
  // the earlier state whole.
  if (!globalOfType(L, c_ZGlobal, LUA_TNUMBER, z, unusedBool) ||
      !globalOfType(L, c_FeedGlobal, LUA_TNUMBER, feed, unusedBool) ||
      !globalOfType(L, c_FeedChangedGlobal, LUA_TBOOLEAN, unusedNumber, changed)) {
    return false;
  }
  m_Z = z;
  m_Feed = feed;
  m_FeedChanged = changed;
  m_Changed = false;
  return true;
}

void GCodeBuiltinMoves::writeState(lua_State *L)
{
  // Without a change since the last read or write, the profile's globals already hold these
  // values.
  if (!m_Changed) {
    return;
  }
  lua_pushnumber(L, m_Z);
  lua_setglobal(L, c_ZGlobal);
  lua_pushnumber(L, m_Feed);
  lua_setglobal(L, c_FeedGlobal);
  lua_pushboolean(L, m_FeedChanged ? 1 : 0);
  lua_setglobal(L, c_FeedChangedGlobal);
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

void GCodeBuiltinMoves::appendWord(const char *word, double v, int digits)
{
  char number[c_MaxNumber];
  m_Line += word;
  m_Line.append(number, formatFixed(v, digits, number));
}

void GCodeBuiltinMoves::appendHeight(double z)
{
  // The comparison is exact, not at the three printed digits: going from 0.2 to 0.2001 still
  // writes " Z0.200".
  if (z != m_Z) {
    appendWord(" Z", z, 3);
    m_Z = z;
    m_Changed = true;
  }
}

void GCodeBuiltinMoves::endLine(std::FILE *out)
{
  // A pending feedrate rides on the next line of whichever move comes first, as its last word: "G1
  // X10.000 Y5.000 E0.012500 F1800.000". Clearing the flag is itself a change that writeState must
  // hand back, or the profile would still see the feedrate as pending.
  if (m_FeedChanged) {
    appendWord(" F", m_Feed, 3);
    m_FeedChanged = false;
    m_Changed = true;
  }
  m_Line += '\n';
  std::fwrite(m_Line.data(), 1, m_Line.size(), out);
  m_Line.clear();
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
