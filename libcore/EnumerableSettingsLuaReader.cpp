// Lua settings files, the reader: the file runs in a fresh state without
// libraries, then each setting takes its value (and per-height keys, ratios
// and field) from the global named by its key.  Values are stored without
// clamping.

#include "libcore/EnumerableSettingsPersistence.h"
#include "libcore/LuaSandbox.h"
#include "libcore/LuaSource.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace EnumerableSettingsPersistence {

namespace {

typedef BrivoInterface::EnumerableSettingsInterface I;
typedef EnumerableSettings::t_Ratios t_Ratios;

// Restores the stack height when a scope ends.
class StackGuard
{
public:
  explicit StackGuard(lua_State *L) : m_L(L), m_Top(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(m_L, m_Top); }

private:
  lua_State *m_L;
  int m_Top;
};

std::string luaText(lua_State *L, int idx)
{
  size_t len = 0;
  const char *text = lua_tolstring(L, idx, &len);
  return std::string(text, len);
}

// Stores the Lua value at `idx` (an absolute index) into the record when it
// is acceptable for the record's type; anything else leaves it alone.
void storeLuaValue(lua_State *L, int idx, t_setting_nfo &s)
{
  if (s.rawptr == nullptr) {
    return;
  }
  switch (s.type) {
  case I::e_Float:
    if (lua_isnumber(L, idx)) {
      *static_cast<float *>(s.rawptr) = float(lua_tonumber(L, idx));
    } else if (s.num_components > 1 && lua_istable(L, idx)) {
      // A picked frame: its components in order (an older file's single
      // number sets the first one above).
      float *component = static_cast<float *>(s.rawptr);
      for (int i = 0; i < s.num_components; ++i) {
        StackGuard guard(L);
        lua_rawgeti(L, idx, i + 1);
        if (!lua_isnumber(L, -1)) {
          break;
        }
        component[i] = float(lua_tonumber(L, -1));
      }
    }
    break;
  case I::e_Int:
    if (lua_isnumber(L, idx)) {
      const double d = std::trunc(lua_tonumber(L, idx));
      if (!std::isnan(d)) {
        // Held at the int limits: the conversion of a larger number is undefined.
        const double lo = double(std::numeric_limits<int>::min());
        const double hi = double(std::numeric_limits<int>::max());
        *static_cast<int *>(s.rawptr) = int(std::max(lo, std::min(hi, d)));
      }
    }
    break;
  case I::e_Bool:
    if (lua_isboolean(L, idx)) {
      *static_cast<bool *>(s.rawptr) = lua_toboolean(L, idx) != 0;
    }
    break;
  case I::e_String:
    if (lua_isstring(L, idx)) {
      *static_cast<std::string *>(s.rawptr) = luaText(L, idx);
    }
    break;
  case I::e_Select:
    if (lua_isstring(L, idx)) {
      const std::string text = luaText(L, idx);
      for (size_t n = 0; n < s.selections.size(); ++n) {
        if (s.selections[n] == text) {
          *static_cast<int *>(s.rawptr) = int(n); // with repeated entries the last one wins
        }
      }
    }
    break;
  case I::e_Ratios:
    if (lua_istable(L, idx)) {
      t_Ratios &r = *static_cast<t_Ratios *>(s.rawptr);
      const int c = std::max(0, std::min(s.num_components, t_Ratios::size()));
      for (int i = 0;; ++i) {
        StackGuard guard(L);
        lua_rawgeti(L, idx, i + 1);
        if (!lua_isnumber(L, -1)) {
          break;
        }
        if (i < c) {
          r.data()[i] = float(lua_tonumber(L, -1));
        }
      }
    }
    break;
  default:
    break;
  }
}

// True when the field `name` of the table at `t` is a number; pushes nothing.
bool numberField(lua_State *L, int t, const char *name, double &value)
{
  StackGuard guard(L);
  lua_getfield(L, t, name);
  if (!lua_isnumber(L, -1)) {
    return false;
  }
  value = lua_tonumber(L, -1);
  return true;
}

struct t_Extras
{
  bool hasKeyValues = false;
  std::vector<std::pair<double, double>> keyValues;
  bool hasKeyRatios = false;
  std::vector<std::pair<float, t_Ratios>> keyRatios;
  bool hasDisplayOnly = false;
  bool displayOnly = false;
  bool hasField = false;
  EnumerableSettings::t_Field field;
  LibOrn::Geometry::AAB<3, float> box;
};

void readKeyValues(lua_State *L, int t, t_Extras &x)
{
  StackGuard guard(L);
  lua_getfield(L, t, "key_values");
  if (!lua_istable(L, -1)) {
    return;
  }
  const int kv = lua_gettop(L);
  x.hasKeyValues = true;
  for (int i = 1;; ++i) {
    StackGuard entry(L);
    lua_rawgeti(L, kv, i);
    if (!lua_istable(L, -1)) {
      break;
    }
    const int e = lua_gettop(L);
    lua_rawgeti(L, e, 1);
    lua_rawgeti(L, e, 2);
    if (lua_isnumber(L, -2) && lua_isnumber(L, -1)) {
      x.keyValues.push_back(
          std::make_pair(double(float(lua_tonumber(L, -2))), double(float(lua_tonumber(L, -1)))));
    }
  }
}

void readKeyRatios(lua_State *L, int t, t_Extras &x)
{
  StackGuard guard(L);
  lua_getfield(L, t, "key_ratios");
  if (!lua_istable(L, -1)) {
    return;
  }
  const int kr = lua_gettop(L);
  x.hasKeyRatios = true;
  for (int i = 1;; ++i) {
    StackGuard entry(L);
    lua_rawgeti(L, kr, i);
    if (!lua_istable(L, -1)) {
      break;
    }
    const int e = lua_gettop(L);
    lua_rawgeti(L, e, 1);
    lua_rawgeti(L, e, 2);
    if (!lua_isnumber(L, -2) || !lua_istable(L, -1)) {
      break;
    }
    const float height = float(lua_tonumber(L, -2));
    const int inner = lua_gettop(L);
    t_Ratios r;
    for (int j = 0; j < 5; ++j) {
      lua_rawgeti(L, inner, j + 1);
      r.data()[j] = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0.0f;
      lua_pop(L, 1);
    }
    x.keyRatios.push_back(std::make_pair(height, r));
  }
}

void readField(lua_State *L, int t, const std::string &file, const std::string &key, t_Extras &x)
{
  double sx, sy, sz, b[6];
  static const char *const c_Box[6] = {"field_box_mm_min_x", "field_box_mm_min_y", "field_box_mm_min_z",
                                       "field_box_mm_max_x", "field_box_mm_max_y", "field_box_mm_max_z"};
  if (!numberField(L, t, "field_sx", sx) || !numberField(L, t, "field_sy", sy) ||
      !numberField(L, t, "field_sz", sz)) {
    return;
  }
  for (int i = 0; i < 6; ++i) {
    if (!numberField(L, t, c_Box[i], b[i])) {
      return;
    }
  }
  StackGuard guard(L);
  lua_getfield(L, t, "field");
  if (!lua_isstring(L, -1)) {
    return;
  }
  sx = std::trunc(sx);
  sy = std::trunc(sy);
  sz = std::trunc(sz);
  const uint32_t texels = checkedFieldTexels(file, key, sx, sy, sz);
  x.hasField = true;
  x.box.mins = LibOrn::Math::Tuple<float, 3>(b[0], b[1], b[2]);
  x.box.maxs = LibOrn::Math::Tuple<float, 3>(b[3], b[4], b[5]);
  if (texels > 0) {
    x.field.allocate(uint32_t(sx), uint32_t(sy), uint32_t(sz));
    decodeBlock(file, key, luaText(L, -1), x.field.raw()->data(), texels * 4);
  }
}

// Reads the extras of the table at `t` for one record and checks them; the
// record does not change.
void readExtras(lua_State *L, int t, const std::string &file, const t_setting_nfo &s, t_Extras &x)
{
  readKeyValues(L, t, x);
  readKeyRatios(L, t, x);
  {
    StackGuard guard(L);
    lua_getfield(L, t, "key_values_display_only");
    if (lua_isboolean(L, -1)) {
      x.hasDisplayOnly = true;
      x.displayOnly = lua_toboolean(L, -1) != 0;
    }
  }
  readField(L, t, file, s.name, x);
  checkHeights(file, s.name, x.keyValues);
  checkHeights(file, s.name, x.keyRatios);
  // Height queries cannot answer for a record with both.
  const bool keysAfter = (x.hasKeyValues ? !x.keyValues.empty() : !s.key_values.empty()) ||
                         (x.hasKeyRatios ? !x.keyRatios.empty() : !s.rare().key_ratios.empty());
  checkKeysOrField(file, s.name, keysAfter, x.hasField ? x.field.size() > 0 : s.hasField());
}

void applyExtras(t_Extras &x, t_setting_nfo &s)
{
  if (x.hasKeyValues) {
    s.key_values.swap(x.keyValues);
  }
  if (x.hasKeyRatios) {
    s.editRare().key_ratios.swap(x.keyRatios);
  }
  if (x.hasDisplayOnly) {
    s.key_values_display_only = x.displayOnly;
  }
  if (x.hasField) {
    if (x.field.size() == 0) {
      s.editRare().field.erase();
    } else {
      s.editRare().field = x.field;
    }
    s.editRare().field_box_mm = x.box;
  }
}

// A setting's global at `g` in the table shape (a table whose "value" is
// not nil): pushes that value and answers true; otherwise pushes nothing.
bool pushTableValue(lua_State *L, int g)
{
  if (!lua_istable(L, g)) {
    return false;
  }
  lua_getfield(L, g, "value");
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// The text before the last underscore; false without one.
bool cutAtLastUnderscore(const std::string &name, std::string &base)
{
  const size_t us = name.rfind('_');
  if (us == std::string::npos) {
    return false;
  }
  base = name.substr(0, us);
  return true;
}

void applyGlobals(lua_State *L, const std::string &file, t_SettingMap &settings)
{
  // Members of each family base, by the name cut at its last underscore (a
  // key of the base followed by "_" and letters receives the base value too).
  std::map<std::string, std::vector<t_setting_nfo *>> byBase;
  for (auto &kv : settings) {
    std::string base;
    if (cutAtLastUnderscore(kv.second->name, base)) {
      byBase[base].push_back(kv.second.raw());
    }
  }
  std::set<std::string> handled;
  for (auto &kv : settings) {
    t_setting_nfo &s = *kv.second;
    StackGuard guard(L);
    // Family step: the base global gives every member of the same type its
    // value; a member's own global, read next, wins over it.
    std::string base;
    int number = 0;
    if (matchFamily(s.name, base, number) && handled.insert(base).second) {
      lua_getglobal(L, base.c_str());
      const int v = lua_gettop(L);
      if (!lua_isnil(L, v)) {
        for (t_setting_nfo *member : byBase[base]) {
          if (member->type == s.type) {
            storeLuaValue(L, v, *member);
          }
        }
      }
      lua_pop(L, 1);
    }
    // Value step: a table with a non-nil "value" is the table shape;
    // otherwise the global itself is the value (a table then suits only
    // mixing ratios, and no extras are read).
    lua_getglobal(L, s.name.c_str());
    const int g = lua_gettop(L);
    const bool table = pushTableValue(L, g);
    storeLuaValue(L, lua_gettop(L), s);
    if (table) {
      t_Extras x;
      readExtras(L, g, file, s, x);
      applyExtras(x, s);
    }
  }
}

// ---- Checked reading ---------------------------------------------------------------

// Registry keys of what a checked file's environment notes.
const char *const c_FirstLines = "brivo.settings.first_lines";   // name -> line
const char *const c_Order = "brivo.settings.order";              // names, in order
const char *const c_SecondLines = "brivo.settings.second_lines"; // name -> line

// The parts a setting's table may hold.
const char *const c_TableParts[] = {"value",
                                    "key_values",
                                    "key_ratios",
                                    "key_values_display_only",
                                    "field_sx",
                                    "field_sy",
                                    "field_sz",
                                    "field_box_mm_min_x",
                                    "field_box_mm_min_y",
                                    "field_box_mm_min_z",
                                    "field_box_mm_max_x",
                                    "field_box_mm_max_y",
                                    "field_box_mm_max_z",
                                    "field"};

int currentLine(lua_State *L)
{
  lua_Debug ar;
  if (lua_getstack(L, 1, &ar) != 0 && lua_getinfo(L, "l", &ar) != 0) {
    return ar.currentline;
  }
  return 0;
}

// The __newindex of a checked file's environment: notes the line of each
// global's first assignment (and of its second), then stores the value in
// the globals as an assignment would (through their own metatable, should
// they have one).  Upvalues: the globals, then the three tables above.
int noteAssignment(lua_State *L)
{
  if (lua_type(L, 2) == LUA_TSTRING) {
    const int line = currentLine(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    const bool seen = !lua_isnil(L, -1);
    lua_pop(L, 1);
    const int table = seen ? lua_upvalueindex(4) : lua_upvalueindex(2);
    lua_pushvalue(L, 2);
    lua_rawget(L, table);
    const bool noted = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!noted) {
      lua_pushvalue(L, 2);
      lua_pushinteger(L, line);
      lua_rawset(L, table);
      if (!seen) {
        lua_pushvalue(L, 2);
        lua_rawseti(L, lua_upvalueindex(3), int(lua_objlen(L, lua_upvalueindex(3))) + 1);
      }
    }
  }
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_settable(L, lua_upvalueindex(1));
  return 0;
}

void newRegistryTable(lua_State *L, const char *key)
{
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// Gives the loaded chunk (on top) an empty environment that reads the
// globals and notes every assignment.
void prepareCheckedChunk(lua_State *L, void *)
{
  lua_newtable(L); // the environment
  lua_newtable(L); // its metatable
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  newRegistryTable(L, c_FirstLines);
  newRegistryTable(L, c_Order);
  newRegistryTable(L, c_SecondLines);
  lua_pushcclosure(L, noteAssignment, 4);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_setfenv(L, -2);
}

int registryLine(lua_State *L, const char *table, const std::string &name)
{
  StackGuard guard(L);
  lua_getfield(L, LUA_REGISTRYINDEX, table);
  lua_getfield(L, -1, name.c_str());
  return lua_isnumber(L, -1) ? int(lua_tointeger(L, -1)) : 0;
}

std::vector<t_Assignment> assignments(lua_State *L)
{
  std::vector<t_Assignment> out;
  StackGuard guard(L);
  lua_getfield(L, LUA_REGISTRYINDEX, c_Order);
  const int order = lua_gettop(L);
  for (int i = 1; i <= int(lua_objlen(L, order)); ++i) {
    lua_rawgeti(L, order, i);
    const std::string name = luaText(L, -1);
    lua_pop(L, 1);
    out.push_back(
        t_Assignment{name, registryLine(L, c_FirstLines, name), registryLine(L, c_SecondLines, name)});
  }
  return out;
}

// Lua numbers an assignment by the line where its statement ends (the
// closing brace of a table); the person reading the message looks for
// where it starts, the last line at or before that one that begins with
// "<name> =".
int statementLine(const std::vector<std::string> &lines, const std::string &name, int line)
{
  for (int l = std::min(line, int(lines.size())); l >= 1; --l) {
    const std::string &text = lines[size_t(l - 1)];
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos || text.compare(i, name.size(), name) != 0) {
      continue;
    }
    i = text.find_first_not_of(" \t", i + name.size());
    if (i != std::string::npos && text[i] == '=' && (i + 1 >= text.size() || text[i + 1] != '=')) {
      return l;
    }
  }
  return line;
}

// The line of a Lua error message ("<chunk>:<line>: <text>"), the text
// after it in `what`; 0 and the whole message when it has none.
int errorLine(const std::string &message, std::string &what)
{
  for (size_t colon = message.find(':'); colon != std::string::npos; colon = message.find(':', colon + 1)) {
    size_t end = colon + 1;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') {
      ++end;
    }
    if (end > colon + 1 && end + 1 < message.size() && message[end] == ':' && message[end + 1] == ' ') {
      what = message.substr(end + 2);
      return std::atoi(message.c_str() + colon + 1);
    }
  }
  what = message;
  return 0;
}

// The Lua value at `idx` as a message shows it.
std::string givenValue(lua_State *L, int idx)
{
  switch (lua_type(L, idx)) {
  case LUA_TNIL:
    return "nil";
  case LUA_TBOOLEAN:
    return lua_toboolean(L, idx) ? "true" : "false";
  case LUA_TNUMBER:
    return "the number " + shownNumber(lua_tonumber(L, idx));
  case LUA_TSTRING:
    return "the text '" + luaText(L, idx) + "'";
  case LUA_TTABLE:
    return "a table";
  default:
    return std::string("a ") + luaL_typename(L, idx);
  }
}

// The numbers of the list at `idx` (entries 1..n and nothing else); false
// when it holds anything else.
bool numberList(lua_State *L, int idx, std::vector<double> &numbers)
{
  numbers.clear();
  size_t entries = 0;
  StackGuard guard(L);
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    ++entries;
    lua_pop(L, 1);
  }
  for (int i = 1; i <= int(entries); ++i) {
    lua_rawgeti(L, idx, i);
    if (lua_type(L, -1) != LUA_TNUMBER) {
      return false;
    }
    numbers.push_back(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  return true;
}

// A float of a file, compared with its bounds as the float it becomes.
double asFloat(double v)
{
  return std::fabs(v) <= double(std::numeric_limits<float>::max()) ? double(float(v)) : v;
}

// Checks the Lua value at `idx` for the record and, with `store`, stores
// it.  Clamped values are noted in `r`.
void takeValue(lua_State *L, int idx, t_setting_nfo &s, int line, t_CheckedRead &r, bool store)
{
  std::vector<double> numbers;
  switch (s.type) {
  case I::e_Float:
    if (s.num_components > 1) {
      if (!lua_istable(L, idx) || !numberList(L, idx, numbers) || int(numbers.size()) != s.num_components) {
        r.wrongKind(line, s, givenValue(L, idx));
      }
      for (size_t i = 0; i < numbers.size(); ++i) {
        if (!std::isfinite(numbers[i])) {
          r.wrongKind(line, s, "the number " + shownNumber(numbers[i]));
        }
        if (store) {
          static_cast<float *>(s.rawptr)[i] = float(numbers[i]);
        }
      }
      return;
    }
    [[fallthrough]];
  case I::e_Int:
    if (lua_type(L, idx) != LUA_TNUMBER) {
      r.wrongKind(line, s, givenValue(L, idx));
    } else if (s.type == I::e_Float) {
      const float v = float(r.number(line, s, asFloat(lua_tonumber(L, idx))));
      if (store) {
        *static_cast<float *>(s.rawptr) = v;
      }
    } else {
      const int v = int(r.number(line, s, lua_tonumber(L, idx)));
      if (store) {
        *static_cast<int *>(s.rawptr) = v;
      }
    }
    return;
  case I::e_Bool:
    if (lua_type(L, idx) != LUA_TBOOLEAN) {
      r.wrongKind(line, s, givenValue(L, idx));
    }
    if (store) {
      *static_cast<bool *>(s.rawptr) = lua_toboolean(L, idx) != 0;
    }
    return;
  case I::e_String:
    if (lua_type(L, idx) != LUA_TSTRING) {
      r.wrongKind(line, s, givenValue(L, idx));
    }
    if (store) {
      *static_cast<std::string *>(s.rawptr) = luaText(L, idx);
    }
    return;
  case I::e_Select:
    if (lua_type(L, idx) != LUA_TSTRING) {
      r.wrongKind(line, s, givenValue(L, idx));
    } else {
      const int n = r.choice(line, s, luaText(L, idx));
      if (store) {
        *static_cast<int *>(s.rawptr) = n;
      }
    }
    return;
  case I::e_Ratios: {
    const int c = std::max(0, std::min(s.num_components, t_Ratios::size()));
    if (!lua_istable(L, idx) || !numberList(L, idx, numbers) || int(numbers.size()) != c) {
      r.wrongKind(line, s, givenValue(L, idx));
    }
    for (int i = 0; i < c; ++i) {
      if (!std::isfinite(numbers[size_t(i)])) {
        r.wrongKind(line, s, "the number " + shownNumber(numbers[size_t(i)]));
      }
      if (store) {
        static_cast<t_Ratios *>(s.rawptr)->data()[i] = float(numbers[size_t(i)]);
      }
    }
    return;
  }
  default:
    return; // no value of its own: a table's "value" is a placeholder
  }
}

bool hasValue(const t_setting_nfo &s)
{
  return s.rawptr != nullptr && s.type >= I::e_Float && s.type <= I::e_Ratios;
}

bool canVaryWithHeight(const t_setting_nfo &s)
{
  return (s.flags & I::e_CanBePerLayer) != 0;
}

bool canHoldField(const t_setting_nfo &s)
{
  return (s.flags & I::e_CanBeField) != 0 || s.type == I::e_Field;
}

// The parts of a setting's table at `t` beyond its value: only those the
// setting can have, each of its form; the per-height values meet the
// setting's rules.  Then the checks of the lenient reader (sizes, packed
// field), which leave the record alone.
void checkTableParts(lua_State *L, int t, const std::string &file, const t_setting_nfo &s, int line,
                     t_CheckedRead &r)
{
  StackGuard guard(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    lua_pop(L, 1);
    bool known = false;
    if (lua_type(L, -1) == LUA_TSTRING) {
      const std::string part = luaText(L, -1);
      for (const char *p : c_TableParts) {
        known = known || part == p;
      }
    }
    if (!known) {
      const std::string part =
          lua_type(L, -1) == LUA_TSTRING ? "'" + luaText(L, -1) + "'" : "[" + givenValue(L, -1) + "]";
      refuseAt(file, line,
               "setting '" + s.name.str() + "' has no part " + part +
                   " (a setting's table holds value, key_values, key_ratios, key_values_display_only "
                   "and the field_ entries)");
    }
  }
  lua_getfield(L, t, "key_values");
  if (!lua_isnil(L, -1)) {
    const int kv = lua_gettop(L);
    if (!canVaryWithHeight(s) || (s.type != I::e_Float && s.type != I::e_Int && s.type != I::e_Bool)) {
      refuseAt(file, line, "setting '" + s.name.str() + "' cannot vary with height");
    }
    std::vector<double> entries;
    size_t n = 0;
    if (lua_istable(L, kv)) {
      lua_pushnil(L);
      while (lua_next(L, kv) != 0) {
        ++n;
        lua_pop(L, 1);
      }
    }
    for (int i = 1; lua_istable(L, kv) && i <= int(n); ++i) {
      lua_rawgeti(L, kv, i);
      std::vector<double> pair;
      if (!lua_istable(L, -1) || !numberList(L, lua_gettop(L), pair) || pair.size() != 2 ||
          !std::isfinite(pair[0])) {
        refuseAt(file, line,
                 "setting '" + s.name.str() + "': per-height value " + std::to_string(i) +
                     " is not a pair of numbers {height mm, value}");
      }
      lua_pop(L, 1);
      r.number(line, s, asFloat(pair[1]), " at height " + numberText(float(pair[0])) + " mm");
    }
    if (!lua_istable(L, kv)) {
      refuseAt(file, line,
               "setting '" + s.name.str() + "': key_values is not a list of {height mm, value} pairs");
    }
  }
  lua_pop(L, 1);
  lua_getfield(L, t, "key_ratios");
  if (!lua_isnil(L, -1)) {
    if (!canVaryWithHeight(s) || s.type != I::e_Ratios) {
      refuseAt(file, line, "setting '" + s.name.str() + "' has no per-height ratios");
    }
    const int kr = lua_gettop(L);
    bool ok = lua_istable(L, kr);
    for (int i = 1; ok; ++i) {
      lua_rawgeti(L, kr, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      std::vector<double> ratios;
      lua_rawgeti(L, -1, 1);
      lua_rawgeti(L, -2, 2);
      ok = lua_istable(L, -3) && lua_type(L, -2) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, -2)) &&
           lua_istable(L, -1) && numberList(L, lua_gettop(L), ratios) && ratios.size() <= 5;
      lua_pop(L, 3);
    }
    if (!ok) {
      refuseAt(file, line,
               "setting '" + s.name.str() + "': key_ratios is not a list of {height mm, {ratios}} entries");
    }
  }
  lua_pop(L, 1);
  lua_getfield(L, t, "key_values_display_only");
  if (!lua_isnil(L, -1) && !lua_isboolean(L, -1)) {
    refuseAt(file, line,
             "setting '" + s.name.str() +
                 "': key_values_display_only takes true or false: " + givenValue(L, -1) + " given");
  }
  lua_pop(L, 1);
  int fieldParts = 0;
  for (size_t i = 4; i < sizeof(c_TableParts) / sizeof(c_TableParts[0]); ++i) {
    lua_getfield(L, t, c_TableParts[i]);
    const bool isField = i + 1 == sizeof(c_TableParts) / sizeof(c_TableParts[0]);
    if (!lua_isnil(L, -1)) {
      ++fieldParts;
      if (isField ? lua_type(L, -1) != LUA_TSTRING : lua_type(L, -1) != LUA_TNUMBER) {
        refuseAt(file, line,
                 "setting '" + s.name.str() + "': " + c_TableParts[i] + " takes " +
                     (isField ? "a text" : "a number") + ": " + givenValue(L, -1) + " given");
      }
    }
    lua_pop(L, 1);
  }
  if (fieldParts > 0 && !canHoldField(s)) {
    refuseAt(file, line, "setting '" + s.name.str() + "' cannot hold a painted field");
  }
  if (fieldParts > 0 && fieldParts < 10) {
    refuseAt(file, line,
             "setting '" + s.name.str() +
                 "' has a field without all of field_sx, field_sy, field_sz, its box and field");
  }
  t_Extras x;
  readExtras(L, t, file, s, x);
}

// One assignment of the file, by a registry key or a family base.  Checks
// everything with `store` false, stores with `store` true.
void takeAssignment(lua_State *L, const t_Assignment &a, const std::string &file, t_SettingMap &settings,
                    const std::map<std::string, std::vector<t_setting_nfo *>> &families, t_CheckedRead &r,
                    bool store)
{
  StackGuard guard(L);
  lua_getglobal(L, a.name.c_str());
  const int g = lua_gettop(L);
  auto key = settings.find(a.name);
  if (key != settings.end()) {
    t_setting_nfo &s = *key->second;
    const bool table = pushTableValue(L, g);
    if (!table && lua_istable(L, g) && s.type != I::e_Ratios &&
        !(s.type == I::e_Float && s.num_components > 1)) {
      refuseAt(file, a.line, "setting '" + s.name.str() + "' is a table without its 'value'");
    }
    if (!table && !hasValue(s)) {
      refuseAt(file, a.line, "setting '" + s.name.str() + "' holds no value of its own");
    }
    if (hasValue(s)) {
      takeValue(L, lua_gettop(L), s, a.line, r, store);
    }
    if (table && !store) {
      checkTableParts(L, g, file, s, a.line, r);
    } else if (table) {
      t_Extras x;
      readExtras(L, g, file, s, x);
      applyExtras(x, s);
      t_CheckedRead quiet{file, {}};
      for (auto &kv : s.key_values) {
        kv.second = quiet.number(a.line, s, kv.second);
      }
    }
    return;
  }
  auto family = families.find(a.name);
  if (family == families.end()) {
    for (const char *overhang : c_OverhangParts) {
      if (a.name == overhang) {
        return;
      }
    }
    refuseAt(file, a.line, unknownSetting(settings, a.name));
  }
  // The base of a numbered family gives every member of the family's type
  // the value (the type of its first member, as the lenient reader does);
  // the first member answers for all of them in the messages.
  const std::vector<t_setting_nfo *> &members = family->second;
  t_setting_nfo &first = *members.front();
  if (!hasValue(first)) {
    refuseAt(file, a.line, "'" + a.name + "' names settings that hold no value of their own");
  }
  takeValue(L, g, first, a.line, r, store);
  t_CheckedRead quiet{file, {}};
  for (t_setting_nfo *member : members) {
    if (store && member->type == first.type && hasValue(*member)) {
      takeValue(L, g, *member, a.line, quiet, true);
    }
  }
}

} // namespace

