-- Linear equations: solutions, least squares, shared names, printing.
dofile(Path .. 'check.lua')

local function listed()
  local lines = {}
  local saved = print
  print = function(s) lines[#lines + 1] = s end
  list_equations()
  print = saved
  return table.concat(lines, '\n')
end

local x, y = var('x'), var('y')
check(x.value == 0, 'unknown before solve')
eqn(x + y == cst(3))
check(listed() == '(x + y) == 3.000000\nx*1.000000 + y*1.000000 + -3 = 0', 'printed equation: ' .. listed())
eqn(x - y == cst(1))
solve()
check(near(x.value, 2, 1e-5) and near(y.value, 1, 1e-5), 'two equations')
check((x + y).value == 0, 'operations are not evaluated')

-- Each case: a function registering equations, the unknown and its value.
local cases = {
  {'least squares', function() local a = var('a'); eqn(a == cst(1)); eqn(a == cst(3)); return a end, 2},
  {'constant first', function() local b = var('b'); eqn(cst(2) * b == cst(4)); return b end, 2},
  {'constant second', function() local c = var('c'); eqn(c * cst(2) == cst(4)); return c end, 2},
  {'same name is one unknown', function()
     local a1, a2 = var('d'), var('d'); eqn(a1 + a2 == cst(4)); return a2 end, 2},
  {'comparison with a number registers nothing', function()
     local e = var('e'); eqn(e == 3); return e end, 0},
}
for _, c in ipairs(cases) do
  local u = c[2]()
  solve()
  check(near(u.value, c[3], 1e-5), c[1] .. ': ' .. u.value)
end

local p = var3('p')
eqn(p == cst(1, 2, 3))
eqn(cst(2, 2, 2) * p == cst(2, 4, 6))
solve()
check(near(p.value.x, 1, 1e-5) and near(p.value.y, 2, 1e-5) and near(p.value.z, 3, 1e-5), 'var3')

-- Errors: {code, message}.
local errors = {
  {function() return x * y end, "Equations have to be linear, products can only be of the form 'constant * variable'"},
  {function() return (cst(1) + cst(2)) * x end, 'Equations have to be linear'},
  {function() return p + x end, 'expression dimensions do not match!'},
}
for _, e in ipairs(errors) do
  local ok, msg = pcall(e[1])
  check(not ok and tostring(msg):find(e[2], 1, true) == 1, 'error: ' .. tostring(msg))
end
emit(cube(v(1, 1, 1, 0)), 0)
