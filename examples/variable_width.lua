-- A part filled with beads whose width follows its thickness: the infill
-- type "Variable-width contouring" (the PluginBeadInfiller plug-in that
-- ships with Brivo) peels each slice into rings of beads, and every bead
-- vertex carries its own flow.  With 'vwc_overtakes_brivo_0' on the rings
-- also take the place of the perimeters and shells.
--
-- Run it with   ./run.sh examples/variable_width.lua : the program runs
-- without its window, slices the part and writes 'variable_width.gcode'
-- beside this script.

local ring = difference{cylinder(15, 6), translate(0, 0, -1) * cylinder(9, 8)}
local fin = translate(12, -2, 0) * cube(14, 4, 6)                 -- a thin wall sticking out
local wedge = translate(-27, -6, 0) * rotate(0, 0, 8) * cube(14, 12, 6)
emit(union{ring, fin, wedge}, 0)

if run_service then
  set_service('FilamentSlicer')
  set_setting_value('z_layer_height_mm', 0.2)
  set_setting_value('infill_type_0', 'Variable-width contouring')
  set_setting_value('vwc_num_beads_0', 0)                      -- as many rings as fit
  set_setting_value('vwc_bead_min_width_mm_0', 0.3)
  set_setting_value('vwc_bead_max_width_mm_0', 0.8)
  set_setting_value('vwc_overtakes_brivo_0', true)
  run_service('variable_width.gcode')
end
