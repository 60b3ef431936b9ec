// set_setting_value: scripts set the settings of the selected service
// (plain values, choices, per-height values and ratios, encoded 3D fields).

#include "brivo/Application.h"
#include "brivo/BrivoScriptHost.h"
#include "brivo/View.h"

#include "libcsgtree_lua/LuaConsole.h"
#include "libcsgtree_lua/LuaTex3d.h"
#include "libcsgtree_lua/LuaVector.h"

#include "LibOrn/CppHelpers/Strings.h"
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

// Implements the overloads of set_setting_value, which write into the settings of the service the
// script selected. An overload finds the setting's record, checks the value against its type and
// bounds, writes it through rawptr or into the per-height lists, and ends in stored(), which runs
// the click callback and marks the setting as set by script. The two field overloads build a grid
// of four-byte cells and hand it to Application::storeField instead. Values are checked before
// they are written, so a refused call leaves the setting's value as it was. The one piece of
// shared state is g_BedRelative, raised for the length of one call.
typedef EnumerableSettings::t_setting_nfo t_Setting;
typedef LibOrn::Memory::Pointer::AutoPtr<t_Setting> t_SettingPtr;

// True only during one call of the bed-relative form.
bool g_BedRelative = false;

// Text of a number for messages, with the stream's default six significant digits: 0.1234567 shows
// as 0.123457 and 1000000 as 1e+06.
std::string numberText(double v)
{
  if (std::isnan(v)) {
    return "nan"; // a stream writes "-nan" for the one 0/0 gives
  }
  std::ostringstream s;
  // Keeps the decimal point a point, whatever global locale the program has set.
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

// A value as the messages show it: "the number 1", "the text 'x'", "true".
std::string givenNumber(double v)
{
  return "the number " + numberText(v);
}
std::string givenText(const std::string &v)
{
  return "the text '" + v + "'";
}
// The type is tested before the cast because object_cast throws on a mismatch. Other types are
// shown by their Lua name, such as "a function".
std::string givenObject(const luabind::object &v)
{
  switch (luabind::type(v)) {
  case LUA_TNIL:
    return "nil";
  case LUA_TBOOLEAN:
    return luabind::object_cast<bool>(v) ? "true" : "false";
  case LUA_TNUMBER:
    return givenNumber(luabind::object_cast<double>(v));
  case LUA_TSTRING:
    return givenText(luabind::object_cast<std::string>(v));
  case LUA_TTABLE:
    return "a table";
  default:
    return std::string("a ") + lua_typename(v.interpreter(), luabind::type(v));
  }
}

// A value the setting cannot take fails the call, and with it the run:
// storing anything else would print with a value nobody asked for.
// `where` tells a per-height entry apart (" at height 5 mm").
[[noreturn]] void refuse(const std::string &key, const std::string &why, const std::string &given,
                         const std::string &where = std::string())
{
  // `where` brings its own leading space and is empty for a plain value, hence no space between
  // the two %s.
  throw LibOrn::Errors::Fatal("[set_setting_value] setting '%s'%s %s: %s given", key.c_str(), where.c_str(),
                              why.c_str(), given.c_str());
}

// For a value of the wrong type, as opposed to refuse(), which is for a value of the right type
// that the setting cannot take. Being noreturn, both let callers carry on without a return after
// them.
[[noreturn]] void wrongKind(const t_Setting &s, const std::string &given)
{
  throw LibOrn::Errors::Fatal("[set_setting_value] %s: %s given", EnumerableSettings::wrongType(s).c_str(),
                              given.c_str());
}

// The record of `key` in the selected service's settings; a key the
// service does not have fails the call, naming the nearest one.
t_SettingPtr findSetting(lua_State *L, const std::string &key, const std::string &given)
{
  Application &app = scriptApplication(L);
  EnumerableSettings *settings = app.currentServiceSettings();
  if (settings == nullptr) {
    // currentServiceSettings() gives null when no service is selected, so a script has to call
    // set_service before it sets values.
    throw LibOrn::Errors::Fatal("[set_setting_value] no service selected, cannot set '%s'", key.c_str());
  }
  t_SettingPtr s = settings->getSetting(key);
  if (s.isNull()) {
    const std::string near = EnumerableSettings::nearestKey(settings->settings(), key);
    // The temporary string holding the hint lives until the end of the whole throw expression, so
    // its c_str() is still valid while the message is formed.
    throw LibOrn::Errors::Fatal("[set_setting_value] unknown setting '%s' (%s given): service '%s' has no "
                                "setting of that key%s",
                                LibOrn::CppHelpers::shownText(key).c_str(),
                                LibOrn::CppHelpers::shownText(given).c_str(), app.m_CurrentService.c_str(),
                                near.empty() ? "" : ("; did you mean '" + near + "'?").c_str());
  }
  return s;
}

// Common tail of every successful store.
void stored(t_Setting &s, const std::string &key)
{
  // The value is already written at this point. If on_click throws, the call fails with a Fatal,
  // but the new value stays and set_by_script is not raised.
  if (s.rare().on_click) {
    try {
      s.rare().on_click();
    } catch (...) {
      throw LibOrn::Errors::Fatal(
          "[set_setting_value] could not exectute callback function from setting '%s'.", key.c_str());
    }
  }
  s.set_by_script = true;
}

// The value to store for `asked` (shown to the user as `shown`, the number
// the script wrote): a value outside the setting's bounds is clamped as it
// always was, with one line in the script's log; a value the setting
// cannot take fails the call before anything is stored.  `where` tells a
// per-height entry apart.
double fitted(lua_State *L, const t_Setting &s, const std::string &key, double asked, double shown,
              const std::string &where = std::string())
{
  // asked is what gets compared and shown is what gets printed; they differ for float settings,
  // where asked has been rounded to float.
  const EnumerableSettings::t_Fit fit = EnumerableSettings::fitValue(s, asked);
  if (fit.fit == EnumerableSettings::e_Refused) {
    refuse(key, fit.why, numberText(shown), where);
  }
  if (fit.fit == EnumerableSettings::e_Clamped) {
    // The direction follows from the result: asked 12 with used 10 means the value was above its
    // maximum. The call goes on with the clamped value.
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
  // NaN needs its own test, since both comparisons below are false for it and the cast would be
  // undefined. Otherwise 5.9 gives 5, -0.5 gives 0 and 3e9 gives the largest int.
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

// Removes a 3D field bound earlier, so that the per-height values about to be stored are not left
// beside it. Callers do this only after the whole table has passed its checks.
void dropField(t_Setting &s)
{
  if (s.hasRare()) { // a record without one holds no field
    s.editRare().field = EnumerableSettings::t_Field();
  }
}

// Millimetres to add to a script's heights: the bottom of the view's tight box in the bed-relative
// form, otherwise 0. With the box starting at z = 2, a height of 5 is stored as 7. Without a view,
// or with an empty box, heights stay as written.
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
  const std::string given = v ? "true" : "false";
  t_SettingPtr s = findSetting(L, key, given);
  // The type says what rawptr points to, so it has to be checked before the cast. A bool is
  // accepted for a bool setting only.
  if (s->type != EnumerableSettings::e_Bool) {
    wrongKind(*s, given);
  }
  *static_cast<bool *>(s->rawptr) = v;
  stored(*s, key);
}

void setNumber(lua_State *L, const std::string &key, double v)
{
  t_SettingPtr s = findSetting(L, key, givenNumber(v));
  // The type picks the cast of rawptr: an int for e_Int and e_Select, a float for e_Float. A wrong
  // pairing would write through a pointer of the wrong type.
  switch (s->type) {
  case EnumerableSettings::e_Int:
    *static_cast<int *>(s->rawptr) = int(fitted(L, *s, key, v, v));
    break;
  // As a double, 0.05 lies just below 0.05f (about 0.0500000007), so against such a minimum it
  // would be clamped and logged. After the round trip through float the two are equal, and
  // messages still show the number the script wrote.
  case EnumerableSettings::e_Float:
    // Compared as the float it becomes, so that a bound written like the
    // value (0.05 and 0.05f) is met, not passed.
    *static_cast<float *>(s->rawptr) = float(fitted(L, *s, key, double(float(v)), v));
    break;
  case EnumerableSettings::e_Select:
    *static_cast<int *>(s->rawptr) = int(fitted(L, *s, key, v, v));
    // Runs after the new index is stored, so the callback finds the new choice in place.
    if (s->on_change != nullptr) {
      s->on_change(s->on_change_data);
    }
    break;
  // Bool settings end here too: the numbers 1 and 0 are not taken for true and false.
  default:
    wrongKind(*s, givenNumber(v));
  }
  stored(*s, key);
}

void setString(lua_State *L, const std::string &key, const std::string &v)
{
  t_SettingPtr s = findSetting(L, key, givenText(v));
  if (s->type == EnumerableSettings::e_String) {
    *static_cast<std::string *>(s->rawptr) = v;
  } else if (s->type == EnumerableSettings::e_Select) {
    // A choice can be set by its text as well as by number; fitChoice turns the text into the
    // index that is stored. An unknown text is refused before the write.
    const EnumerableSettings::t_Fit fit = EnumerableSettings::fitChoice(*s, v);
    if (fit.fit == EnumerableSettings::e_Refused) {
      refuse(key, fit.why, "'" + v + "'");
    }
    *static_cast<int *>(s->rawptr) = int(fit.used);
    if (s->on_change != nullptr) {
      // Raised before on_change so that the callback already sees the setting as set by script;
      // stored() raises it only after on_click has run.
      s->set_by_script = true;
      s->on_change(s->on_change_data);
    }
  } else {
    wrongKind(*s, givenText(v));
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

// A per-height key: a finite number of millimetres.
double heightOf(const std::string &key, const luabind::object &k)
{
  // The type test comes first so that the cast is reached only for numbers. Infinity is a legal
  // Lua key, hence the finiteness test.
  if (luabind::type(k) != LUA_TNUMBER || !std::isfinite(luabind::object_cast<double>(k))) {
    refuse(key, "takes per-height values keyed by heights in mm", givenObject(k) + " as a height");
  }
  return luabind::object_cast<double>(k);
}

void setRatios(lua_State *L, t_Setting &s, const std::string &key, const luabind::object &t)
{
  // One ratio fewer than there are components: a setting of three components takes a table of two.
  const int expected = s.num_components - 1;
  // The table counts as per-height only if the setting allows it and the entry at key 0 is itself
  // a table. In {0.3, 0.7} key 0 is nil, so the entries are read as plain ratios.
  const bool perHeight =
      (s.flags & EnumerableSettings::e_CanBePerLayer) != 0 && luabind::type(t[0]) == LUA_TTABLE;
  // A ratio is a finite number; anything else fails the call.
  auto ratio = [&key](const luabind::object &c, const std::string &where) {
    if (luabind::type(c) != LUA_TNUMBER || !std::isfinite(luabind::object_cast<double>(c))) {
      refuse(key, "takes mixing ratios as numbers", givenObject(c), where);
    }
    return luabind::object_cast<float>(c);
  };
  if (perHeight) {
    const double offset = bedOffset(L);
    // Filled locally first: a bad entry throws from inside the loop and leaves the stored ratios
    // and the field untouched.
    std::vector<std::pair<float, EnumerableSettings::t_Ratios>> ratios;
    for (luabind::iterator it(t), end; it != end; ++it) {
      const double h = heightOf(key, it.key());
      const std::string where = " at height " + numberText(h) + " mm";
      luabind::object entry = *it;
      if (luabind::type(entry) != LUA_TTABLE) {
        throw LibOrn::Errors::Fatal("[set_setting_value] per-height ratios of setting '%s' must be tables",
                                    key.c_str());
      }
      EnumerableSettings::t_Ratios r(0.0f);
      int n = 0;
      // The bound of 5 keeps n from indexing r beyond 4, however long the script's table is.
      for (luabind::iterator c(entry), cend; c != cend && n < 5; ++c, ++n) {
        r[n] = ratio(*c, where);
      }
      if (n != expected) {
        wrongChannels(key, expected, n);
      }
      ratios.emplace_back(float(h + offset), r);
    }
    // Lua gives no order for a table's keys, so {[10] = a, [0] = b} may arrive either way round;
    // the stored list has to ascend by height.
    std::sort(ratios.begin(), ratios.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    dropField(s);
    // Only the per-height list changes here; the plain ratios behind rawptr keep their values.
    s.editRare().key_ratios = std::move(ratios);
    stored(s, key);
    return;
  }
  // Every component is checked before any is stored.
  std::vector<float> components;
  for (luabind::iterator c(t), cend; c != cend; ++c) {
    components.push_back(ratio(*c, ""));
  }
  // Checked on the full count before writing, so a table that is too short does not overwrite just
  // the first ratios.
  if (int(components.size()) != expected) {
    wrongChannels(key, expected, int(components.size()));
  }
  auto *value = static_cast<EnumerableSettings::t_Ratios *>(s.rawptr);
  for (size_t n = 0; n < components.size() && n < 5; ++n) {
    (*value)[int(n)] = components[n];
  }
  stored(s, key);
}

// A luabind::object parameter accepts any Lua value, so t may be nil or something else that is not
// a table; isTable sorts those out. Ratio settings branch off first because they have their own
// table layout, both plain and per-height.
void setTable(lua_State *L, const std::string &key, const luabind::object &t)
{
  t_SettingPtr s = findSetting(L, key, givenObject(t));
  const bool isTable = luabind::type(t) == LUA_TTABLE;
  if (s->type == EnumerableSettings::e_Ratios) {
    if (!isTable) {
      throw LibOrn::Errors::Fatal("[set_setting_value] expecting a table for setting '%s'", key.c_str());
    }
    setRatios(L, *s, key, t);
    return;
  }
  if ((s->flags & EnumerableSettings::e_CanBePerLayer) == 0) {
    wrongKind(*s, givenObject(t));
  }
  if (!isTable) {
    throw LibOrn::Errors::Fatal("[set_setting_value] expecting a table for setting '%s' (%s given)",
                                key.c_str(), givenObject(t).c_str());
  }
  // Per-height values are held as doubles, which can stand for these three types only; texts and
  // choices are turned away even if the setting is flagged per-layer.
  if (s->type != EnumerableSettings::e_Float && s->type != EnumerableSettings::e_Int &&
      s->type != EnumerableSettings::e_Bool) {
    throw LibOrn::Errors::Fatal("[set_setting_value] cannot specify per-layer values for setting '%s'",
                                key.c_str());
  }
  const double offset = bedOffset(L);
  std::vector<std::pair<double, double>> values;
  for (luabind::iterator it(t), end; it != end; ++it) {
    const double h = heightOf(key, it.key());
    const std::string where = " at height " + numberText(h) + " mm";
    const luabind::object value = *it;
    double v = 0.0;
    if (luabind::type(value) == LUA_TNUMBER) {
      // A bool setting takes numbers here as well as true and false; either way the value still
      // passes through fitted().
      v = luabind::object_cast<double>(value);
    } else if (luabind::type(value) == LUA_TBOOLEAN && s->type == EnumerableSettings::e_Bool) {
      v = luabind::object_cast<bool>(value) ? 1.0 : 0.0;
    } else {
      refuse(key, "takes " + EnumerableSettings::allowedValues(*s), givenObject(value), where);
    }
    // The offset shifts only the stored height. Messages name the height the script wrote, because
    // `where` was built from h alone.
    values.emplace_back(h + offset, fitted(L, *s, key, v, v, where));
  }
  // Puts the heights in ascending order, which the table walk does not promise. Being stable, it
  // keeps the walk's order for heights that become equal once the offset is added.
  std::stable_sort(values.begin(), values.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  // Reached only when every entry was accepted, so a refused table leaves both the old field and
  // the old per-height list in place.
  dropField(*s);
  s->key_values = std::move(values);
  stored(*s, key);
}

// The flag has to be lowered on both ways out: left raised after a throw, it would shift the
// heights of the next plain table. The two-argument form calls setTable directly and so runs with
// the flag down.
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
  // luabind passes nil as a null pointer, so the vectors are checked before they are read.
  if (size == nullptr || mn == nullptr || mx == nullptr) {
    throw LibOrn::Errors::Fatal(
        "[lua_set_setting_value_field] size and corners of setting '%s' must be vectors", key.c_str());
  }
  // Written as negated comparisons so that a NaN corner is refused along with a flat or reversed
  // box.
  if (!(mn->x < mx->x) || !(mn->y < mx->y) || !(mn->z < mx->z)) {
    throw LibOrn::Errors::Fatal("[lua_set_setting_value_field]: empty field volume");
  }
  t_SettingPtr s = scriptApplication(L).fieldSetting(key, "bind_tex3d_to_setting");
  // The size arrives as floats and is cut toward zero: 64.9 means 64 cells, and 0.5 becomes 0,
  // which the range check refuses.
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
  // Room for the decoded bytes, rounded up: four characters hold three bytes, so 8 characters
  // reserve 9, and the extra 3 cover an incomplete last group.
  packed.allocate(unsigned(encoded.size() / 4 * 3 + 3));
  LibOrn::ArrayHelpers::base64_decode(encoded, packed);
  LibOrn::Memory::Array::Array<unsigned char> raw;
  // Four bytes per cell: at the limit of 2^29 - 1 cells that is 2^31 - 4 bytes, which still fits
  // an unsigned.
  raw.allocate(bytes);
  LibOrn::ArrayHelpers::unpack(packed.raw(), packed.size(), raw);
  EnumerableSettings::t_Field field;
  field.allocate(uint32_t(sx), uint32_t(sy), uint32_t(sz));
  for (int64_t i = 0; i < cells; ++i) {
    auto &cell = field.raw()[i];
    for (int c = 0; c < 4; ++c) {
      const int64_t b = i * 4 + c;
      // Channels lie side by side, so channel 2 of cell 1 is byte 6. Bytes beyond the end of the
      // unpacked data become 0.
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
  // The texels are read from the texture's copy in main memory, not from the GPU. The loop below
  // relies on this exact size, as it does no bounds check of its own.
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
  // Channels to copy: one for r8f, otherwise no more than the setting has components or the
  // texture has channels. An rgb8f texture on a two-component setting gives 2, and the other bytes
  // of the cell stay 0.
  const int k = texture->m_Type == lua_Texture3d::e_r8f
                    ? 1
                    : std::min(s->num_components, texture->m_Type == lua_Texture3d::e_rgb8f ? 3 : 4);
  for (int64_t i = 0; i < cells; ++i) {
    const unsigned char *texel = texture->m_Shadowed.data() + size_t(i) * size_t(bpt);
    LibOrn::Math::Tuple<unsigned char, 4> cell(0, 0, 0, 0);
    if (angle) {
      // Bytes 0..255 span a full turn. The cosine and sine are moved from -1..1 to 0..255 and cut:
      // byte 0 gives the cell (0, 255, 127, 0) and byte 64 gives (64, 126, 254, 0). Bytes 0 and
      // 255 are the same angle and get the same direction bytes.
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

// Registers the seven overloads under one name, and luabind picks one by the number and types of
// the arguments. Encoded fields take five arguments, textures four, the bed-relative table three
// and the rest two.
void bindLuaSetSettingValue(lua_State *L)
{
  using namespace luabind;
  module(L)[def("set_setting_value", &setEncodedField), def("set_setting_value", &setTextureField),
            def("set_setting_value", &setBool), def("set_setting_value", &setNumber),
            def("set_setting_value", &setString), def("set_setting_value", &setTable),
            def("set_setting_value", &setTableBedRelative)];
}
