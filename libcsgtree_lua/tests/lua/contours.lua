-- Two-dimensional inputs: SVG outlines, contour nesting, image outlines,
-- images and skeletons.
dofile(Path .. 'check.lua')

local data = Path .. 'data/'

-- SVG: 100 x 50 mm drawing, one user unit per mm; outputs flipped about
-- the greatest first y of all paths (25).
local svg = svg_contouring(data .. 'shapes.svg', 96)
check(#svg == 5, 'one contour per path, got ' .. #svg)
local straight = svg[1]:outline()
check(#straight == 2, 'a straight cubic adds only its end point, got ' .. #straight)
check_vec(straight[1], 10, 15, 0, 0, 'first point, flipped')
check_vec(straight[2], 40, 15, 0, 0, 'end point, flipped')
check(svg[1]:outline() == straight, 'outline() returns the stored table')
-- Colours and strokes: {contour, fill, stroke, hasFill, hasStroke, width}.
local paint_cases = {
  {1, {1, 128 / 255, 0}, {0, 0, 0}, true, false, 1},
  {2, {0, 0, 1}, {0, 1, 0}, true, true, 2},
  {3, {0, 0, 0}, {0, 0, 0}, false, false, 1},
  {4, {0, 0, 0}, {0, 0, 0}, true, false, 1},
}
for _, c in ipairs(paint_cases) do
  local s = svg[c[1]]
  for k = 1, 3 do
    check(near(s:fill()[k], c[2][k], 1e-6) and near(s:stroke()[k], c[3][k], 1e-6), 'colours of contour ' .. c[1])
  end
  check(s:hasFill() == c[4] and s:hasStroke() == c[5], 'paints of contour ' .. c[1])
  check(near(s:strokeWidth(), c[6], 1e-5), 'stroke width of contour ' .. c[1])
end
-- The group's translation and the closing of "z" (relative commands).
local square = svg[4]:outline()
check_vec(square[1], 50, 25, 0, 0, 'group translation')
check_vec(square[#square], 50, 25, 0, 0, 'z closes the path')
check(SVGContour():outline() == nil and SVGContour():fill() == nil, 'an empty contour holds nothing')
local ok, msg = pcall(svg_contouring, data .. 'missing.svg', 96)
check(not ok and tostring(msg) == '[svg] file not found', tostring(msg))
ok, msg = pcall(svg_contouring, data .. 'skeleton.txt', 96)
check(not ok and tostring(msg):find("[svg] '", 1, true) == 1, 'not a drawing: ' .. tostring(msg))

-- Nesting.
local function sq(a, b) return {v(a, a, 0, 0), v(b, a, 0, 0), v(b, b, 0, 0), v(a, b, 0, 0)} end
local nested = contours_by_nest_level({sq(0, 10), sq(2, 8), sq(4, 6)})
for level = 1, 3 do
  check(nested[level] ~= nil and #nested[level] == 1, 'one contour at level ' .. level)
end
check(nested[4] == nil, 'three levels')
local apart = contours_by_nest_level({sq(0, 1), sq(2, 3)})
check(#apart[1] == 2 and apart[2] == nil, 'two disjoint squares')
local q = contours_by_nest_level({{v(0.1, 0, 0, 0), v(1, 0, 0, 0), v(1, 1, 0, 0)}})
local xs = {}
for _, p in ipairs(q[1][1]) do xs[#xs + 1] = p.x end
table.sort(xs)
check(xs[1] == 6553 / 65536, 'quantised to 16.16: ' .. xs[1])
-- Errors: {argument, message start}.
local nest_errors = {
  {{sq(0, 40000)}, '[contours_by_nest_level] contour 1, point 2: (40000, 0) is outside the range'},
  {{sq(-1e30, 1)}, '[contours_by_nest_level] contour 1, point 1'},
  {{{v(0 / 0, 0, 0, 0)}}, '[contours_by_nest_level] contour 1, point 1'},
  {3, '[contours_by_nest_level] (first arg) expecting a table of contours'},
  {{3}, '[contours_by_nest_level] contour 1 is not a table of points'},
}
for _, e in ipairs(nest_errors) do
  ok, msg = pcall(contours_by_nest_level, e[1])
  check(not ok and tostring(msg):find(e[2], 1, true) == 1, 'nesting error: ' .. tostring(msg))
end

-- Image outlines: one white pixel at the lower left.
local pixel = image_contouring(data .. 'pixel.png', 0.5)
check(#pixel == 1, 'one outline')
local outline = pixel[1]:outline()
check(#outline == 2, 'two points kept, got ' .. #outline)
check_vec(outline[1], 0.5, 0.5, 0, 0, 'lower left corner')
check_vec(outline[2], 1, 1, 0, 0, 'upper right corner')
check(pixel[1]:color()[1] == 1 and pixel[1]:color()[2] == 1 and pixel[1]:color()[3] == 1, 'white')
check(next(image_contouring(data .. 'black.png', 1)) == nil, 'a black image has no outline')
ok, msg = pcall(image_contouring, data .. 'missing.png', 1)
check(not ok and tostring(msg) == '[image_contouring] file not found', tostring(msg))

-- Images: rows and columns from 0.
local img = load_image(data .. 'two.png')
check(img[1] == nil and img[0][2] == nil, 'keys from 0')
check_vec(img[0][0], 1, 0, 0, 0, 'red pixel')
check(near(img[0][1].y, 128 / 255, 1e-6) and img[0][1].z == 1, 'second pixel')

-- Skeletons: {file, entries or error}.
local sk = load_skeleton(data .. 'skeleton.txt')
check(#sk == 2, 'one segment, two points')
check_vec(sk[1], 0, 0, 0, 0, 'first end')
check_vec(sk[2], 1, 0, 0, 0, 'second end')
check(next(load_skeleton(data .. 'skeleton-points.txt')) == nil, 'points without segments')
ok, msg = pcall(load_skeleton, data .. 'skeleton-bad-index.txt')
check(not ok and tostring(msg):find("[load_skeleton] '" .. data .. "skeleton-bad-index.txt': segment 1 refers to point 3",
                                    1, true) == 1, tostring(msg))
emit(cube(v(1, 1, 1, 0)), 0)
