-- A resin (DLP/SLA) print: a hollow box with a round window and a peg,
-- sliced into a WOW file for resin printers.
--
-- Run it with   ./run.sh examples/resin_print.lua
-- (service mode: no window).  It writes "resin_print.wow" into the current
-- folder.  In the interface, open it, choose "Slice for DLP" and slice.
--
-- Lengths are millimetres.  The resin service prints each brush hollow with
-- 0.5 mm walls and covers unless "add_infill_<brush>" is on; layer images
-- are 0.05 mm thick, with the printer's pixel (68.04 x 120.96 mm bed at
-- 1440 x 2560 pixels: 0.04725 mm).

local box = cube(16, 12, 8)                                  -- stands on z = 0
local window = translate(0, -7, 4) * rotate(90, 0, 0) * cylinder(3, 14)
local peg = translate(0, 0, 8) * cylinder(2.5, 6)
emit(union{difference{box, window}, peg}, 0)

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model and the service is run
-- from its panel.
if run_service then
  set_service('DLPSlicer')
  set_setting_value('export_format', 'wow')
  set_setting_value('z_layer_height_mm', 0.05)
  set_setting_value('perimeter_thickness_mm_0', 0.8)
  run_service('resin_print.wow')
end
