// The G-code writer's side of the printer profile: the Lua state in which
// printer.lua runs, the functions given to it, the globals it reads, and
// the calling convention of its callbacks.

#include "libfdm/GCode/GCode.h"
#include "libfdm/GCode/GCodeBuiltinMoves.h"
#include "libfdm/GCode/LuaNames.h"

#include "libcore/LuaBudget.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/System/WorkBound.h"

#include <lua.hpp>

#include <cfloat>
#include <cstring>
#include <iostream>

using LibOrn::Errors::Fatal;
using namespace LibOrn::CppHelpers::Console;

double GCode::s_ProfileCallSeconds = 60.0;

namespace {

// The message a bound leaves after the location of the line it stopped.
const char *const c_StoppedAtABound = "at a bound";

// The location of the line a stop's message names, without its colon;
// empty when the message has none.
std::string stopLocation(const std::string &message)
{
  const size_t tail = std::strlen(c_StoppedAtABound);
  if (message.size() < tail || message.compare(message.size() - tail, tail, c_StoppedAtABound) != 0) {
    return std::string();
  }
  std::string where = message.substr(0, message.size() - tail);
  while (!where.empty() && (where.back() == ' ' || where.back() == ':')) {
    where.pop_back();
  }
  return where;
}

// The count hook of profile calls: the state's budget (its memory is
// refused by its allocator; here its wall time), and the job's time bound.
// Once stopped it fires on every instruction, so that the profile cannot
// swallow the error with pcall and go on; that is also the mark by which
// the writer knows a stopped call (LuaBudget::stopsEveryInstruction).
void profileCallHook(lua_State *L, lua_Debug * /*ar*/)
{
  LuaBudget *budget = LuaBudget::of(L);
  const bool over = budget != nullptr && budget->check() != LuaBudget::e_Running;
  if (!over && !LibOrn::System::WorkBound::passed(LibOrn::System::WorkBound::current())) {
    return;
  }
  LuaBudget::stopEveryInstruction(L);
  // The line the profile is at: the running function's (level 0 in a
  // hook), or its caller's when a C function checks the bounds.
  lua_Debug ar;
  for (int level = 0; level < 2; ++level) {
    if (lua_getstack(L, level, &ar) != 0 && lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: %s", ar.short_src, ar.currentline, c_StoppedAtABound);
      lua_error(L);
    }
  }
  lua_pushstring(L, c_StoppedAtABound);
  lua_error(L);
}

std::string luaMessage(lua_State *L)
{
  const char *text = lua_tostring(L, -1);
  return text != nullptr ? text : "(error object is not a string)";
}

} // namespace

// ---- Callbacks ----------------------------------------------------------------------

void GCode::raisePendingFatal()
{
  if (m_HasPendingFatal) {
    m_HasPendingFatal = false;
    const std::string msg = m_PendingFatal;
    m_PendingFatal.clear();
    throw Fatal("%s", msg.c_str());
  }
}

void GCode::pushProfileFunction(const char *name)
{
  lua_State *L = m_LuaState;
  if (L == nullptr) {
    throw Fatal("[GCcode] printer profile lua function '%s' does not exist!", name);
  }
  // The job's bound holds between the calls too: the writer's own work
  // (the moves it writes itself, the final file) and calls too short for
  // the hook to look at the clock add up.
  LibOrn::System::WorkBound::check();
  if (m_Pending.due) {
    givePendingGlobals();
  }
  if (m_BuiltinMoves) {
    m_Moves.writeState();
  }
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    throw Fatal("[GCcode] printer profile lua function '%s' does not exist!", name);
  }
}

void GCode::afterProfileCall()
{
  if (m_BuiltinMoves && !m_Moves.readState()) {
    m_BuiltinMoves = false;
    std::cerr << yellow
              << "[GCode] printer.lua changed the type of current_z, current_frate or changed_frate: "
              << "its own functions write the moves from here on" << gray << std::endl;
  }
}

void GCode::chooseMoves()
{
  static const char *const moveFunctions[] = {"move_xyz", "move_xyze", "move_e", "set_feedrate"};
  m_BuiltinMoves = false;
  if (!m_BuiltinMovesAllowed || m_Enslaved || !GCodeBuiltinMoves::declared(m_LuaState)) {
    return;
  }
  // A missing function stays the failure it is when the moves call it.
  for (const char *name : moveFunctions) {
    if (!profileHasFunction(name)) {
      return;
    }
  }
  m_Moves.bind(m_LuaState);
  m_BuiltinMoves = m_Moves.readState();
  if (!m_BuiltinMoves) {
    std::cerr << yellow << "[GCode] printer.lua declares built-in moves without the numbers current_z and "
              << "current_frate and the boolean changed_frate: its own functions write the moves" << gray
              << std::endl;
  }
}

