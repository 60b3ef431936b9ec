-- Assertions shared by the Lua test scripts.  A failed check raises an error
-- whose position is the checking line of the test script.

function check(cond, what)
  if not cond then error('check failed: ' .. tostring(what), 2) end
end

function near(a, b, eps)
  return math.abs(a - b) <= (eps or 1e-6)
end

-- Exact comparison of a Vector with four numbers.
function check_vec(v, x, y, z, w, what)
  if not (v.x == x and v.y == y and v.z == z and v.w == w) then
    error('check failed: ' .. tostring(what) .. ': got ' .. tostring(v), 2)
  end
end

-- Exact comparison of a Matrix with sixteen numbers, row by row.
function check_mat(mat, values, what)
  for r = 0, 3 do
    for c = 0, 3 do
      local want = values[r * 4 + c + 1]
      local got = mat:at(c, r)
      if not (got == want or (want ~= want and got ~= got)) then
        error('check failed: ' .. tostring(what) .. ' at row ' .. r .. ' column ' .. c ..
              ': got ' .. got .. ', want ' .. want .. '\n' .. mat:toString(), 2)
      end
    end
  end
end

function check_mat_near(mat, values, eps, what)
  for r = 0, 3 do
    for c = 0, 3 do
      local want = values[r * 4 + c + 1]
      if not near(mat:at(c, r), want, eps) then
        error('check failed: ' .. tostring(what) .. ' at row ' .. r .. ' column ' .. c .. '\n' .. mat:toString(), 2)
      end
    end
  end
end
