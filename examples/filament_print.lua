-- A part for a filament printer, sliced to G-code with the default printer
-- (an Ultimaker 2 and its "Normal" profile).
--
-- Run it with   ./run.sh examples/filament_print.lua   (or ./run.sh alone):
-- the program runs without its window, slices the part and writes
-- 'filament_print.gcode' beside this script; the last lines it prints
-- give the file, the filament length and the estimated print time.
--
-- Lengths are millimetres.  set_setting_value changes a setting of the
-- selected service for this run (per brush: the key ends with the brush).

local block = cube(30, 20, 10)                                   -- stands on z = 0
local hole = translate(0, 0, -1) * cylinder(5, 12)                -- through the block
local slot = translate(0, -10, 6) * cube(10, 8, 6)                -- a notch in one side
emit(difference{block, hole, slot}, 0)

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model and the service is run
-- from its panel.
if run_service then
  set_service('FilamentSlicer')
  set_setting_value('z_layer_height_mm', 0.2)
  set_setting_value('infill_percentage_0', 20)
  run_service('filament_print.gcode')
end
