-- A plate whose infill lines follow a direction field ("Quivaro" infill),
-- sliced to G-code with the default printer.
--
-- Run it with   ./run.sh examples/direction_field_infill.lua   : the program
-- runs without its window and writes 'direction_field_infill.gcode' beside
-- this script.
--
-- The lines' direction comes from 'phasor_infill_theta_0' (degrees; the
-- lines run across it), their spacing from the infill density.  A
-- direction can also be painted, taken from a grey image
-- ('quivaro_image_field_0': black is 0 degrees, white 180) or, with curved
-- layers, from the slope of the part.  For plates drawn from phasor noise
-- instead, set the infill type to 'Phasor' (slower: the plates are
-- computed per pixel on the GPU).

local plate = cube(60, 40, 4)
local window = translate(10, 0, -1) * cylinder(8, 6)
emit(difference{plate, window}, 0)

if run_service then
  set_service('FilamentSlicer')
  set_setting_value('infill_type_0', 'Quivaro')
  set_setting_value('infill_percentage_0', 25)
  set_setting_value('phasor_infill_theta_0', 30)
  run_service('direction_field_infill.gcode')
end
