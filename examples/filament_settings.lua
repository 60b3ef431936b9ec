-- A bracket for a filament printer, sliced with the settings of a file
-- instead of a print profile.
--
-- Run it with   ./run.sh examples/filament_settings.lua
-- (service mode: no window).  load_settings selects the printer the file
-- names ("printer" key) and puts the file's values over that printer's
-- defaults, as the custom settings of the interface; set_setting_value
-- then changes single values for this run.  It writes
-- 'filament_settings.gcode' in the current folder.
--
-- Lengths are millimetres.  Path is the folder of this script.

local base = cube(40, 20, 4)                                      -- stands on z = 0
local wall = translate(0, 8, 4) * cube(40, 4, 20)
local holes = union{translate(-12, -2, -1) * cylinder(2.5, 6), translate(12, -2, -1) * cylinder(2.5, 6)}
emit(difference{union{base, wall}, holes}, 0)

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model and the service is run
-- from its panel.
if run_service then
  load_settings(Path .. 'settings/ultimaker2_draft.lua')
  set_service('FilamentSlicer')
  set_setting_value('infill_percentage_0', 15)
  run_service('filament_settings.gcode')
end
