// Lua settings files, the reader: the file runs in a fresh state without
// libraries, then each setting takes its value (and per-height keys, ratios
// and field) from the global named by its key.  Values are stored without
// clamping.

#include "libcore/EnumerableSettingsPersistence.h"
#include "libcore/LuaSandbox.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"

#include <lua.hpp>

#include <cmath>
#include <iostream>
#include <limits>
#include <set>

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

// Reads the extras of the table at `t` for one record, checks them, then
// applies them.
void applyExtras(lua_State *L, int t, const std::string &file, t_setting_nfo &s)
{
  t_Extras x;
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
                         (x.hasKeyRatios ? !x.keyRatios.empty() : !s.key_ratios.empty());
  checkKeysOrField(file, s.name, keysAfter, x.hasField ? x.field.size() > 0 : s.hasField());
  if (x.hasKeyValues) {
    s.key_values.swap(x.keyValues);
  }
  if (x.hasKeyRatios) {
    s.key_ratios.swap(x.keyRatios);
  }
  if (x.hasDisplayOnly) {
    s.key_values_display_only = x.displayOnly;
  }
  if (x.hasField) {
    if (x.field.size() == 0) {
      s.field.erase();
    } else {
      s.field = x.field;
    }
    s.field_box_mm = x.box;
  }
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
    bool table = false;
    if (lua_istable(L, g)) {
      lua_getfield(L, g, "value");
      table = !lua_isnil(L, -1);
      if (!table) {
        lua_pop(L, 1);
      }
    }
    storeLuaValue(L, lua_gettop(L), s);
    if (table) {
      applyExtras(L, g, file, s);
    }
  }
}

} // namespace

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
