-- Text, a drawn outline and Voronoi cells, written as one mesh file.
--
-- Run it with   ./run.sh examples/text_and_cells.lua
-- (service mode: no window).  It writes 'text_and_cells.stl' beside this
-- script: the star of text_and_cells.svg extruded 3 mm, and the cells of a
-- few seeded points, each the convex hull of its faces, all closed meshes
-- that a mesh tool reads without open edges.  The text is emitted for the
-- slicers and the view but not written: it is a union of letters, and dump
-- and dump_union take meshes only.
--
-- Lengths are millimetres.  Path is the folder of this script.

-- Text: letters one unit thick, scaled to 5 mm letters.
local title = translate(v(0, -12, 0, 0)) * scale(v(0.25, 0.25, 3, 0)) * font():str('Brivo', 0)
emit(title, 0)

-- The drawing's first outline, extruded along z.
local outline = svg_contouring(Path .. 'text_and_cells.svg', 96)[1]:outline()
local star = linear_extrude(v(0, 0, 3, 0), outline, false)
emit(star, 0)

-- Voronoi cells of points in a 20 mm box beside the star.  A ring of outer
-- points closes the cells of the inner ones, which are kept.
local seed = 7
local function rand()
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed / 2147483648
end
local sites, inner = {}, 8
for i = 1, inner do
  sites[i] = v(50 + 20 * rand(), 10 + 20 * rand(), 10 * rand(), 0)
end
for k = 0, 11 do
  local a = k * 30
  sites[#sites + 1] = v(60 + 40 * cos(a), 20 + 40 * sin(a), 5 + (k % 2 == 0 and 30 or -30), 0)
end
local cells = voronoi3d(sites).cells
local parts = {star}
for i = 1, inner do
  local corners = {}
  for _, face in ipairs(cells[i]) do
    for _, p in ipairs(face) do corners[#corners + 1] = p end
  end
  -- Shrunk about their site, so that neighbouring cells do not touch.
  local cell = translate(sites[i]) * scale(v(0.9, 0.9, 0.9, 0)) * translate(-sites[i]) * convex_hull(corners)
  emit(cell, 1)
  parts[#parts + 1] = cell
end

dump_union(parts, 'text_and_cells.stl')
