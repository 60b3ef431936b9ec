-- A T shape for a filament printer, printed with supports under its
-- overhang: a 10 mm pillar carries a plate that reaches 10 mm beyond it on
-- both sides, 10 mm above the bed.
--
-- Run it with   ./run.sh examples/filament_supports.lua
-- (service mode: no window).  It writes 'filament_supports.gcode' beside
-- this script.  "Wings" is the default support algorithm: thin walls grow
-- down from a little below each overhang point to the bed, joined to the
-- points by short connectors.  Turn on gen_inner_supports as well to prop
-- overhangs inside a part (under a top cover over sparse infill) with ribs.
--
-- Lengths are millimetres; cube(dx, dy, dz) stands on z = 0, centred in x and y.

local pillar = cube(10, 10, 10)                     -- stands on z = 0, centred in x and y
local plate = translate(0, 0, 10) * cube(30, 10, 3)
emit(union{pillar, plate}, 0)

if run_service then
  set_service('FilamentSlicer')
  set_setting_value('gen_supports', true)
  set_setting_value('support_algorithm', 1)   -- 0 "Bridges", 1 "Wings"
  run_service('filament_supports.gcode')
end
