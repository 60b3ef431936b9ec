-- Text: letter placement, kerning and spacing, spaces, errors.
dofile(Path .. 'check.lua')

local f = font()

local function span(s, axis)
  local lo, hi = math.huge, -math.huge
  local function walk(node)
    local ok, verts = pcall(mesh_vertices, node)
    if ok then
      for _, p in ipairs(verts) do
        lo = math.min(lo, p[axis])
        hi = math.max(hi, p[axis])
      end
    end
  end
  -- Letters are unions of extruded contours: hull them to read their box.
  local ok, hull = pcall(convex_hull, s)
  if ok then walk(hull) end
  return lo, hi
end

local a = f:str('A', 0)
local zlo, zhi = span(a, 'z')
check(near(zlo, 0, 1e-6) and near(zhi, 1, 1e-6), 'letters span z 0 to 1')
local alo, ahi = span(a, 'x')
check(near(alo, 0, 1e-4) or alo > 0, 'A starts at the pen')

-- "AV": the V moves by the A's width plus the gap.
local vlo0 = span(f:str('V', 0), 'x')
local kerned = f:str('AV', 0)
local spaced = f:str('AV', 1)
local _, khi = span(kerned, 'x')
local _, shi = span(spaced, 'x')
local _, vhi = span(f:str('V', 0), 'x')
-- With spacing 1 the V lies at A's width + 1.
check(near(shi - (ahi - alo) - 1 - vhi, 0, 1e-3), 'spacing 1 adds 1: ' .. shi)
-- With spacing 0 the gap is the kerning of the pair, which the monospaced
-- Cousine does not have.
check(near(shi - khi, 1, 1e-3), 'spacing 0 adds the kerning: ' .. khi)

-- A space moves the next letter by the space width, no gap.
local lead = f:str(' A', 0)
local llo = span(lead, 'x')
check(llo > alo + 1, 'a leading space moves the letter right')
check(f:str(' ', 0):toString() ~= nil, 'a text of one space is a shape')

-- A letter without an outline (a no-break space) still advances the pen
-- by its advance width: the letter after it stays on the line.
local _, aa = span(f:str('AA', 0), 'x')
local _, nb = span(f:str('A\194\160A', 0), 'x')
check(nb > aa + 1 and nb < aa + 10, 'a letter after a blank glyph: ' .. nb .. ' against ' .. aa)

local ok, msg = pcall(function() return f:str('', 0) end)
check(not ok and tostring(msg) == 'Font::str - expects at least one letter as input string', tostring(msg))
ok, msg = pcall(font, Path .. 'no-such-font.ttf')
check(not ok and tostring(msg):find("[font] file '", 1, true) == 1, tostring(msg))
ok, msg = pcall(font, Path .. 'check.lua')
check(not ok and tostring(msg):find("Could not load font '", 1, true) == 1, tostring(msg))
emit(a, 0)