bool runNotingAssignments(LuaSandbox &sandbox, const std::string &file, std::string &error,
                          std::vector<t_Assignment> &assigned)
{
  std::string text;
  if (readLuaFile("settings", file, text, error) != 0) {
    return false;
  }
  if (!sandbox.runFile(file, error, prepareCheckedChunk, nullptr)) {
    return false;
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
  }
  assigned = assignments(sandbox.state());
  for (t_Assignment &a : assigned) {
    a.line = statementLine(lines, a.name, a.line);
    if (a.again > 0) {
      a.again = statementLine(lines, a.name, a.again);
    }
  }
  return true;
}

int luaErrorLine(const std::string &message, std::string &what)
{
  return errorLine(message, what);
}

void checkSettingsFileForm_lua(const std::string &file)
{
  std::string text, error;
  if (readLuaFile("settings", file, text, error) != 0) {
    if (error.rfind("[settings] ", 0) == 0) {
      throw LibOrn::Errors::Fatal("%s", error.c_str()); // it names the file already
    }
    refuseAt(file, 0, error);
  }
  refuseNonUtf8(file, text);
  // An empty chunk runs and sets nothing: as an empty XML file, it is no
  // settings file.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    refuseAt(file, 0, "the file is empty");
  }
}

bool loadCheckedSettings_lua(const std::string &file, t_SettingMap &settings)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::loadSettings", true);
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] file  '" << file << "' does not exist." << std::endl;
    return false;
  }
  std::string error;
  checkSettingsFileForm_lua(file);
  LuaSandbox lua;
  lua_State *L = lua.state();
  std::vector<t_Assignment> assigned;
  if (!runNotingAssignments(lua, file, error, assigned)) {
    std::string what;
    const int line = errorLine(error, what);
    refuseAt(file, line, "the file does not run as Lua: " + what);
  }
  for (const t_Assignment &a : assigned) {
    if (a.again > 0) {
      refuseAt(file, a.again, "'" + a.name + "' is set twice (first on line " + std::to_string(a.line) + ")");
    }
  }
  // The members of each numbered family, by base, in key order.
  std::map<std::string, std::vector<t_setting_nfo *>> families;
  for (auto &kv : settings) {
    std::string base;
    int number = 0;
    if (matchFamily(kv.first, base, number)) {
      families[base].push_back(kv.second.raw());
    }
  }
  t_CheckedRead checks{file, {}};
  for (const t_Assignment &a : assigned) {
    takeAssignment(L, a, file, settings, families, checks, false);
  }
  checks.printWarnings();
  // Family bases first, so that a member's own global wins, as in the
  // lenient reader.
  for (int pass = 0; pass < 2; ++pass) {
    for (const t_Assignment &a : assigned) {
      if ((settings.count(a.name) == 0) == (pass == 0)) {
        takeAssignment(L, a, file, settings, families, checks, true);
      }
    }
  }
  return true;
}

