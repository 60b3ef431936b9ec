-- Laser cutting: a name plate with four mounting holes and a slot, and a
-- round washer cut with its own speed and power.
--
-- Run it with   ./run.sh examples/laser_cutting.lua
-- It writes laser_cutting.gcode into the current folder: one closed path per
-- outline, the beam running half its width outside the parts (holes come out
-- at their size too).  In the interface, choose "Contouring for laser
-- cutting" and press the button: the cut paths show over the model.
--
-- The cut is taken at z_slicing_height_mm above the bottom of the scene, so
-- model the parts as plates of the sheet's thickness.

local sheet = 4 -- mm

local plate = cube(60, 40, sheet)
local holes = {}
for _, x in ipairs({-25, 25}) do
  for _, y in ipairs({-15, 15}) do
    holes[#holes + 1] = translate(x, y, -1) * cylinder(1.6, sheet + 2)
  end
end
holes[#holes + 1] = translate(0, 0, -1) * cube(30, 6, sheet + 2)
emit(difference{plate, union(holes)}, 0)

local washer = difference{cylinder(8, sheet), translate(0, 0, -1) * cylinder(3, sheet + 2)}
emit(translate(50, 0, 0) * washer, 1)

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model and the service is run
-- from its panel.
if run_service then
  set_service('LaserCutSlicer')
  set_setting_value('beam_diameter_mm', 0.15)      -- focused beam width
  set_setting_value('z_slicing_height_mm', sheet / 2)
  set_setting_value('cut_speed_mm_per_sec', 8)
  set_setting_value('travel_speed_mm_per_sec', 100)
  set_setting_value('speed_multiplier_1', 1.5)     -- the washer: faster ...
  set_setting_value('flow_multiplier_1', 0.8)      -- ... and at 80 % power
  run_service('laser_cutting.gcode')
end
