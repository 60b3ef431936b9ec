/*
 * Implements the calls a model script uses to declare its adjustable inputs and read them back.
 * Most calls check their arguments, then go through declare, which finds the running script from
 * the Lua state and finds or creates the tweak in that script's set. What they return is read from
 * the tweak, not from the argument, so a value set by the user reaches the script. The field query
 * and the tweak file call work on the script's tweak set directly. Bad arguments raise Fatal
 * before a tweak is touched.
 */
#include "libcsgtree_lua/LuaTweaks.h"

#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/LuaTex3d.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "LibOrn/Errors/Fatal.h"

#include <luabind/luabind.hpp>

#include <luabind/adopt_policy.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace {

typedef EnumerableSettings::t_setting_nfo t_setting_nfo;

// Every declaration: find or create the tweak, key its record, note the
// declaring script and point the record at the value.
template <class T, class... A>
LibOrn::Memory::Pointer::AutoPtr<T> declare(lua_State *L, const std::string &name, A &&...args)
{
  Script &script = ActiveScripts::running(L);
  LibOrn::Memory::Pointer::AutoPtr<T> tweak = script.tweaks().updateTweak<T>(name, std::forward<A>(args)...);
  tweak->m_SettingNfo->name = tweakKey(name);
  tweak->m_Script = &script;
  tweak->bindRecord();
  return tweak;
}

} // namespace

float lua_ui_scalar(lua_State *L, const std::string &name, float value, float min, float max)
{
  // Both ends belong to the interval: with min 0 and max 10, the defaults 0 and 10 are accepted
  // and 10.5 is refused.
  if (min > value || value > max) {
    throw LibOrn::Errors::Fatal("[ui_scalar] default scalar value is outside interval");
  }
  if (min > max) {
    throw LibOrn::Errors::Fatal("[ui_scalar] empty scalar interval (min > max)");
  }
  auto t = declare<TweakScalar>(L, name, value, min, max);
  return t->m_Value;
}

float lua_ui_scalarBox(lua_State *L, const std::string &name, float value, float step)
{
  auto t = declare<TweakScalarBox>(L, name, value, step);
  return t->m_Value;
}

int lua_ui_number(lua_State *L, const std::string &name, int value, int min, int max)
{
  // A reversed interval needs no check of its own, since no integer can pass both tests: with min
  // 5 and max 1, every value is below 5 or above 1.
  if (value < min || max < value) {
    throw LibOrn::Errors::Fatal("[ui_number] default integer value is outside interval");
  }
  auto t = declare<TweakNumber>(L, name, int32_t(value), int32_t(min), int32_t(max));
  return t->m_Value;
}

int lua_ui_numberBox(lua_State *L, const std::string &name, int value)
{
  auto t = declare<TweakNumberBox>(L, name, int32_t(value));
  return t->m_Value;
}

bool lua_ui_bool(lua_State *L, const std::string &name, bool value)
{
  auto t = declare<TweakBool>(L, name, value);
  return t->m_Value;
}

std::string lua_ui_text(lua_State *L, const std::string &name, const std::string &value)
{
  auto t = declare<TweakText>(L, name, value);
  return t->m_Value;
}

int lua_ui_radio(lua_State *L, const std::string &name, const luabind::object &options)
{
  if (luabind::type(options) != LUA_TTABLE) {
    throw LibOrn::Errors::Fatal("[ui_radio] invalid options. Should be a nested array: { {#id_x, 'name_x'}, "
                                "{#id_y, 'name_y'}, ... }");
  }
  TweakRadio::t_Options pairs;
  for (luabind::iterator it(options), end; it != end; ++it) {
    // The count passed includes the entry about to be read, so the bound is tested before the list
    // grows.
    checkTableEntries("ui_radio", pairs.size() + 1, c_MaxTableEntries);
    luabind::object option = *it;
    // The order matters: the fields are read only once the option is known to be a table. The type
    // tests are strict, so an id given as the string '3' is refused although Lua itself would
    // convert it. rawget keeps metamethods of the option out of the reading.
    if (luabind::type(option) != LUA_TTABLE || luabind::type(luabind::rawget(option, 1)) != LUA_TNUMBER ||
        luabind::type(luabind::rawget(option, 2)) != LUA_TSTRING) {
      throw LibOrn::Errors::Fatal("[ui_radio] option %zu is not a pair {#id, 'name'}", pairs.size() + 1);
    }
    pairs.emplace_back(luabind::object_cast<int>(luabind::rawget(option, 1)),
                       luabind::object_cast<std::string>(luabind::rawget(option, 2)));
  }
  // Must come before the declaration, because front() on an empty vector is undefined.
  if (pairs.empty()) {
    throw LibOrn::Errors::Fatal("[ui_radio] no options given (empty array)");
  }
  // The first option's id is the default, and ids need not follow positions: { {7, 'a'}, {3, 'b'}
  // } declares the value 7.
  auto t = declare<TweakRadio>(L, name, pairs.front().first, pairs);
  return t->m_Value;
}

