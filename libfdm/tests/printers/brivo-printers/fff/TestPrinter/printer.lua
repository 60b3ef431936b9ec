-- The test printer: every callback writes one fixed marker line with its
-- arguments, so that tests can check the order of the calls and their
-- values.  prime and retract move the filament by filament_priming_mm.

function header() output('<header>') end
function footer() output('<footer>') end
function comment(text) output('<comment ' .. text .. '>') end
function layer_start(z) output('<layer_start ' .. f(z) .. '>') end
function layer_stop() output('<layer_stop>') end
function extruder_start() output('<extruder_start>') end
function extruder_stop() output('<extruder_stop>') end
function select_extruder(e) output('<select_extruder ' .. e .. '>') end
function swap_extruder(from, to, x, y, z)
  output('<swap_extruder ' .. from .. ' ' .. to .. ' ' .. f(x) .. ' ' .. f(y) .. ' ' .. f(z) .. '>')
end
function prime(e, pos)
  output('<prime ' .. e .. ' ' .. ff(pos) .. '>')
  return pos + filament_priming_mm[e]
end
function retract(e, pos)
  output('<retract ' .. e .. ' ' .. ff(pos) .. '>')
  return pos - filament_priming_mm[e]
end
function move_e(e) output('<move_e ' .. ff(e) .. '>') end
function move_xyz(x, y, z) output('<move_xyz ' .. f(x) .. ' ' .. f(y) .. ' ' .. f(z) .. '>') end
function move_xyze(x, y, z, e)
  output('<move_xyze ' .. f(x) .. ' ' .. f(y) .. ' ' .. f(z) .. ' ' .. ff(e) .. '>')
end
function progress(percent) output('<progress ' .. percent .. '>') end
function set_feedrate(rate) output('<set_feedrate ' .. f(rate) .. '>') end
function set_fan_speed(percent) output('<set_fan_speed ' .. f(percent) .. '>') end
function set_extruder_temperature(e, t) output('<set_extruder_temperature ' .. e .. ' ' .. f(t) .. '>') end
function set_and_wait_extruder_temperature(e, t)
  output('<set_and_wait_extruder_temperature ' .. e .. ' ' .. f(t) .. '>')
end
function set_mixing_ratios(r)
  output('<set_mixing_ratios ' .. f(r[0]) .. ' ' .. f(r[1]) .. '>')
end
function wait(seconds, x, y, z)
  output('<wait ' .. f(seconds) .. ' ' .. f(x) .. ' ' .. f(y) .. ' ' .. f(z) .. '>')
end
