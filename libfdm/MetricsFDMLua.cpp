// Settings-script Lua states and the exchange of setting values with Lua
// globals.
//
// A settings-script state is a LuaSandbox (instruction and memory bounds,
// precompiled chunks refused) with the base library and math, where the
// base library's file loaders are left out, its string loaders refuse
// precompiled chunks and its xpcall and coroutines are bounded as in model
// scripts: printer folders are outside input.

#include "libfdm/MetricsFDM.h"

#include "libcore/EnumerableSettingsPersistence.h"
#include "libcore/LuaBudget.h"
#include "libcore/LuaSandbox.h"
#include "libcore/LuaStateOwner.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

using EnumerableSettingsPersistence::luaTryGetGlobal;
using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::white;
using LibOrn::CppHelpers::Console::yellow;

// What a settings script of a printer gave, read leniently: a value of
// another kind, NaN, an infinity or a size no setting can hold changes
// nothing; a fraction for a whole number is truncated and a value past a
// bound clamped.  Each such line of the script that assigned it gets one
// message naming the file, the line and the key; a later script of the same
// state reads the global again without repeating it.
struct MetricsFDM::t_ScriptRead
{
  const MetricsFDM::t_ScriptGlobals *globals; // null: no file or line to name
  struct t_Message
  {
    bool red;
    std::string text;
  };
  std::vector<t_Message> messages;

  // The line at which the script assigned `name`; 0 when it did not (an
  // earlier script of the same state did, and was told then).
  int line(const std::string &name) const
  {
    if (globals == nullptr) {
      return 0;
    }
    auto it = globals->lines.find(name);
    return it == globals->lines.end() ? 0 : it->second;
  }
  // `what` about the global `name`, once, for the script that assigned it.
  void note(const std::string &name, const std::string &what, bool red = false)
  {
    if (globals == nullptr) {
      messages.push_back(t_Message{red, "[settings] " + what});
      return;
    }
    const int at = line(name);
    if (at > 0) {
      messages.push_back(
          t_Message{red, "[settings] '" + globals->file + "' line " + std::to_string(at) + ": " + what});
    }
  }
  void ignored(const std::string &name, const std::string &what) { note(name, what + "; left unchanged"); }
  // On standard error: warnings in yellow, unknown choices in red.
  void print() const
  {
    for (const t_Message &m : messages) {
      std::cerr << (m.red ? red : yellow) << m.text << gray << std::endl;
    }
  }
};

