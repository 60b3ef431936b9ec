-- The T shape of filament_supports.lua on bridge supports: a sparse
-- scaffold instead of walls.  A 10 mm pillar carries a plate that reaches
-- 10 mm beyond it on both sides, 10 mm above the bed.
--
-- Run it with   ./run.sh examples/filament_bridges.lua
-- (service mode: no window).  It writes 'filament_bridges.gcode' beside
-- this script.  "Bridges" hangs short cradle bars under groups of overhang
-- points, lays horizontal bridges under them and what is left, and stands
-- everything on pillars drawn as small crosses, anchored on the bed by
-- rings.  support_pillar_cross_length sets the span of a pillar's cross and
-- support_anchor_diameter the rings' size.
--
-- Lengths are millimetres; cube(dx, dy, dz) stands on z = 0, centred in x and y.

local pillar = cube(10, 10, 10)                     -- stands on z = 0, centred in x and y
local plate = translate(0, 0, 10) * cube(30, 10, 3)
emit(union{pillar, plate}, 0)

if run_service then
  set_service('FilamentSlicer')
  set_setting_value('gen_supports', true)
  set_setting_value('support_algorithm', 'Bridges')   -- or 'Wings'
  set_setting_value('support_pillar_cross_length', 3)
  run_service('filament_bridges.gcode')
end
