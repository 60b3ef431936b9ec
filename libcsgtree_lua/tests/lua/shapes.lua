-- Shapes: primitives, empty shapes for unusable sizes, booleans and their
-- tree shapes, shared nodes, Matrix times Shape, emit.
dofile(Path .. 'check.lua')

local function text(s) return s:toString() end

-- Unusable sizes give the empty shape without error.
check(sphere(-1):toString() == Shape():toString(), 'negative radius')
check(sphere(0 / 0):toString() == Shape():toString(), 'NaN radius')
check(cone(0, 0, 5):toString() == Shape():toString(), 'cone of two zero radii')
check(sphere(0):toString() ~= Shape():toString(), 'zero radius is a sphere scaled by 0')

-- Placement of primitives.
local t = sphere(1).Transform
check(t:at(0, 0) == 2 and t:at(1, 1) == 2 and t:at(2, 2) == 2 and t:at(3, 3) == 1, 'sphere(1) transform diagonal')
local c = cube(v(2, 4, 6, 0)).Transform
check(c:at(0, 0) == 2 and c:at(1, 1) == 4 and c:at(2, 2) == 6 and c:at(3, 0) == 0, 'cube is centred and scaled')
check(cone(1, 2, 3).Transform:at(2, 2) < 0, 'larger radius on top turns the cone over')

-- Booleans.
local a, b, cc, d, e = sphere(1), sphere(2), sphere(3), sphere(4), sphere(5)
check(text(union({})) == text(Shape()), 'empty union')
check(text(intersection({})) == text(Shape()), 'empty intersection')
check(text(difference({})) == text(Shape()), 'empty difference is the empty shape')
local ua = union({a})
ua.Transform = translate(v(7, 0, 0, 0))
check(a.Transform:at(3, 0) == 7, 'union of one shape is that node')
a.Transform = scale(v(2, 2, 2, 0))
check(text(union({a, b, cc})) == text(union({union({a, b}), cc})), 'union of three')
check(text(union({a, b, cc, d, e})) == text(union({union({union({a, b}), cc}), union({d, e})})), 'union of five')
check(text(difference({a, b, cc})) == text(difference({a, union({b, cc})})), 'difference of three')
check(text(union({a, nil, b})) == text(union({a, b})), 'holes are skipped')

-- Shared nodes: emitting then moving moves the emitted part; Matrix times
-- Shape leaves the source alone.
local s = sphere(1)
local moved = translate(v(1, 0, 0, 0)) * s
check(s.Transform:at(3, 0) == 0 and moved.Transform:at(3, 0) == 1, 'M * s clones')
local r = rotate(90, v(0, 0, 1, 0)) * moved
check(near(r.Transform:at(3, 1), 1) and near(r.Transform:at(3, 0), 0), 'rotation about the world origin after the shift')

set_tesselation_factor(1.0)
emit(s, 0)
emit(s, 0)
emit(moved, 5)