int lua_ui_combo(lua_State *L, const std::string &name, const luabind::object &items)
{
  if (luabind::type(items) != LUA_TTABLE) {
    throw LibOrn::Errors::Fatal(
        "[ui_combo] invalid options. Should be an array of strings: {'item1', 'item2', ...}");
  }
  std::vector<std::string> list;
  for (luabind::iterator it(items), end; it != end; ++it) {
    checkTableEntries("ui_combo", list.size() + 1, c_MaxTableEntries);
    if (luabind::type(*it) != LUA_TSTRING) {
      throw LibOrn::Errors::Fatal("[ui_combo] item %zu is not a string", list.size() + 1);
    }
    list.push_back(luabind::object_cast<std::string>(*it));
  }
  if (list.empty()) {
    throw LibOrn::Errors::Fatal("[ui_combo] no options given (empty array)");
  }
  // The declared default is the number 0, whatever the items are; the call returns the tweak's
  // number and not an item's text.
  auto t = declare<TweakCombo>(L, name, int32_t(0), list);
  return t->m_Value;
}

lua_Matrix lua_ui_pick(lua_State *L, const std::string &name)
{
  if (name.empty()) {
    throw LibOrn::Errors::Fatal("[ui_pick] empty pick name");
  }
  auto t = declare<TweakPick>(L, name);
  // lua_Matrix holds its matrix by value, so the script gets a copy and cannot alter the tweak's
  // frame through it.
  return lua_Matrix(t->m_Frame);
}

std::string lua_ui_select_file(lua_State *L, const std::string &name)
{
  auto t = declare<TweakFile>(L, name, std::string(), std::string());
  return t->m_Path;
}

lua_Texture3d *lua_ui_field(lua_State *L, const std::string &name, lua_Vector *mn, lua_Vector *mx,
                            bool defaultShading)
{
  if (name.empty()) {
    throw LibOrn::Errors::Fatal("[ui_field] empty field name");
  }
  // Written as !(a < b) so that a NaN bound is refused too. A flat box, such as (0,0,0) to
  // (10,10,0), fails on z.
  if (mn == nullptr || mx == nullptr || !(mn->x < mx->x) || !(mn->y < mx->y) || !(mn->z < mx->z)) {
    throw LibOrn::Errors::Fatal("[ui_field] empty field volume");
  }
  auto t = declare<TweakField>(L, name);
  t_setting_nfo &nfo = *t->m_SettingNfo;
  // Only a record without a field gets one, so cells painted earlier survive the next declaration.
  // The box and the shading flag below are replaced on each call, which stretches the same cells
  // over the new box.
  if (!nfo.hasField()) {
    nfo.editRare().field.allocate(c_UIFieldSize, c_UIFieldSize, c_UIFieldSize);
    LibOrn::Math::Tuple<unsigned char, 4> zero(0, 0, 0, 0);
    nfo.editRare().field.fill(zero);
    nfo.num_components = 1;
  }
  nfo.editRare().field_box_mm = LibOrn::Geometry::AAB<3, float>(mn->xyz(), mx->xyz());
  nfo.editRare().field_no_shading = defaultShading;
  // The unique_ptr frees the texture if filling or committing it throws; release() then hands it
  // to the caller, and the binding makes Lua the owner.
  std::unique_ptr<lua_Texture3d> tex(new lua_Texture3d(int(nfo.rare().field.xsize()),
                                                       int(nfo.rare().field.ysize()),
                                                       int(nfo.rare().field.zsize()), lua_Texture3d::e_r8f));
  const size_t n = tex->m_Shadowed.size();
  for (size_t i = 0; i < n; ++i) {
    // A cell has four bytes but only the first is used. The texture was created with the field's
    // own sizes, so one index serves both.
    tex->m_Shadowed[i] = nfo.rare().field.raw()[i][0];
  }
  tex->m_Dirty = true;
  tex->commit();
  return tex.release();
}

