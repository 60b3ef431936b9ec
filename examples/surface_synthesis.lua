-- A shell grown by example on a sphere: the exemplar image (sand with dark
-- blue spots) is copied patch by patch over the sphere's surface on the GPU.
-- Its black-and-white reading decides where the shell is solid (the sand)
-- and where it is open (the spots); its colours become a 64 x 64 x 64 colour
-- field stored in a field setting, here the infill density.
--
-- Run it with   ./run.sh examples/surface_synthesis.lua   : the program
-- runs without its window, synthesises the shell, stores the field and
-- writes 'surface_synthesis.gcode' beside this script.  On a software
-- renderer (llvmpipe) the synthesis takes about a minute on two cores: in
-- the window it runs only once its tweak is ticked, and shows the sphere
-- until then.
--
-- Lengths are millimetres.  Path is the folder of this script.

local ball = sphere(10)                                 -- 20 mm across
local exemplar = Path .. 'surface_synthesis_exemplar.png'
local thickness = 2.5                                   -- voxels grown inward

if run_service then
  set_service('FilamentSlicer')
  -- synthesize(shape, exemplar, thickness, field setting ('' for none))
  local shell = synthesize(ball, exemplar, thickness, 'infill_percentage_0')
  emit(shell, 0)
  local e = bbox(shell):extent()
  print(string.format('shell: %.1f x %.1f x %.1f mm', e.x, e.y, e.z))
  run_service('surface_synthesis.gcode')
elseif ui_bool('Synthesise the shell (minutes)', false) then
  emit(synthesize(ball, exemplar, thickness, ''), 0)
else
  emit(ball, 0)
end
