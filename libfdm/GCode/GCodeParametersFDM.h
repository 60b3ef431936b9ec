#pragma once
// The G-code writer's inputs from the filament settings: its record, read
// once per job, and the settings' side of the profile state and of the
// settings comments.

#include "libfdm/GCode/GCodeParameters.h"
#include "libfdm/GCode/GCodeProfileSettings.h"
#include "libfdm/Layer.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <vector>

class MetricsFDM;

// The writer's record from `settings`, the values with per-height values
// read at the middle height (zMidWorldSpace) of each of `layers` (all the
// layers of the job, as the writer is given them: entry i for layer i).
// "support_print_speed_mm_per_sec", which only the filament service
// declares, reads as the print speed where absent; the other settings read
// must be declared (an assertion otherwise: the settings declare them all).
t_GCodeParameters gcodeParameters(const MetricsFDM &settings,
                                  const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers);

// The profile state of `settings` (MetricsFDM::createGCodeLuaState: the
// printer's features, profile and material run in it, the user's values
// kept), every setting published into it, printer.lua run in its sandbox,
// and printParams as the settings comments.  `settings` must outlive it.
class GCodeProfileSettingsFDM : public GCodeProfileSettings
{
public:
  explicit GCodeProfileSettingsFDM(MetricsFDM &settings) : m_Settings(settings) {}

  lua_State *createProfileState() override;
  void publishSettings(lua_State *L) override;
  bool runProfileScript(lua_State *L, const std::string &file, std::string &error) override;
  void closeProfileState(lua_State **L) override;
  std::string settingsComments(const std::set<int> &brushes, const std::set<int> &extruders) override;

private:
  MetricsFDM &m_Settings;
};