bool GCode::protectedProfileCall(int nargs, int results, int &status)
{
  lua_State *L = m_LuaState;
  LuaBudget *budget = LuaBudget::of(L);
  if (budget != nullptr) {
    budget->setMaxInstructions(0);
    budget->setMaxSeconds(s_ProfileCallSeconds);
    budget->startRun();
  }
  // (Again each time: a stopped call left it firing on every instruction.)
  lua_sethook(L, profileCallHook, LUA_MASKCOUNT, LuaBudget::c_HookStep);
  status = lua_pcall(L, nargs, results, 0);
  // The writer's own use of the state between calls allocates unchecked:
  // a refusal there would end the program.
  if (budget != nullptr) {
    budget->setEnforced(false);
  }
  return status == 0;
}

void GCode::profileCallFailed(const char *name, int status)
{
  lua_State *L = m_LuaState;
  const std::string message = luaMessage(L);
  lua_pop(L, 1);
  raisePendingFatal();
  const LuaBudget *budget = LuaBudget::of(L);
  // Only the hook's mark tells a stop: a message that reads like one is the
  // profile's own error.
  const bool stopped = LuaBudget::stopsEveryInstruction(L);
  const std::string where = stopped ? stopLocation(message) : std::string();
  if (stopped && LibOrn::System::WorkBound::passed(LibOrn::System::WorkBound::current())) {
    std::string bound;
    try {
      LibOrn::System::WorkBound::check();
    } catch (const Fatal &e) {
      bound = e.message();
    }
    throw LibOrn::Errors::BoundStop("[GCode] function '%s' of 'printer.lua' was stopped%s%s: %s", name,
                                    where.empty() ? "" : " at ", where.c_str(), bound.c_str());
  }
  if (status == LUA_ERRMEM || (budget != nullptr && budget->refusedMemory())) {
    throw Fatal(
        "[GCode] function '%s' of 'printer.lua' was stopped: not enough memory (a printer profile may use "
        "%llu MB)",
        name, (unsigned long long)(budget != nullptr ? budget->maxMemory() >> 20 : 0));
  }
  if (stopped) {
    throw Fatal("[GCode] function '%s' of 'printer.lua' was stopped%s%s: one call ran for more than %g s",
                name, where.empty() ? "" : " at ", where.c_str(), s_ProfileCallSeconds);
  }
  throw Fatal("[GCode] error in function '%s' on file 'printer.lua': %s", name, message.c_str());
}

void GCode::finishProfileCall(const char *name, int nargs)
{
  int status = 0;
  if (!protectedProfileCall(nargs, 0, status)) {
    profileCallFailed(name, status);
  }
  afterProfileCall();
  raisePendingFatal();
}

void GCode::callProfile(const char *name, std::initializer_list<double> args)
{
  pushProfileFunction(name);
  for (double a : args) {
    lua_pushnumber(m_LuaState, a);
  }
  finishProfileCall(name, int(args.size()));
}

double GCode::callProfileForNumber(const char *name, std::initializer_list<double> args)
{
  lua_State *L = m_LuaState;
  pushProfileFunction(name);
  for (double a : args) {
    lua_pushnumber(L, a);
  }
  int status = 0;
  if (!protectedProfileCall(int(args.size()), 1, status)) {
    profileCallFailed(name, status);
  }
  afterProfileCall();
  raisePendingFatal();
  if (lua_type(L, -1) != LUA_TNUMBER) {
    lua_pop(L, 1);
    throw Fatal("[GCcode] printer profile lua function '%s' did not return a %s!", name, "number");
  }
  const double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

bool GCode::profileHasFunction(const char *name) const
{
  if (m_LuaState == nullptr) {
    return false;
  }
  lua_getglobal(m_LuaState, name);
  const bool is = lua_isfunction(m_LuaState, -1);
  lua_pop(m_LuaState, 1);
  return is;
}

void GCode::setGlobalNumber(const char *name, double v)
{
  lua_pushnumber(m_LuaState, v);
  lua_setglobal(m_LuaState, name);
}

void GCode::setGlobalBool(const char *name, bool v)
{
  lua_pushboolean(m_LuaState, v ? 1 : 0);
  lua_setglobal(m_LuaState, name);
}

void GCode::setGlobalTable(const char *name, const double *values, int count)
{
  lua_State *L = m_LuaState;
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, i);
  }
  lua_setglobal(L, name);
}

// ---- The state -----------------------------------------------------------------------

void GCode::terminate_lua()
{
  m_PathGlobals.reset();
  m_Moves.unbind();
  if (m_LuaState != nullptr) {
    m_Profile->closeProfileState(&m_LuaState);
  }
  m_LuaState = nullptr;
  m_BuiltinMoves = false;
  m_Pending = t_PendingGlobals();
  m_HasPendingFatal = false;
  m_PendingFatal.clear();
}

size_t GCode::formatNumber(double v, int digits, char *out) const
{
  static_assert(GCodeBuiltinMoves::c_MaxNumber <= PrinterProfileHost::c_MaxNumber, "room for the digits");
  return GCodeBuiltinMoves::formatFixed(v, digits, out);
}

