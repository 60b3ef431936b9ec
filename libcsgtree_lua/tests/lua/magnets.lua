-- Magnets and snapping, duplication.
dofile(Path .. 'check.lua')

local base = union({cube(v(10, 10, 10, 0)), translate(v(0, 0, 5, 0)) * magnet('top')})
local part = union({cube(v(2, 2, 2, 0)), translate(v(0, 0, -1, 0)) * magnet('bottom')})
local m = snap(base, 'top', part, 'bottom')
-- The part's magnet lands on (0, 0, 5) with its z axis turned down, so the
-- small cube, turned over, spans z from 3 to 5.
local p = m * v(0, 0, -1, 0)
check(near(p.x, 0) and near(p.y, 0) and near(p.z, 5, 1e-5), 'magnet lands on the other magnet: ' .. tostring(p))
local top = m * v(0, 0, 1, 0)
check(near(top.z, 3, 1e-5), 'the part is turned over: ' .. tostring(top))

-- The first magnet of a name is used.
local two = union({translate(v(1, 0, 0, 0)) * magnet('m'), translate(v(2, 0, 0, 0)) * magnet('m')})
local single = union({magnet('n'), Void})
local q = snap(two, 'm', single, 'n') * v(0, 0, 0, 0)
check(near(q.x, 1), 'first magnet of the name: ' .. tostring(q))

-- duplicate of a non-volume shares the node.
local s = sphere(1)
local d = duplicate(s)
d.Transform = translate(v(3, 0, 0, 0))
check(s.Transform:at(3, 0) == 3, 'duplicate of a sphere is the same node')

emit(m * part, 0)
emit(base, 0)
