-- A resin (DLP/SLA) print with supports: a mushroom whose cap overhangs
-- its stem, raised on lift layers and held by generated pillars, written
-- as a WOW file for resin printers.
--
-- Run it with   ./run.sh examples/resin_supports.lua
-- (service mode: no window).  It writes "resin_supports.wow" into the
-- current folder.  In the interface, open it, choose "Slice for DLP", turn
-- on "Supports" in the "Supports" group and slice.
--
-- Lengths are millimetres.  With 'gen_supports' on, the layers are searched
-- for downward faces steeper than 'overhang_angle' (degrees from vertical);
-- pillars, tables and bridges are grown beneath them on a coarse voxel grid
-- of at most 'max_voxelization_res' cells per axis (a coarser grid is
-- quicker), and painted into the layers around the print.  'lift_print'
-- raises the part by 'lift_distance_mm' so that supports stand under its
-- bottom too; 'gen_raft' turns the lowest lift layer into a solid raft.

local stem = cylinder(2.5, 6)                                -- stands on z = 0
local cap = translate(0, 0, 6) * cylinder(7, 1.5)           -- overhangs by 4.5 mm
emit(union{stem, cap}, 0)

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model and the service is run
-- from its panel.
if run_service then
  set_service('DLPSlicer')
  set_setting_value('export_format', 'wow')
  set_setting_value('z_layer_height_mm', 0.05)
  set_setting_value('gen_supports', true)
  set_setting_value('overhang_angle', 45)
  set_setting_value('lift_print', true)
  set_setting_value('lift_distance_mm', 1)
  set_setting_value('gen_raft', true)
  set_setting_value('pillar_width_mm', 0.4)
  set_setting_value('max_voxelization_res', 120)
  run_service('resin_supports.wow')
end