float lua_ui_field_value_at(lua_State *L, const std::string &name, lua_Vector *point)
{
  if (point == nullptr) {
    throw LibOrn::Errors::Fatal("[ui_field_value_at] nil point");
  }
  Script &script = ActiveScripts::running(L);
  TweakSet::t_TweakPtr tweak = script.tweaks().find(name);
  // A tweak of another kind under the same name is refused like an unknown one. The lookup uses
  // find, so a query does not declare anything.
  if (tweak.isNull() || dynamic_cast<TweakField *>(tweak.raw()) == nullptr) {
    throw LibOrn::Errors::Fatal("[ui_field_value_at] no ui field tweak '%s' is known", name.c_str());
  }
  const t_setting_nfo &nfo = *tweak->m_SettingNfo;
  const int size[3] = {int(nfo.rare().field.xsize()), int(nfo.rare().field.ysize()),
                       int(nfo.rare().field.zsize())};
  // Without cells there is no valid index to clamp to below.
  if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0) {
    return 0.0f;
  }
  const float p[3] = {point->x, point->y, point->z};
  int index[3];
  for (int a = 0; a < 3; ++a) {
    const float lo = nfo.rare().field_box_mm.mins.data()[a];
    const float hi = nfo.rare().field_box_mm.maxs.data()[a];
    // Maps the box onto cell numbers. For a box from 0 to 10 and 64 cells, 2.5 gives 16, and 10
    // gives 64, which the last clamp turns into cell 63. Points outside the box thus read the
    // border cell.
    float f = (p[a] - lo) / (hi - lo) * float(size[a]);
    // The clamp is done in float because converting an out-of-range float to int is undefined; NaN
    // and infinity take cell 0.
    int i = std::isfinite(f) ? int(std::max(-1.0f, std::min(f, float(size[a])))) : 0;
    index[a] = std::max(0, std::min(i, size[a] - 1));
  }
  return float(nfo.rare().field.at(index[0], index[1], index[2]).x) / 255.0f;
}

void lua_ui_tweaks_file(lua_State *L, const std::string &path)
{
  namespace fs = std::filesystem;
  Script &script = ActiveScripts::running(L);
  // A script without a host counts as closed, so its path is checked.
  const bool open = !script.host().isNull() && script.host()->m_AllowIoOs;
  if (path.empty()) {
    throw LibOrn::Errors::Fatal("[ui_file] empty file name");
  }
  if (!open) {
    // Relative names are relative to the script's folder; links and ".."
    // are resolved before the name is compared with the folder.
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist, so a tweak file that has yet
    // to be written can be named.
    const fs::path folder = fs::weakly_canonical(fs::path(script.path()), ec);
    fs::path target(path);
    if (target.is_relative()) {
      target = fs::path(script.path()) / target;
    }
    target = fs::weakly_canonical(target, ec);
    // The comparison goes by whole path components: for the folder /a/model, the file /a/model2/t
    // gives ../model2/t and is refused, while /a/model/sub/t gives sub/t and passes. The folder
    // itself gives "." and is refused.
    const fs::path rel = target.lexically_relative(folder);
    if (ec || rel.empty() || rel == "." || *rel.begin() == "..") {
      throw LibOrn::Errors::Fatal(
          "[ui_file] cannot use '%s': the tweak file must lie in the script's folder '%s'", path.c_str(),
          folder.string().c_str());
    }
  }
  script.tweaks().m_FileName = path;
}

void bindLuaModuleUI(lua_State *L)
{
  using namespace luabind;
  // luabind supplies the lua_State argument itself, so scripts start with the name. adopt(result)
  // hands the new texture to Lua's garbage collector; without it nobody would delete it.
  module(L)[def("ui_scalar", &lua_ui_scalar), def("ui_scalarBox", &lua_ui_scalarBox),
            def("ui_number", &lua_ui_number), def("ui_numberBox", &lua_ui_numberBox),
            def("ui_bool", &lua_ui_bool), def("ui_text", &lua_ui_text), def("ui_radio", &lua_ui_radio),
            def("ui_combo", &lua_ui_combo), def("ui_pick", &lua_ui_pick),
            def("ui_selectFile", &lua_ui_select_file), def("ui_field", &lua_ui_field, adopt(result)),
            def("ui_field_value_at", &lua_ui_field_value_at), def("ui_file", &lua_ui_tweaks_file)];
}
