// set_setting_value: scripts set the settings of the selected service
// (plain values, choices, per-height values and ratios, encoded 3D fields).

#include "brivo/Application.h"
#include "brivo/BrivoScriptHost.h"
#include "brivo/View.h"

#include "libcsgtree_lua/LuaConsole.h"
#include "libcsgtree_lua/LuaTex3d.h"
#include "libcsgtree_lua/LuaVector.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/ArrayHelpers.h"

extern "C" {
#include <lua.h>
}
#include <luabind/luabind.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>
#include <vector>

namespace {

typedef EnumerableSettings::t_setting_nfo t_Setting;
typedef LibOrn::Memory::Pointer::AutoPtr<t_Setting> t_SettingPtr;

// True only during one call of the bed-relative form.
bool g_BedRelative = false;

// The record of `key` in the selected service's settings; null (after a
// message in the script's log) when there is no such setting.
t_SettingPtr findSetting(lua_State *L, const std::string &key)
{
  EnumerableSettings *settings = scriptApplication(L).currentServiceSettings();
  if (settings == nullptr) {
    lua_print(L, "[set_setting_value] no service selected, cannot set '" + key + "'\n");
    return t_SettingPtr();
  }
  t_SettingPtr s = settings->getSetting(key);
  if (s.isNull()) {
    lua_print(L, "[set_setting_value] unknown setting '" + key + "'\n");
  }
  return s;
}

void cannotSet(lua_State *L, const std::string &key)
{
  lua_print(L, "[set_setting_value] cannot set value into setting '" + key + "'. Check value type\n");
}

// Common tail of every successful store.
void stored(t_Setting &s, const std::string &key)
{
  if (s.on_click) {
    try {
      s.on_click();
    } catch (...) {
      throw LibOrn::Errors::Fatal(
          "[set_setting_value] could not exectute callback function from setting '%s'.", key.c_str());
    }
  }
  s.set_by_script = true;
}

std::string numberText(double v)
{
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

// The value to store for `asked` (shown to the user as `shown`, the number
// the script wrote): a value outside the setting's bounds is clamped as it
// always was, now with one line in the script's log; a size that cannot be
// one fails the call before anything is stored.  `where` tells a per-height
// entry apart.
double fitted(lua_State *L, const t_Setting &s, const std::string &key, double asked, double shown,
              const std::string &where = std::string())
{
  const EnumerableSettings::t_Fit fit = EnumerableSettings::fitValue(s, asked);
  if (fit.fit == EnumerableSettings::e_Refused) {
    throw LibOrn::Errors::Fatal("[set_setting_value] setting '%s'%s %s: %s given", key.c_str(), where.c_str(),
                                EnumerableSettings::sizeRule(s).c_str(), numberText(shown).c_str());
  }
  if (fit.fit == EnumerableSettings::e_Clamped) {
    lua_print(L, "[set_setting_value] setting '" + key + "'" + where + ": " + numberText(shown) + " is " +
                     (fit.used < asked ? "above its maximum" : "below its minimum") + ", " +
                     numberText(fit.used) + " is used\n");
  }
  return fit.used;
}

// Float to int toward zero, saturating (NaN gives 0) instead of the
// undefined conversion of an out-of-range value.
int truncToInt(double v)
{
  if (std::isnan(v)) {
    return 0;
  }
  if (v >= double(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (v <= double(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return int(v);
}

void dropField(t_Setting &s)
{
  s.field = EnumerableSettings::t_Field();
}

double bedOffset(lua_State *L)
{
  if (!g_BedRelative) {
    return 0.0;
  }
  Application &app = scriptApplication(L);
  if (app.m_View.isNull() || app.m_View->m_TightBox.isEmpty()) {
    return 0.0;
  }
  return app.m_View->m_TightBox.mins[2];
}

void setBool(lua_State *L, const std::string &key, bool v)
{
  t_SettingPtr s = findSetting(L, key);
  if (s.isNull()) {
    return;
  }
  if (s->type != EnumerableSettings::e_Bool) {
    cannotSet(L, key);
    return;
  }
  *static_cast<bool *>(s->rawptr) = v;
  stored(*s, key);
}

void setNumber(lua_State *L, const std::string &key, float v)
{
  t_SettingPtr s = findSetting(L, key);
  if (s.isNull()) {
    return;
  }
  switch (s->type) {
  case EnumerableSettings::e_Int:
    *static_cast<int *>(s->rawptr) = int(fitted(L, *s, key, truncToInt(v), v));
    break;
  case EnumerableSettings::e_Float:
    *static_cast<float *>(s->rawptr) = float(fitted(L, *s, key, v, v));
    break;
  case EnumerableSettings::e_Select: {
    const int n = int(s->selections.size());
    const int asked = truncToInt(v);
    const int i = std::max(0, std::min(asked, n - 1));
    if (i != asked) {
      lua_print(L, "[set_setting_value] setting '" + key + "': choice " + numberText(v) +
                       " does not exist, " + numberText(i) + " is used\n");
    }
    *static_cast<int *>(s->rawptr) = i;
    if (s->on_change != nullptr) {
      s->on_change(s->on_change_data);
    }
    break;
  }
  default:
    cannotSet(L, key);
    return;
  }
  stored(*s, key);
}

void setString(lua_State *L, const std::string &key, const std::string &v)
{
  t_SettingPtr s = findSetting(L, key);
  if (s.isNull()) {
    return;
  }
  if (s->type == EnumerableSettings::e_String) {
    *static_cast<std::string *>(s->rawptr) = v;
  } else if (s->type == EnumerableSettings::e_Select) {
    auto it = std::find(s->selections.begin(), s->selections.end(), v);
    if (it == s->selections.end()) {
      lua_print(L, "[set_setting_value] string '" + v + "' is not a valid value for setting '" + key + "'\n");
      return;
    }
    *static_cast<int *>(s->rawptr) = int(it - s->selections.begin());
    if (s->on_change != nullptr) {
      s->set_by_script = true;
      s->on_change(s->on_change_data);
    }
  } else {
    cannotSet(L, key);
    return;
  }
  stored(*s, key);
}

[[noreturn]] void wrongChannels(const std::string &key, int expected, int given)
{
  throw LibOrn::Errors::Fatal(
      "[set_setting_value] incorrect number of channels for setting '%s'. Expected %d, "
      "given %d.",
      key.c_str(), expected, given);
}

void setRatios(lua_State *L, t_Setting &s, const std::string &key, const luabind::object &t)
{
  const int expected = s.num_components - 1;
  const bool perHeight =
      (s.flags & EnumerableSettings::e_CanBePerLayer) != 0 && luabind::type(t[0]) == LUA_TTABLE;
  if (perHeight) {
    dropField(s);
    const double offset = bedOffset(L);
    std::vector<std::pair<float, EnumerableSettings::t_Ratios>> ratios;
    for (luabind::iterator it(t), end; it != end; ++it) {
      luabind::object k = it.key();
      double h = luabind::type(k) == LUA_TNUMBER ? luabind::object_cast<double>(k) : 0.0;
      luabind::object entry = *it;
      if (luabind::type(entry) != LUA_TTABLE) {
        throw LibOrn::Errors::Fatal("[set_setting_value] per-height ratios of setting '%s' must be tables",
                                    key.c_str());
      }
      EnumerableSettings::t_Ratios r(0.0f);
      int n = 0;
      for (luabind::iterator c(entry), cend; c != cend && n < 5; ++c, ++n) {
        r[n] = luabind::type(*c) == LUA_TNUMBER ? luabind::object_cast<float>(*c) : 0.0f;
      }
      if (n != expected) {
        wrongChannels(key, expected, n);
      }
      ratios.emplace_back(float(h + offset), r);
    }
    std::sort(ratios.begin(), ratios.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    s.key_ratios = std::move(ratios);
    stored(s, key);
    return;
  }
  auto *value = static_cast<EnumerableSettings::t_Ratios *>(s.rawptr);
  int n = 0;
  for (luabind::iterator c(t), cend; c != cend; ++c, ++n) {
    float f = luabind::object_cast<float>(*c); // "unable to make cast" for a non-number
    if (n < 5) {
      (*value)[n] = f;
    }
  }
  if (n != expected) {
    wrongChannels(key, expected, n);
  }
  stored(s, key);
}

void setTable(lua_State *L, const std::string &key, const luabind::object &t)
{
  t_SettingPtr s = findSetting(L, key);
  if (s.isNull()) {
    return;
  }
  const bool isTable = luabind::type(t) == LUA_TTABLE;
  if (s->type == EnumerableSettings::e_Ratios) {
    if (!isTable) {
      throw LibOrn::Errors::Fatal("[set_setting_value] expecting a table");
    }
    setRatios(L, *s, key, t);
    return;
  }
  if ((s->flags & EnumerableSettings::e_CanBePerLayer) == 0) {
    cannotSet(L, key);
    return;
  }
  if (!isTable) {
    throw LibOrn::Errors::Fatal("[set_setting_value] expecting a table");
  }
  if (s->type != EnumerableSettings::e_Float && s->type != EnumerableSettings::e_Int &&
      s->type != EnumerableSettings::e_Bool) {
    lua_print(L, "[set_setting_value] cannot specify per-layer values for setting '" + key + "'\n");
    return;
  }
  const double offset = bedOffset(L);
  std::vector<std::pair<double, double>> values;
  for (luabind::iterator it(t), end; it != end; ++it) {
    luabind::object k = it.key();
    double h = luabind::type(k) == LUA_TNUMBER ? luabind::object_cast<double>(k) : 0.0;
    double v = luabind::type(*it) == LUA_TNUMBER ? luabind::object_cast<double>(*it) : 0.0;
    v = fitted(L, *s, key, v, v, " at height " + numberText(h) + " mm");
    values.emplace_back(h + offset, v);
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  dropField(*s);
  s->key_values = std::move(values);
  stored(*s, key);
}

void setTableBedRelative(lua_State *L, const std::string &key, const luabind::object &t, bool bedRelative)
{
  g_BedRelative = bedRelative;
  try {
    setTable(L, key, t);
  } catch (...) {
    g_BedRelative = false;
    throw;
  }
  g_BedRelative = false;
}

// Cells a field may hold: the settings files' limit.
const int64_t c_MaxFieldCells = (int64_t(1) << 29) - 1;

void setEncodedField(lua_State *L, const std::string &key, const std::string &encoded, const lua_Vector *size,
                     const lua_Vector *mn, const lua_Vector *mx)
{
  if (size == nullptr || mn == nullptr || mx == nullptr) {
    throw LibOrn::Errors::Fatal(
        "[lua_set_setting_value_field] size and corners of setting '%s' must be vectors", key.c_str());
  }
  if (!(mn->x < mx->x) || !(mn->y < mx->y) || !(mn->z < mx->z)) {
    throw LibOrn::Errors::Fatal("[lua_set_setting_value_field]: empty field volume");
  }
  t_SettingPtr s = scriptApplication(L).fieldSetting(key, "bind_tex3d_to_setting");
  const int sx = truncToInt(size->x), sy = truncToInt(size->y), sz = truncToInt(size->z);
  const int64_t cells = int64_t(sx) * int64_t(sy) * int64_t(sz);
  if (sx <= 0 || sy <= 0 || sz <= 0 || cells > c_MaxFieldCells) {
    throw LibOrn::Errors::Fatal(
        "[bind_tex3d_to_setting] field size %d x %d x %d of setting '%s' is out of range "
        "(1 to %lld cells)",
        sx, sy, sz, key.c_str(), (long long)c_MaxFieldCells);
  }
  // Decode into a temporary first: a bad text leaves the setting as it was.
  const unsigned bytes = unsigned(cells * 4);
  LibOrn::Memory::Array::Array<unsigned char> packed;
  packed.allocate(unsigned(encoded.size() / 4 * 3 + 3));
  LibOrn::ArrayHelpers::base64_decode(encoded, packed);
  LibOrn::Memory::Array::Array<unsigned char> raw;
  raw.allocate(bytes);
  LibOrn::ArrayHelpers::unpack(packed.raw(), packed.size(), raw);
  EnumerableSettings::t_Field field;
  field.allocate(uint32_t(sx), uint32_t(sy), uint32_t(sz));
  for (int64_t i = 0; i < cells; ++i) {
    auto &cell = field.raw()[i];
    for (int c = 0; c < 4; ++c) {
      const int64_t b = i * 4 + c;
      cell[c] = b < int64_t(raw.size()) ? raw.raw()[b] : 0;
    }
  }
  Application::storeField(*s, field,
                          LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(mn->x, mn->y, mn->z),
                                                          LibOrn::Math::v3f(mx->x, mx->y, mx->z)));
}

// A field from a script's 8-bit texture: its texels copied, an angle
// setting also keeping each angle as a direction.
void setTextureField(lua_State *L, const std::string &key, lua_Texture3d *texture, const lua_Vector *mn,
                     const lua_Vector *mx)
{
  if (texture == nullptr) {
    throw LibOrn::Errors::Fatal("[lua_set_setting_value_field] nil texture");
  }
  if (!texture->isEightBit()) {
    throw LibOrn::Errors::Fatal(
        "[bind_tex3d_to_setting] texture format not in r8f (i.e., single-channel 8-bit float)");
  }
  const int bpt = lua_Texture3d::bytesPerTexel(texture->m_Type);
  const int64_t cells = int64_t(texture->w()) * int64_t(texture->h()) * int64_t(texture->d());
  if (texture->m_Shadowed.size() != size_t(cells) * size_t(bpt)) {
    throw LibOrn::Errors::Fatal("[lua_set_setting_value_field] texture is not shadowed");
  }
  if (mn == nullptr || mx == nullptr || !(mn->x < mx->x) || !(mn->y < mx->y) || !(mn->z < mx->z)) {
    throw LibOrn::Errors::Fatal("[lua_set_setting_value_field]: empty field volume");
  }
  t_SettingPtr s = scriptApplication(L).fieldSetting(key, "lua_set_setting_value_field");
  if (cells > c_MaxFieldCells) {
    throw LibOrn::Errors::Fatal(
        "[lua_set_setting_value_field] field size %d x %d x %d of setting '%s' is out of "
        "range (1 to %lld cells)",
        texture->w(), texture->h(), texture->d(), key.c_str(), (long long)c_MaxFieldCells);
  }
  EnumerableSettings::t_Field field;
  field.allocate(uint32_t(texture->w()), uint32_t(texture->h()), uint32_t(texture->d()));
  const bool angle = s->units == EnumerableSettings::e_Degrees;
  const int k = texture->m_Type == lua_Texture3d::e_r8f
                    ? 1
                    : std::min(s->num_components, texture->m_Type == lua_Texture3d::e_rgb8f ? 3 : 4);
  for (int64_t i = 0; i < cells; ++i) {
    const unsigned char *texel = texture->m_Shadowed.data() + size_t(i) * size_t(bpt);
    LibOrn::Math::Tuple<unsigned char, 4> cell(0, 0, 0, 0);
    if (angle) {
      const double theta = 2.0 * M_PI * texel[0] / 255.0;
      cell[0] = texel[0];
      cell[1] = (unsigned char)int((std::cos(theta) * 0.5 + 0.5) * 255.0);
      cell[2] = (unsigned char)int((std::sin(theta) * 0.5 + 0.5) * 255.0);
    } else {
      for (int c = 0; c < k; ++c) {
        cell[c] = texel[c];
      }
    }
    field.raw()[i] = cell;
  }
  Application::storeField(*s, field,
                          LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(mn->x, mn->y, mn->z),
                                                          LibOrn::Math::v3f(mx->x, mx->y, mx->z)));
}

} // namespace

void bindLuaSetSettingValue(lua_State *L)
{
  using namespace luabind;
  module(L)[def("set_setting_value", &setEncodedField), def("set_setting_value", &setTextureField),
            def("set_setting_value", &setBool), def("set_setting_value", &setNumber),
            def("set_setting_value", &setString), def("set_setting_value", &setTable),
            def("set_setting_value", &setTableBedRelative)];
}