namespace {

typedef BrivoInterface::EnumerableSettingsInterface I;
typedef EnumerableSettings::t_setting_nfo t_setting_nfo;

// Rank of the next setting a script declares; never reset, so settings
// declared again after a reload sort after the earlier ones.
int rank_custom_setting = 0;

// Largest chunk `load` assembles from its reader function.
const size_t c_MaxLoadChunk = size_t(64) << 20;

bool isBinaryChunk(const char *s, size_t len)
{
  return len > 0 && s[0] == LUA_SIGNATURE[0];
}

int loadTextChunk(lua_State *L, const char *s, size_t len, const char *name)
{
  if (isBinaryChunk(s, len)) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: precompiled chunks are refused", name);
    return 2;
  }
  if (luaL_loadbuffer(L, s, len, name) == 0) {
    return 1;
  }
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int lua_fdm_loadstring(lua_State *L)
{
  size_t len = 0;
  const char *s = luaL_checklstring(L, 1, &len);
  const char *nm = luaL_optstring(L, 2, s);
  return loadTextChunk(L, s, len, nm);
}

int lua_fdm_load(lua_State *L)
{
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char *nm = luaL_optstring(L, 2, "=(load)");
  lua_settop(L, 2);
  // The pieces are gathered in a Lua table, so an error raised by the
  // reader leaves nothing to free.
  lua_newtable(L);
  size_t total = 0;
  for (int n = 1;; ++n) {
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    if (!lua_isstring(L, -1)) {
      return luaL_error(L, "reader function must return a string");
    }
    total += lua_objlen(L, -1);
    if (total > c_MaxLoadChunk) {
      return luaL_error(L, "load: chunk larger than %d MB", int(c_MaxLoadChunk >> 20));
    }
    lua_rawseti(L, 3, n);
  }
  const int pieces = int(lua_objlen(L, 3));
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int n = 1; n <= pieces; ++n) {
    lua_rawgeti(L, 3, n);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char *s = lua_tolstring(L, -1, &len);
  return loadTextChunk(L, s, len, nm);
}

// The print of settings scripts: "[lua] " and the first argument.
int lua_w_print(lua_State *L)
{
  std::string text;
  if (lua_isstring(L, 1)) {
    size_t len = 0;
    const char *s = lua_tolstring(L, 1, &len);
    text.assign(s, len);
  } else if (lua_isboolean(L, 1)) {
    text = lua_toboolean(L, 1) ? "true" : "false";
  } else {
    text = std::string("<") + luaL_typename(L, 1) + ">";
  }
  std::cerr << white << "[lua] " << text << std::endl << gray;
  return 0;
}

MetricsFDM *ownerOf(lua_State *L)
{
  return LuaStateOwner<MetricsFDM>::find(L);
}

std::string luaArgText(lua_State *L, int idx)
{
  size_t len = 0;
  const char *s = lua_tolstring(L, idx, &len);
  return std::string(s, len);
}

// What both declaring functions share once their arguments are checked:
// the tooltip at `tooltipArg` (a message without one), the settings object
// of the state and the key's absence.  Null, after the message, when there
// is nothing to declare.
MetricsFDM *declaringObject(lua_State *L, const char *function, int tooltipArg, std::string &key,
                            std::string &label, std::string &tooltip)
{
  key = luaArgText(L, 1);
  label = luaArgText(L, 2);
  if (lua_isstring(L, tooltipArg)) {
    tooltip = luaArgText(L, tooltipArg);
  } else {
    std::cerr << "[add_setting] no tooltip provided for custom setting." << std::endl;
  }
  MetricsFDM *m = ownerOf(L);
  if (m == nullptr) {
    std::cerr << "[" << function << "] internal error." << std::endl;
    return nullptr;
  }
  if (!m->getSetting(key).isNull()) {
    std::cerr << "[" << function << "] warning: setting '" << key << "' already exists." << std::endl;
    return nullptr;
  }
  return m;
}

// add_setting(key, label, min, max [, tooltip [, default]])
int lua_add_setting(lua_State *L)
{
  // Every check that may raise a Lua error comes before any C++ object.
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  const float mn = float(luaL_checknumber(L, 3));
  const float mx = float(luaL_checknumber(L, 4));
  const float value = lua_isnumber(L, 6) ? float(lua_tonumber(L, 6)) : mn;
  std::string key, label, tooltip;
  MetricsFDM *m = declaringObject(L, "add_setting", 5, key, label, tooltip);
  if (m != nullptr) {
    EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> s =
        m->addSetting<float>(new float(value), new float(mn), new float(mx), key, label, "Custom", tooltip,
                             rank_custom_setting++, nullptr, I::e_NoUnit, I::e_CanBePerLayer);
    s->created_by_script = true;
  }
  return 0;
}

// add_checkbox_setting(key, label [, tooltip [, default]])
int lua_add_checkbox_setting(lua_State *L)
{
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  const bool value = lua_isboolean(L, 4) && lua_toboolean(L, 4) != 0;
  std::string key, label, tooltip;
  MetricsFDM *m = declaringObject(L, "add_checkbox_setting", 3, key, label, tooltip);
  if (m != nullptr) {
    EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> s =
        m->addSetting<bool>(new bool(value), key, label, "Custom", tooltip, rank_custom_setting++, nullptr,
                            I::e_NoUnit, I::e_CanBePerLayer);
    s->created_by_script = true;
  }
  return 0;
}

void openLibrary(lua_State *L, lua_CFunction opener, const char *name)
{
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

// ---- Reading the globals of a settings script back -------------------------------------

std::string givenGlobal(lua_State *L, int idx)
{
  switch (lua_type(L, idx)) {
  case LUA_TBOOLEAN:
    return lua_toboolean(L, idx) ? "true" : "false";
  case LUA_TNUMBER:
    return "the number " + EnumerableSettingsPersistence::shownNumber(lua_tonumber(L, idx));
  case LUA_TSTRING:
    return "the text '" + luaArgText(L, idx) + "'";
  default:
    return std::string("a ") + luaL_typename(L, idx);
  }
}

// The global `name` of L, pushed without running metamethods: a script may
// give its globals a metatable, and reading them back must run none of its
// code.
void pushRawGlobal(lua_State *L, const std::string &name)
{
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, LUA_GLOBALSINDEX);
}

std::string shown(double v)
{
  return EnumerableSettingsPersistence::shownNumber(v);
}

// What the global `name` gives the float, int, bool or choice record `s`
// (its value, or with `bound` its minimum or maximum variable), read as a
// printer's scripts are read (t_ScriptRead): true with the number to store
// in `out` (a choice's index, 0 or 1 for a boolean); false when the script
// left it nil or it changes nothing.  Numbers are numbers or texts Lua
// reads as numbers; a choice is a text, or a number taken as its text.
bool readGlobal(lua_State *L, const std::string &name, const t_setting_nfo &s, MetricsFDM::t_ScriptRead &r,
                bool bound, double &out)
{
  pushRawGlobal(L, name);
  struct Pop
  {
    lua_State *L;
    ~Pop() { lua_pop(L, 1); }
  } pop{L};
  if (lua_isnil(L, -1)) {
    return false;
  }
  const int type = lua_type(L, -1);
  const std::string subject =
      bound ? "'" + name + "', a bound of setting '" + s.name.str() + "'," : "setting '" + name + "'";
  switch (s.type) {
  case I::e_Float:
  case I::e_Int: {
    const std::string takes = bound ? std::string("a number") : EnumerableSettings::allowedValues(s);
    if (type != LUA_TNUMBER && !(type == LUA_TSTRING && lua_isnumber(L, -1))) {
      r.ignored(name, subject + " takes " + takes + ": " + givenGlobal(L, -1) + " given");
      return false;
    }
    double v = lua_tonumber(L, -1);
    if (!std::isfinite(v) || (bound && s.type == I::e_Float && std::fabs(v) > double(FLT_MAX))) {
      r.ignored(name, subject + " takes " + takes + ": " + shown(v) + " given");
      return false;
    }
    // A whole number keeps the whole part (toward zero).
    const double given = v;
    if (s.type == I::e_Int) {
      v = std::trunc(std::max(-2e9, std::min(2e9, v)));
    }
    if (bound) {
      // Bounds move the range itself: stored as given.
      out = v;
      return true;
    }
    if (s.type == I::e_Float && std::fabs(v) <= double(FLT_MAX)) {
      v = double(float(v)); // checked as it will be stored
    }
    const EnumerableSettings::t_Fit fit = EnumerableSettings::fitValue(s, v);
    if (fit.fit == EnumerableSettings::e_Refused) {
      r.ignored(name, subject + " " + fit.why + ": " + shown(given) + " given");
      return false;
    }
    if (fit.fit == EnumerableSettings::e_Clamped) {
      r.note(name, subject + ": " + shown(given) + " is " +
                       (fit.used < v ? "above its maximum" : "below its minimum") + ", " + shown(fit.used) +
                       " is used");
    } else if (s.type == I::e_Int && v != given) {
      r.note(name, subject + " takes " + takes + ": " + shown(given) + " given; " + shown(v) + " is used");
    }
    out = fit.used;
    return true;
  }
  case I::e_Bool:
    if (type != LUA_TBOOLEAN) {
      r.ignored(name, subject + " takes true or false: " + givenGlobal(L, -1) + " given");
      return false;
    }
    out = lua_toboolean(L, -1) != 0 ? 1.0 : 0.0;
    return true;
  case I::e_Select: {
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
      r.ignored(name, subject + " takes " + EnumerableSettings::allowedValues(s) + ": " + givenGlobal(L, -1) +
                          " given");
      return false;
    }
    const std::string text = luaArgText(L, -1);
    const EnumerableSettings::t_Fit fit = EnumerableSettings::fitChoice(s, text);
    if (fit.fit == EnumerableSettings::e_Refused) {
      const auto &unavailable = s.rare().unavailable_selections;
      const bool offeredElsewhere =
          std::any_of(unavailable.begin(), unavailable.end(), [&](const auto &u) { return u.first == text; });
      if (offeredElsewhere) {
        r.ignored(name, subject + " " + fit.why + ": '" + text + "' given");
      } else {
        r.note(name, "Selection '" + text + "' for parameter '" + name + "' does not exist!", true);
      }
      return false;
    }
    out = fit.used;
    return true;
  }
  default:
    return false;
  }
}

