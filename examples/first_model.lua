-- A first model: a rounded plate with a peg, measured by the program.
--
-- Run it with   ./run.sh examples/first_model.lua
-- (service mode: no window; the script runs once and the program reports
-- what the script printed).  In the interface, open it with
-- File > Load model (stl/lua).
--
-- Lengths are millimetres.  Shapes are combined with union, difference and
-- intersection, placed with translate / rotate / scale, and emitted into
-- numbered brushes (0 to 255), each with its own print settings and colour.

local plate = cube(40, 30, 4)                                     -- stands on z = 0
local hole = translate(12, 0, -1) * cylinder(4, 6)                -- through the plate
local peg = translate(-10, 0, 4) * cylinder(5, 3, 12)             -- a cone on top
local body = difference{union{plate, peg}, hole}

emit(body, 0)
set_brush_color(0, 0.95, 0.55, 0.15)

-- bbox of a composed shape and volume_and_com rasterise the shape on the GPU
-- at 0.1 mm.
local box = bbox(body)
local e = box:extent()
print(string.format('box: %.1f x %.1f x %.1f mm', e.x, e.y, e.z))
local vc = volume_and_com(body)
print(string.format('volume: %.0f mm3, centre of mass: (%.1f, %.1f, %.1f)', vc[1], vc[2], vc[3], vc[4]))
