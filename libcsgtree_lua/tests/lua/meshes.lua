-- Mesh operations: linear offsets, orientation, vertex merging, convex
-- hulls and the information tables.
dofile(Path .. 'check.lua')

local function box_of(s)
  local lo = {math.huge, math.huge, math.huge}
  local hi = {-math.huge, -math.huge, -math.huge}
  for _, p in ipairs(mesh_vertices(s)) do
    local c = {p.x, p.y, p.z}
    for i = 1, 3 do
      lo[i] = math.min(lo[i], c[i])
      hi[i] = math.max(hi[i], c[i])
    end
  end
  return lo, hi
end

local function check_box(s, lo_want, hi_want, what)
  local lo, hi = box_of(s)
  for i = 1, 3 do
    if not (near(lo[i], lo_want[i], 1e-4) and near(hi[i], hi_want[i], 1e-4)) then
      error('check failed: ' .. what .. ': axis ' .. i .. ' spans ' .. lo[i] .. ' .. ' .. hi[i], 2)
    end
  end
end

-- A cube as a mesh file without shared vertices gives it: every triangle
-- with its own three points.
local function facet_soup(s)
  local points, tris = {}, {}
  local at = mesh_vertices(s)
  for _, t in ipairs(mesh_triangles(s)) do
    local n = #points
    points[n + 1], points[n + 2], points[n + 3] = at[t.x], at[t.y], at[t.z]
    tris[#tris + 1] = v(n, n + 1, n + 2, 0)
  end
  return polyhedron(points, tris)
end

-- Linear offsets: {shape, directions, distances, box min, box max}.
local offset_cases = {
  {'triangles with their own points', facet_soup(cube(v(10, 10, 10, 0))), {v(1, 0, 0, 0), v(0, 0, 1, 0)}, {1, 2},
   {-6, -5, -7}, {6, 5, 7}},
  {'three axes', cube(v(10, 10, 10, 0)), {v(1, 0, 0, 0), v(0, 1, 0, 0), v(0, 0, 1, 0)}, {1, 1, 1},
   {-6, -6, -6}, {6, 6, 6}},
  {'direction not normalised', cube(v(10, 10, 10, 0)), {v(0, 0, 2, 0)}, {1}, {-5, -5, -6}, {5, 5, 6}},
  {'under a scale of 2', scale(v(2, 2, 2, 0)) * cube(v(10, 10, 10, 0)), {v(0, 0, 1, 0)}, {1},
   {-10, -10, -11}, {10, 10, 11}},
  {'missing distance is 0', cube(v(10, 10, 10, 0)), {v(1, 0, 0, 0), v(0, 1, 0, 0)}, {1}, {-6, -5, -5}, {6, 5, 5}},
  {'moved cube keeps its centre', translate(v(20, 0, 0, 0)) * cube(v(10, 10, 10, 0)), {v(1, 1, 0, 0)}, {0.5},
   nil, nil},
  {'no offsets', cube(v(10, 10, 10, 0)), {}, {}, {-5, -5, -5}, {5, 5, 5}},
}
for _, c in ipairs(offset_cases) do
  local grown = linear_offsets(c[2], c[3], c[4])
  if c[5] then
    check_box(grown, c[5], c[6], c[1])
  else
    local lo, hi = box_of(grown)
    check(near((lo[1] + hi[1]) / 2, 20, 1e-4) and near((lo[2] + hi[2]) / 2, 0, 1e-4), c[1])
  end
end

-- A sphere is offset through its tessellation, and the result is a closed
-- mesh again: it offsets once more without a closed-mesh error.
local ball = linear_offsets(sphere(3), {v(1, 0, 0, 0)}, {1})
local lo, hi = box_of(ball)
check(near(hi[1] - lo[1], 8, 0.05), 'sphere grows along x')
linear_offsets(ball, {v(0.3, 0.7, 0.1, 0)}, {0.5})

-- flip: twice restores every triangle; the move of the source is dropped,
-- while merge_vertices keeps it.
local moved = translate(v(5, 0, 0, 0)) * cube(v(1, 1, 1, 0))
local tris = mesh_triangles(moved)
local twice = mesh_triangles(flip(flip(moved)))
local once = mesh_triangles(flip(moved))
for i, t in ipairs(tris) do
  check(t == twice[i], 'flip twice, triangle ' .. i)
  check(once[i].x == t.z and once[i].y == t.y and once[i].z == t.x, 'flip once, triangle ' .. i)
end
check(near(box_of(flip(moved))[1], -0.5), 'flip drops the move')
check(near(box_of(merge_vertices(moved))[1], 4.5), 'merge_vertices keeps the move')

-- Information tables.
local tri = polyhedron({v(0, 0, 0, 0), v(1, 0, 0, 0), v(0, 1, 0, 0)}, {v(0, 1, 2, 0)})
local t1 = mesh_triangles(tri)
check(#t1 == 1, 'one triangle')
check_vec(t1[1], 1, 2, 3, 0, 'one-based indices')
local lone = polyhedron({v(0, 0, 0, 0), v(1, 0, 0, 0), v(0, 1, 0, 0), v(9, 9, 9, 0)}, {v(0, 1, 2, 0)})
local normals = mesh_normals(lone)
check_vec(normals[1], 0, 0, 1, 0, 'normal of a used vertex')
check_vec(normals[4], 0, 0, 0, 0, 'normal of an unused vertex')
check(mesh_local_edge_size(lone)[4] == 0, 'edge size of an unused vertex')
local s3 = math.sqrt(3)
local equilateral = translate(v(3, 0, 0, 0)) * polyhedron({v(0, 0, 0, 0), v(2, 0, 0, 0), v(1, s3, 0, 0)},
                                                          {v(0, 1, 2, 0)})
for _, e in ipairs(mesh_local_edge_size(equilateral)) do
  check(near(e, 2, 1e-5), 'equilateral edge size')
end
check(near(mesh_vertices(equilateral)[1].x, 3), 'vertices carry the transform')
check(#mesh_vertices(sphere(1)) > 8, 'a sphere has its tessellation')

-- Convex hulls.
local corners = {}
for i = 0, 7 do
  corners[#corners + 1] = v(i % 2, math.floor(i / 2) % 2, math.floor(i / 4), 0)
end
corners[#corners + 1] = v(0.5, 0.5, 0.5, 0) -- inside: dropped
local hull = convex_hull(corners)
check(#mesh_vertices(hull) == 8 and #mesh_triangles(hull) == 12, 'hull of cube corners')
local pair = convex_hull(union({cube(v(1, 1, 1, 0)), translate(v(4, 0, 0, 0)) * cube(v(1, 1, 1, 0))}))
local plo, phi = box_of(pair)
check(near(plo[1], -0.5) and near(phi[1], 4.5), 'hull of a union takes both placements')
check(#mesh_vertices(convex_hull(sphere(2))) > 8, 'hull of a sphere')
emit(hull, 0)
