-- Voronoi cells: the faces of a corner site, and on random sites that
-- every face vertex is equidistant from its two sites with no site nearer.
dofile(Path .. 'check.lua')

local function dist(a, b)
  return math.sqrt((a.x - b.x) ^ 2 + (a.y - b.y) ^ 2 + (a.z - b.z) ^ 2)
end

-- The corner site: three quads in x, y, z = 0.5, counter-clockwise seen
-- from outside (their normal points away from the site).
local corner = voronoi3d({v(0, 0, 0, 0), v(1, 0, 0, 0), v(0, 1, 0, 0), v(0, 0, 1, 0)})
local faces = corner.cells[1]
check(#faces == 3, 'three faces, got ' .. #faces)
local planes = {}
for _, f in ipairs(faces) do
  check(#f == 4, 'a quad')
  local n = cross(f[2] - f[1], f[3] - f[1])
  local axis = math.abs(n.x) > 0 and 'x' or (math.abs(n.y) > 0 and 'y' or 'z')
  for _, p in ipairs(f) do
    check(near(p[axis], 0.5, 1e-6), 'face in ' .. axis .. ' = 0.5')
  end
  check(n[axis] > 0, 'counter-clockwise from outside, face ' .. axis)
  planes[axis] = true
end
check(planes.x and planes.y and planes.z, 'faces in x, y and z')
check(#corner.edges % 2 == 0, 'edges come in pairs')
check(#voronoi3d({v(0, 0, 0, 0), v(1, 0, 0, 0), v(0, 1, 0, 0)}).cells == 3, 'three sites, three cells')

-- Seeded random sites near and far from the origin: {offset, count}.
local seed = 12345
local function rand()
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed / 2147483648
end
for _, case in ipairs({{0, 40}, {100, 40}, {-250, 30}}) do
  local sites = {}
  for i = 1, case[2] do
    sites[i] = v(case[1] + 10 * rand(), case[1] + 10 * rand(), case[1] + 10 * rand(), 0)
  end
  local r = voronoi3d(sites)
  check(#r.cells == #sites, 'one cell per site')
  local total = 0
  for i, cell in ipairs(r.cells) do
    local area, size, inside = v(0, 0, 0, 0), 0, true
    for _, f in ipairs(cell) do
      check(#f >= 3, 'faces have three vertices or more')
      -- The other site of the face: the nearest to its centre but i.
      local centre = v(0, 0, 0, 0)
      for _, q in ipairs(f) do centre = centre + q / #f end
      local other, best = nil, math.huge
      for j, s in ipairs(sites) do
        if j ~= i and dist(centre, s) < best then other, best = j, dist(centre, s) end
      end
      for k = 2, #f - 1 do
        local a = cross(f[k] - f[1], f[k + 1] - f[1])
        area = area + a
        size = size + length(a)
      end
      for _, q in ipairs(f) do
        local dq = dist(q, sites[i])
        check(math.abs(dist(q, sites[other]) - dq) <= 1e-4 * math.max(1, dq), 'equidistant from the two sites')
        inside = inside and q.x > case[1] - 20 and q.x < case[1] + 30 and q.y > case[1] - 20 and
                 q.y < case[1] + 30 and q.z > case[1] - 20 and q.z < case[1] + 30
      end
      for _, q in ipairs(f) do
        local dq = dist(q, sites[i])
        for j, s in ipairs(sites) do
          check(dist(q, s) >= dq - 1e-4 * math.max(1, dq), 'no site nearer than the cell site (offset ' .. case[1] .. ')')
        end
      end
      total = total + 1
    end
    -- A cell within reach of its sites is closed: no face was lost.
    check(not inside or length(area) <= 1e-3 * size, 'cell ' .. i .. ' is closed (offset ' .. case[1] .. ')')
  end
  check(total > #sites, 'cells have faces')
end

-- Errors: {points, message}.
local errors = {
  {{v(0, 0, 0, 0), v(1, 0, 0, 0)}, '[voronoi3d] (first arg) not enough points (needs three or more)'},
  {{v(0, 0, 0, 0), v(1, 0, 0, 0), v(1, 0, 0, 0)}, '[voronoi3d] sites 1 and 2 are at the same position'},
  {3, '[voronoi3d] (first arg) expecting a table of points'},
}
for _, e in ipairs(errors) do
  local ok, msg = pcall(voronoi3d, e[1])
  check(not ok and tostring(msg) == e[2], 'error: ' .. tostring(msg))
end
emit(cube(v(1, 1, 1, 0)), 0)