// Stores what readGlobal gave into `target`, a variable of the record's
// type (its value or, for a float or int, one of its bounds).
void storeRead(const t_setting_nfo &s, void *target, double v)
{
  switch (s.type) {
  case I::e_Float:
    *static_cast<float *>(target) = float(v);
    break;
  case I::e_Int:
  case I::e_Select:
    *static_cast<int *>(target) = int(v);
    break;
  case I::e_Bool:
    *static_cast<bool *>(target) = v != 0.0;
    break;
  default:
    break;
  }
}

bool hasBounds(const t_setting_nfo &s)
{
  return s.type == I::e_Float || s.type == I::e_Int;
}

} // namespace

// ---- States ------------------------------------------------------------------------

void MetricsFDM::openScriptBase(lua_State *L)
{
  openLibrary(L, luaopen_base, "");
  // No file access; the string loaders accept Lua source only.  Nor
  // finalizers (newproxy), which Lua runs with hooks off, so no bound
  // stops one that loops, or the exchange of globals with C behind the
  // script's back (setfenv of a thread).
  for (const char *name : {"dofile", "loadfile", "newproxy", "setfenv"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_register(L, "loadstring", lua_fdm_loadstring);
  lua_register(L, "load", lua_fdm_load);
  installBoundedXpcall(L);
  // Before any script runs, so that none keeps the library's resume: a
  // coroutine made by one script (printer.lua while it loads, say) and
  // resumed later runs under the hook of the state that resumes it, and its
  // stop stops that state too.
  installBoundedCoroutines(L);
}

lua_State *MetricsFDM::beginExecuteSettingsScripts()
{
  std::unique_ptr<LuaSandbox> sandbox(new LuaSandbox());
  lua_State *L = sandbox->state();
  openScriptBase(L);
  openLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  lua_register(L, "print", lua_w_print);
  lua_register(L, "add_setting", lua_add_setting);
  lua_register(L, "add_checkbox_setting", lua_add_checkbox_setting);
  LuaStateOwner<MetricsFDM>::set(L, this);
  // The sandbox behind the state, deleted by endExecuteSettingsScripts.
  LuaStateOwner<LuaSandbox>::set(L, sandbox.release());
  return L;
}

void MetricsFDM::endExecuteSettingsScripts(lua_State **L)
{
  if (L == nullptr || *L == nullptr) {
    return;
  }
  LuaStateOwner<MetricsFDM>::clear(*L);
  std::unique_ptr<LuaSandbox> sandbox(LuaStateOwner<LuaSandbox>::find(*L));
  if (sandbox != nullptr) {
    LuaStateOwner<LuaSandbox>::clear(*L);
    sandbox.reset(); // closes the state
  } else {
    lua_close(*L);
  }
  *L = nullptr;
}

bool MetricsFDM::runScriptInState(lua_State *L, const std::string &file, std::string &error)
{
  LuaSandbox *sandbox = LuaStateOwner<LuaSandbox>::find(L);
  if (sandbox == nullptr) {
    error = "'" + file + "': the Lua state was not opened for printer scripts";
    return false;
  }
  return sandbox->runFile(file, error);
}

bool MetricsFDM::runScriptNotingGlobals(lua_State *L, const std::string &file, std::string &error,
                                        t_ScriptGlobals &globals)
{
  LuaSandbox *sandbox = LuaStateOwner<LuaSandbox>::find(L);
  if (sandbox == nullptr) {
    error = "'" + file + "': the Lua state was not opened for printer scripts";
    return false;
  }
  std::vector<EnumerableSettingsPersistence::t_Assignment> assigned;
  if (!EnumerableSettingsPersistence::runNotingAssignments(*sandbox, file, error, assigned)) {
    return false;
  }
  globals.file = file;
  globals.lines.clear();
  for (const auto &a : assigned) {
    globals.lines[a.name] = a.again > 0 ? a.again : a.line; // the later assignment is the one in force
  }
  return true;
}

// ---- From Lua ------------------------------------------------------------------------

void MetricsFDM::readFamilyFromLua(lua_State *L, const AutoPtr<t_setting_nfo> &setting, int count,
                                   MetricsFDM::t_ScriptRead &read)
{
  std::string base;
  int number = 0;
  if (!EnumerableSettingsPersistence::matchFamily(setting->name, base, number)) {
    return;
  }
  // Read against member 0 (a family is declared with one type and one
  // range), stored into the members of its type.
  t_setting_nfo &first = *setting;
  double mn = 0.0, mx = 0.0;
  const bool hasMin = hasBounds(first) && readGlobal(L, base + "_min", first, read, true, mn);
  const bool hasMax = hasBounds(first) && readGlobal(L, base + "_max", first, read, true, mx);
  // The bounds first: the value meets the range the script gave.
  for (int k = 0; k < count && (hasMin || hasMax); ++k) {
    AutoPtr<t_setting_nfo> s = memberRecord(setting, k);
    if (s.isNull()) {
      throw LibOrn::Errors::Fatal("[MetricsFDM] '%s' names a family without the member '%s_%d'", base.c_str(),
                                  base.c_str(), k);
    }
    if (s->type == first.type) {
      if (hasMin && s->rawptr_min != nullptr) {
        storeRead(first, s->rawptr_min, mn);
      }
      if (hasMax && s->rawptr_max != nullptr) {
        storeRead(first, s->rawptr_max, mx);
      }
    }
  }
  double v = 0.0;
  if (first.rawptr == nullptr || !readGlobal(L, base, first, read, false, v)) {
    return;
  }
  for (int k = 0; k < count; ++k) {
    AutoPtr<t_setting_nfo> s = memberRecord(setting, k);
    if (s.isNull()) {
      throw LibOrn::Errors::Fatal("[MetricsFDM] '%s' names a family without the member '%s_%d'", base.c_str(),
                                  base.c_str(), k);
    }
    // Only members of the same kind as member 0 take the value: anything
    // else would be read as another type's storage.
    if (s->rawptr == nullptr || s->type != first.type) {
      continue;
    }
    // Each member holds the value by its own checks, in silence: the line
    // was told about once, for member 0.
    EnumerableSettings::t_Fit fit{EnumerableSettings::e_Fits, v, ""};
    if (s->type == e_Select) {
      fit = EnumerableSettings::fitChoice(*s, first.selections[size_t(v)]);
    } else if (s->type != e_Bool) {
      fit = EnumerableSettings::fitValue(*s, v);
    }
    if (fit.fit == EnumerableSettings::e_Refused) {
      continue;
    }
    noteChange(s);
    storeRead(*s, s->rawptr, fit.used);
    if (s->type != e_Select) {
      s->key_values.clear();
    }
  }
}

void MetricsFDM::readSettingsFromLuaState(lua_State *L, const t_ScriptGlobals *globals)
{
  t_ScriptRead read{globals, {}};
  // Family base names first, so that a member's own global wins afterwards.
  const std::pair<const char *, int> c_Families[] = {{"Brush_0", c_NumBrushes},
                                                     {"Extruder_0", c_NumExtruders}};
  for (const auto &family : c_Families) {
    auto g = filedGroups().find(family.first);
    if (g == filedGroups().end()) {
      continue;
    }
    // A copy: reading never declares, but the loop must not depend on it.
    const t_SettingMap members = g->second;
    for (const auto &kv : members) {
      if (kv.second->type == e_Float || kv.second->type == e_Int || kv.second->type == e_Bool ||
          kv.second->type == e_Select) {
        readFamilyFromLua(L, kv.second, family.second, read);
      }
    }
  }
  // Then every setting that a global names, by its key or its key with
  // "_min" or "_max", in key order (so that of two globals moving one shared
  // bound, the later key wins).  A script assigns a few dozen globals:
  // walking them beats asking for fourteen thousand keys.
  std::map<std::string, AutoPtr<t_setting_nfo>> named;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      size_t len = 0;
      const char *text = lua_tolstring(L, -2, &len);
      std::string name(text, len);
      AutoPtr<t_setting_nfo> record = getSetting(name);
      if (!record.isNull()) {
        named[name] = record;
      }
      if (len > 4 && (name.compare(len - 4, 4, "_min") == 0 || name.compare(len - 4, 4, "_max") == 0)) {
        name.resize(len - 4);
        record = getSetting(name);
        if (!record.isNull()) {
          named[name] = record;
        }
      }
    }
    lua_pop(L, 1);
  }
  // The bounds of every named setting before any value, so that a value
  // meets the range the script set, whichever key comes first.
  for (const auto &kv : named) {
    t_setting_nfo &s = *kv.second;
    if (hasBounds(s)) {
      noteChange(kv.second);
      double v = 0.0;
      if (s.rawptr_min != nullptr && readGlobal(L, s.name.str() + "_min", s, read, true, v)) {
        storeRead(s, s.rawptr_min, v);
      }
      if (s.rawptr_max != nullptr && readGlobal(L, s.name.str() + "_max", s, read, true, v)) {
        storeRead(s, s.rawptr_max, v);
      }
    }
  }
  for (const auto &kv : named) {
    t_setting_nfo &s = *kv.second;
    noteChange(kv.second);
    double v = 0.0;
    if (s.rawptr != nullptr && readGlobal(L, s.name, s, read, false, v)) {
      storeRead(s, s.rawptr, v);
      if (s.type != e_Select) {
        s.key_values.clear();
      }
    }
  }
  if (!m_QuietScriptReading) {
    read.print();
  }
}

