-- Two colours in one part, printed through a nozzle that mixes three
-- filaments: the left half of the cube in filament 0, the right half in
-- filament 1.
--
-- Run it with   ./run.sh examples/colour_mixing.lua   (service mode: no
-- window).  load_settings selects the "ZMixingNozzle3" printer and paints
-- the mixing field (see settings/mixing_halves.lua); every layer is then
-- printed as micro-layers, one per filament, each starting on the shield
-- around the part.  Before each path the G-code sets the mix of the three
-- inputs (M163 for each input, M164 to store it).  It writes
-- 'colour_mixing.gcode' beside this script.
--
-- Lengths are millimetres.  Path is the folder of this script.

emit(cube(20, 20, 20), 0)                                         -- stands on z = 0

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model; the field is painted
-- with the settings panel's field editor.
if run_service then
  load_settings(Path .. 'settings/mixing_halves.lua')
  set_service('FilamentSlicer')
  run_service('colour_mixing.gcode')
end
