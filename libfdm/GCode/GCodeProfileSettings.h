#pragma once
// What the G-code writer needs of the print settings besides their values
// (t_GCodeParameters): the Lua state in which the printer profile runs,
// made and filled by the settings, and the settings comment block of the
// file.  The filament job hands the writer the settings' own
// (GCodeProfileSettingsFDM, GCodeParametersFDM.h); a test may hand a plain
// Lua state and a text instead.
//
// The writer calls, in this order: createProfileState once per job, then
// (after opening its libraries and registering its functions and string
// globals) publishSettings, then runProfileScript with printer.lua; at the
// end settingsComments; and closeProfileState when it is done with the
// state.  All on the writer's thread.

#include <set>
#include <string>

struct lua_State;

class GCodeProfileSettings
{
public:
  virtual ~GCodeProfileSettings() = default;

  // A new state holding what the printer's settings scripts define, for
  // printer.lua to run in; the caller owns it and closes it with
  // closeProfileState.  Null when the scripts cannot run (they have said
  // why); a LibOrn::Errors::Fatal passes on.
  virtual lua_State *createProfileState() = 0;
  // Gives the state (one of createProfileState) every setting the profile
  // reads, as globals.
  virtual void publishSettings(lua_State *L) = 0;
  // Runs the Lua file `file` (printer.lua) in the state; false with Lua's
  // message in `error` when it cannot be loaded or fails.
  virtual bool runProfileScript(lua_State *L, const std::string &file, std::string &error) = 0;
  // Closes *L (a state of createProfileState; null is accepted) and sets it
  // to null.
  virtual void closeProfileState(lua_State **L) = 0;
  // The settings comment block, one "key : \tvalue" line per setting,
  // keeping the per-brush settings of `brushes` and the per-extruder
  // settings of `extruders` only.
  virtual std::string settingsComments(const std::set<int> &brushes, const std::set<int> &extruders) = 0;
};