// ---- To Lua ----------------------------------------------------------------------------

namespace {

// What the writer's globals table serves of the registry.  Publishing all
// twenty thousand values as globals cost more than the whole rest of the
// writer's set-up, while a profile reads a few dozen of them: the globals
// table gets a metatable whose __index reads a setting when a global of its
// key is first read and then stores it as a plain global, so each key costs
// one lookup.  The keys a script has assigned since (or read before, or
// found to be no setting) are marked, so that a global a profile cleared
// stays cleared instead of coming back from the registry.

// Pushes the value a float, int or bool setting shows to Lua; false, nothing
// pushed, for any other record (null included).
bool pushPublished(lua_State *L, const EnumerableSettings::t_setting_nfo *s)
{
  if (s == nullptr || s->rawptr == nullptr) {
    return false;
  }
  switch (s->type) {
  case I::e_Float:
    lua_pushnumber(L, double(*static_cast<const float *>(s->rawptr)));
    return true;
  case I::e_Int:
    lua_pushnumber(L, double(*static_cast<const int *>(s->rawptr)));
    return true;
  case I::e_Bool:
    lua_pushboolean(L, *static_cast<const bool *>(s->rawptr) ? 1 : 0);
    return true;
  default:
    return false;
  }
}

const EnumerableSettings::t_setting_nfo *publishedRecord(const MetricsFDM &m, lua_State *L, int key)
{
  size_t len = 0;
  const char *text = lua_tolstring(L, key, &len);
  return m.findSetting(std::string(text, len));
}

// __index(globals, key); upvalues: the MetricsFDM, the table of marked keys.
int lua_settings_index(lua_State *L)
{
  if (lua_type(L, 2) != LUA_TSTRING) {
    return 0;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  const bool marked = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (marked) {
    return 0;
  }
  lua_pushvalue(L, 2);
  lua_pushboolean(L, 1);
  lua_rawset(L, lua_upvalueindex(2));
  const MetricsFDM &m = *static_cast<const MetricsFDM *>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!pushPublished(L, publishedRecord(m, L, 2))) {
    return 0;
  }
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  lua_rawset(L, 1);
  return 1;
}

// __newindex(globals, key, value): marks the key, then stores as usual.
int lua_settings_newindex(lua_State *L)
{
  if (lua_type(L, 2) == LUA_TSTRING) {
    lua_pushvalue(L, 2);
    lua_pushboolean(L, 1);
    lua_rawset(L, lua_upvalueindex(1));
  }
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

} // namespace

void MetricsFDM::writeSettingsToLuaState(lua_State *L) const
{
  // The settings scripts that ran in L may have left globals of setting
  // keys; the registry's values win over them, as they are the user's.
  std::vector<std::string> stale;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING && pushPublished(L, publishedRecord(*this, L, -1))) {
      lua_pop(L, 1);
      stale.push_back(lua_tostring(L, -1));
    }
  }
  for (const std::string &key : stale) {
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, key.c_str());
  }
  lua_createtable(L, 0, 3); // the metatable
  lua_newtable(L);          // the marked keys
  lua_pushlightuserdata(L, const_cast<MetricsFDM *>(this));
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, lua_settings_index, 2);
  lua_setfield(L, -3, "__index");
  lua_pushcclosure(L, lua_settings_newindex, 1);
  lua_setfield(L, -2, "__newindex");
  // The writer reads and sets globals between the profile's calls, outside
  // any protected call: a metatable of the profile's own would run its code
  // there.  Protected, setmetatable refuses to replace this one.
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, LUA_GLOBALSINDEX);
  const std::pair<const char *, const float *> c_Tables[] = {
      {"filament_diameter_mm", filament_diameter_mm},
      {"filament_priming_mm", filament_priming_mm},
      {"priming_mm_per_sec", priming_mm_per_sec},
      {"retract_mm_per_sec", retract_mm_per_sec},
      {"extruder_temp_degree_c", extruder_temp_degree_c}};
  for (const auto &t : c_Tables) {
    lua_newtable(L);
    for (int e = 0; e < c_NumExtruders; ++e) {
      lua_pushnumber(L, double(t.second[e]));
      lua_rawseti(L, -2, e);
    }
    lua_setglobal(L, t.first);
  }
}