bool luaTryGetGlobal(lua_State *L, const char *name, std::string &out)
{
  lua_getglobal(L, name);
  const bool ok = lua_isstring(L, -1) != 0; // strings and numbers
  if (ok) {
    out = luaText(L, -1);
  }
  lua_pop(L, 1);
  return ok;
}

bool loadSettings_lua(std::string file, t_SettingMap &settings)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::loadSettings", true);
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] file  '" << file << "' does not exist." << std::endl;
    return false;
  }
  LuaSandbox lua;
  std::string error;
  if (!lua.runFile(file, error)) {
    std::cerr << "[settings] error executing script '" << file << "'." << std::endl;
    std::cerr << "[settings]   " << error << std::endl;
    return false;
  }
  applyGlobals(lua.state(), file, settings);
  return true;
}

std::string loadSettingValueFromFile_lua(const std::string &file, const std::string &key)
{
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] No settings file '" << file << "' found." << std::endl;
    return "";
  }
  LuaSandbox lua;
  std::string error;
  if (!lua.runFile(file, error)) {
    std::cerr << "[settings] error executing script '" << file << "'." << std::endl;
    std::cerr << "[settings]   " << error << std::endl;
    return "";
  }
  std::string value;
  luaTryGetGlobal(lua.state(), key.c_str(), value);
  return value;
}

} // namespace EnumerableSettingsPersistence
