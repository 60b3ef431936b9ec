-- Vectors and matrices: constructors, operators, text forms, exact quarter
-- turns, mirrors, frames, inverses and the degree trigonometry.
dofile(Path .. 'check.lua')

local I = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}

-- Constructors and properties.
check_vec(Vector(1, 2, 3), 1, 2, 3, 0, 'Vector(x, y, z) has w = 0')
check_vec(Vector(1, 2, 3, 4), 1, 2, 3, 4, 'Vector with w')
local p = v(1, 2, 3, 4)
p.x = 5; p.w = 6
check_vec(p, 5, 2, 3, 6, 'properties write')

-- Operators.
check_vec(2 * v(1, 1, 1, 1), 2, 2, 2, 0, 'number times Vector drops w')
check_vec(v(1, 1, 1, 1) * 2, 2, 2, 2, 2, 'Vector times number keeps w')
check_vec(v(2, 4, 6, 8) / 2, 1, 2, 3, 4, 'Vector divided by number')
check_vec(v(1, 2, 3, 4) * v(2, 2, 2, 2), 2, 4, 6, 8, 'component-wise product')
check_vec(v(2, 4, 6, 8) / v(2, 2, 2, 2), 1, 2, 3, 4, 'component-wise quotient')
check_vec(v(1, 2, 3, 4) + v(1, 1, 1, 1), 2, 3, 4, 5, 'sum')
check_vec(v(1, 2, 3, 4) - v(1, 1, 1, 1), 0, 1, 2, 3, 'difference')
check_vec(-v(1, 2, 3, 4), -1, -2, -3, -4, 'negation')
check(v(1, 0, 0, 0) == v(1, 0, 0, 0), 'equal vectors')
check(not (v(1, 0, 0, 0) == v(1, 0, 0, 1)), 'w takes part in equality')

-- Text forms.
check(tostring(v(1.5, 2, -3, 0)) == '(1.5,2,-3,0)', 'tostring: ' .. tostring(v(1.5, 2, -3, 0)))
check(v(1.5, 2, -3, 0):toString() == '(1.5,2,-3,0)', 'toString')
check(Matrix():toString() == '[1,0,0,0]\n[0,1,0,0]\n[0,0,1,0]\n[0,0,0,1]', 'Matrix text')

-- Matrices.
check_mat(Matrix(), I, 'Matrix() is the identity')
local t = translate(v(1, 2, 3, 0))
check_vec(t * v(0, 0, 0, 5), 1, 2, 3, 0, 'point transform ignores w')
check(t:at(3, 0) == 1 and t:at(0, 3) == 0, 'at(i, j) is row j, column i')
check_mat(m(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16), {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16}, 'm row by row')
check_mat(scale(v(2, 3, 4, 9)), {2,0,0,0, 0,3,0,0, 0,0,4,0, 0,0,0,1}, 'scale')
check(translate(v(1, 0, 0, 0)) * scale(v(2, 2, 2, 0)) == m(2,0,0,1, 0,2,0,0, 0,0,2,0, 0,0,0,1),
      'product applies the right matrix first')

-- Exact quarter turns.
check_vec(rotate(90, v(0, 0, 1, 0)) * v(1, 0, 0, 0), 0, 1, 0, 0, '90 about z')
check_vec(rotate(-90, v(1, 0, 0, 0)) * v(0, 1, 0, 0), 0, 0, -1, 0, '-90 about x')
check_mat(rotate(180, v(0, 1, 0, 0)), {-1,0,0,0, 0,1,0,0, 0,0,-1,0, 0,0,0,1}, '180 about y')
check_mat(rotate(270, v(0, 0, 1, 0)), {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1}, '270 about z')
check_mat(rotate(720, v(0, 0, 0, 0)), I, 'whole turns are the identity whatever the axis')
local general = rotate(90, v(0, 0, 2, 0))
check_mat_near(general, {0,-1,0,0, 1,0,0,0, 0,0,1,0, 0,0,0,1}, 1e-6, 'long axis takes the general path')
local nan = rotate(45, v(0, 0, 0, 0))
check(nan:at(0, 0) ~= nan:at(0, 0), 'zero axis gives NaN')

-- Mirror.
check_mat(mirror(v(1, 0, 0, 0)), {-1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}, 'mirror in x')
local mv = mirror(v(0.6, 0.8, 0, 0))
local a = mv * v(0.6, 0.8, 0, 0)
check(near(a.x, -0.6) and near(a.y, -0.8) and near(a.z, 0), 'normal is reversed')
local b = mv * v(0.8, -0.6, 0, 0)
check(near(b.x, 0.8) and near(b.y, -0.6), 'in-plane vector is kept')

-- Inverse.
check_mat(inverse(scale(v(0, 1, 1, 0))), {0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0}, 'singular inverse is zero')
check(inverse(translate(v(1, 2, 3, 0))) == translate(v(-1, -2, -3, 0)), 'inverse of a translation')

-- Frame.
check_mat(frame(v(0, 0, 5, 0)), I, 'frame of +z')
check_mat(frame(v(1, 0, 0, 0)), {0,0,1,0, 1,0,0,0, 0,1,0,0, 0,0,0,1}, 'frame of +x')
check_mat(frame(v(0, 0, 0, 0)), I, 'frame of zero')
local f = frame(v(1, 2, 3, 0))
local z = f * v(0, 0, 1, 0)
local n = normalize(v(1, 2, 3, 0))
check(near(z.x, n.x) and near(z.y, n.y) and near(z.z, n.z), 'frame maps z onto the direction')

-- Products of vectors.
check(dot(v(1, 2, 3, 9), v(4, 5, 6, 9)) == 32, 'dot ignores w')
check_vec(cross(v(1, 0, 0, 5), v(0, 1, 0, 5)), 0, 0, 1, 0, 'cross')
local nz = normalize(v(3, 0, 4, 7))
check(near(nz.x, 0.6) and nz.y == 0 and near(nz.z, 0.8) and nz.w == 0, 'normalize')
check_vec(normalize(v(0, 0, 0, 1)), 0, 0, 0, 0, 'normalize of zero')
check(length(v(3, 0, 4, 100)) == 5, 'length')

-- Degrees.
check(near(cos(90), -4.37e-8, 1e-8) and cos(90) ~= 0, 'cos(90) in single precision')
check(near(atan2(1, 1), 45, 1e-5), 'atan2')
check(near(asin(1), 90, 1e-4) and near(acos(0), 90, 1e-4) and near(atan(1), 45, 1e-5), 'inverse functions')
check(near(sin(30), 0.5, 1e-6) and near(tan(45), 1, 1e-6), 'sin, tan')

emit(Void, 0)
