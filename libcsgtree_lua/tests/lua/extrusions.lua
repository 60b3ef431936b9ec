-- Extrusions and polyhedra: vertex and triangle counts, orientation of the
-- faces, placement.
dofile(Path .. 'check.lua')

local square_cw = {v(0, 0, 0, 0), v(0, 1, 0, 0), v(1, 1, 0, 0), v(1, 0, 0, 0)}
local square_ccw = {v(0, 0, 0, 0), v(1, 0, 0, 0), v(1, 1, 0, 0), v(0, 1, 0, 0)}

emit(linear_extrude(v(0, 0, 1, 0), square_cw, false), 1)   -- reoriented: outwards
emit(linear_extrude(v(0, 0, 1, 0), square_cw, true), 2)    -- kept clockwise: inwards
emit(linear_extrude(v(0, 0, 1, 0), {v(0, 0, 0, 0), v(1, 0, 0, 0), v(0, 1, 0, 0)}, false), 3)
emit(linear_extrude(v(0, 0, 2, 0), {v(0, 0, 1, 0), v(1, 0, 1, 0), v(0, 1, 1, 0)}, false), 4)
emit(sections_extrude({square_ccw, {v(0, 0, 1, 0), v(1, 0, 1, 0), v(1, 1, 1, 0), v(0, 1, 1, 0)}}), 5)
emit(linear_extrude(v(0, 0, 1, 0), square_ccw, true), 6)
emit(rotate_extrude({v(1, 0, 0, 0), v(2, 0, 0, 0), v(2, 1, 0, 0), v(1, 1, 0, 0)}, 4), 7)
emit(polyhedron({v(0, 0, 0, 0), v(1, 0, 0, 0), v(0, 1, 0, 0), v(0, 0, 1, 0)},
                {v(0, 2, 1, 0), v(0, 1, 3, 0), v(0, 3, 2, 0), v(1, 2, 3, 0)}), 8)
