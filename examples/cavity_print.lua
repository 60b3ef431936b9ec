-- A hollow part for a filament printer: the interior of brush 0 gets nested
-- internal cavities instead of sparse infill.  Each cavity grows from a
-- tear near the top of the part downwards, half a bead per layer, so its
-- roof never overhangs more than 45 degrees; single walls separate the
-- nested cavities, bridges carry the solid islands, and what no cavity
-- reaches gets the usual sparse infill.
--
-- Run it with   ./run.sh examples/cavity_print.lua   : it writes
-- 'cavity_print.gcode' beside this script.  Compare the filament length it
-- prints with the same part once 'gen_cavity' is false.

local part = difference{
  cube(40, 40, 30),                                 -- stands on z = 0
  translate(0, 0, -1) * cylinder(6, 32),            -- a bore through the middle
}
emit(part, 0)

if run_service then
  set_service('FilamentSlicer')
  set_setting_value('gen_cavity', true)
  set_setting_value('cavity_brush', 0)              -- the brush to hollow
  set_setting_value('cavity_num_iterations', 3)     -- nested cavities, 1..20
  set_setting_value('cavity_tearing_method', 'Skeletal')  -- or 'Cross'
  run_service('cavity_print.gcode')
end
