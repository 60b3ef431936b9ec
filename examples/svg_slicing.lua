-- SVG slice stack: a hollow vase with a ring of a second brush, drawn one
-- SVG file per 1 mm layer.
--
-- Run it with   ./run.sh examples/svg_slicing.lua
-- It writes the folder svg_slicing_slices_SVG into the current folder,
-- holding svg_slicing_slice_0.svg, svg_slicing_slice_1.svg, ... in
-- millimetres: brush 0 filled in its colour, brush 1 outlined (a stroke
-- width other than 0 draws outlines only).  Open them in any SVG viewer,
-- or stack them as templates for cardboard or plywood layers.

local vase = difference{cylinder(20, 14, 30), translate(0, 0, 2) * cylinder(18, 12, 30)}
local ring = translate(0, 0, 12) * difference{cylinder(23, 3), translate(0, 0, -1) * cylinder(19, 5)}

emit(vase, 0)
emit(ring, 1)
set_brush_color(0, 0.95, 0.55, 0.15)
set_brush_color(1, 0.2, 0.4, 0.9)

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model and the service is run
-- from its panel.
if run_service then
  set_service('SVGSlicer')
  set_setting_value('slice_thickness_mm', 1.0)
  set_setting_value('pixel_size_mm', 0.05)
  set_setting_value('stroke_width_px_1', 0.3)
  run_service('.')
end