void GCode::init_lua(const std::string &fileName)
{
  orn_assert(m_LuaState == nullptr);
  const t_GCodeMachine &machine = m_Params.machine;
  const std::string &printer = machine.printerName;
  m_LuaState = m_Profile->createProfileState();
  if (m_LuaState == nullptr) {
    throw Fatal("[GCode] the settings scripts of printer '%s' could not be run", printer.c_str());
  }
  lua_State *L = m_LuaState;
  m_PathGlobals.reset(new LuaNames(
      L, {"path_flow_multiplier", "path_speed_multiplier", "path_is_perimeter", "path_is_outer_perimeter",
          "path_is_shell",        "path_is_infill",        "path_is_brim",      "path_is_raft",
          "path_is_shield",       "path_is_tower",         "path_is_support",   "path_is_bridge",
          "path_is_travel",       "path_is_cover",         "path_is_ironing",   "path_is_gapfill",
          "path_length",          "path_attributes",       "vertex_attributes", c_PathFlowName,
          c_PathSpeedName,        c_PathZOffsetName,       c_PathSlopeName}));
  openPrinterProfileEnvironment(L, *this, m_AllowOsIo,
                                t_PrinterProfileNames{machine.slicerVersion, printer,
                                                      LibOrn::StlHelpers::removeExtensionFromFileName(
                                                          LibOrn::StlHelpers::extractFileName(fileName))});

  set_lua_globals(L);

  const std::string &folder = machine.printerFolder;
  const std::string script = folder + "/printer.lua";
  if (folder.empty() || !LibOrn::System::File::exists(script.c_str())) {
    std::cerr << red << "Cannot find 'printer.lua' file for profile " << printer << gray << std::endl;
    return;
  }
  m_ScriptPath = folder + "/";
  lua_pushlstring(L, m_ScriptPath.data(), m_ScriptPath.size());
  lua_setglobal(L, "Path");
  std::string error;
  const bool ran = m_Profile->runProfileScript(L, script, error);
  if (m_AllowOsIo) {
    // The profile's os library: as bounded as its callbacks.
    if (luaL_loadstring(L, "os.setlocale('C','numeric')") == 0) {
      int status = 0;
      protectedProfileCall(0, 0, status);
    }
    lua_settop(L, 0);
  }
  raisePendingFatal();
  if (!ran) {
    // The callbacks defined before the error would write a file without
    // what the rest of the profile does.
    throw Fatal("[GCode] 'printer.lua' of printer '%s' does not run: %s", printer.c_str(), error.c_str());
  }
  chooseMoves();
}

void GCode::set_lua_globals(lua_State *L)
{
  m_Profile->publishSettings(L);
  if (m_Enslaved) {
    return;
  }
  m_BoxMin = t_Vec2(FLT_MAX, FLT_MAX);
  m_BoxMax = t_Vec2(-FLT_MAX, -FLT_MAX);
  for (int l = m_FirstLayer; l <= m_LastLayer; ++l) {
    for (const auto &p : layer(l).getPaths()) {
      if (p->isTravel()) {
        continue;
      }
      for (const auto &v : p->outline()) {
        const t_Vec2 mm = pix2mm(v);
        for (int i = 0; i < 2; ++i) {
          m_BoxMin[i] = std::min(m_BoxMin[i], mm[i]);
          m_BoxMax[i] = std::max(m_BoxMax[i], mm[i]);
        }
      }
    }
  }
  lua_pushnumber(L, double(m_Extruders.size()));
  lua_setglobal(L, "number_of_extruders");
  lua_pushnumber(L, m_BoxMin[0]);
  lua_setglobal(L, "min_corner_x");
  lua_pushnumber(L, m_BoxMin[1]);
  lua_setglobal(L, "min_corner_y");
  lua_pushnumber(L, double(m_BoxMax[0]) - double(m_BoxMin[0]));
  lua_setglobal(L, "extent_x");
  lua_pushnumber(L, double(m_BoxMax[1]) - double(m_BoxMin[1]));
  lua_setglobal(L, "extent_y");
  lua_pushnumber(L, m_Layers->empty() ? 0.0 : m_Layers->back()->zTopBuildSpace());
  lua_setglobal(L, "extent_z");
  lua_pushnumber(L, double(m_Layers->size()));
  lua_setglobal(L, "number_of_layers");
  if (!m_Layers->empty()) {
    lua_pushnumber(L, double(m_Center[0]) - m_Params.machine.bedSizeX / 2.0 + m_GridOrigin[0]);
    lua_setglobal(L, "gcode_to_model_x");
    lua_pushnumber(L, double(m_Center[1]) - m_Params.machine.bedSizeY / 2.0 + m_GridOrigin[1]);
    lua_setglobal(L, "gcode_to_model_y");
    lua_pushnumber(L, layer(0).zTopWorldSpace() - layer(0).thickness());
    lua_setglobal(L, "gcode_to_model_z");
  }
  lua_createtable(L, int(m_Extruders.size()), 0);
  for (size_t i = 0; i < m_Extruders.size(); ++i) {
    lua_pushnumber(L, m_Extruders[i]);
    lua_rawseti(L, -2, int(i));
  }
  lua_setglobal(L, "extruders");
}
