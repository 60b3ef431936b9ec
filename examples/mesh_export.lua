-- Mesh export: the model as STL files, once by each of the four meshing
-- methods of the "Export to mesh" service.
--
-- Run it with   ./run.sh examples/mesh_export.lua
-- (service mode: no window).  It writes four files into the current folder:
--   mesh_export_marching_cubes.stl    closed mesh, marching cubes over a
--                                     voxel sampling of the whole scene
--   mesh_export_dual_contouring.stl   closed mesh keeping sharp edges and
--                                     corners (one vertex per voxel cube)
--   mesh_export_ribbons.stl           open bands around each slice outline
--   mesh_export_slices.stl            closed mesh of stacked slice prisms
-- In the interface, choose "Export to mesh" and its "Meshing method".
--
-- Lengths are millimetres.  The dexel methods follow voxel_size_mm
-- (default 0.25; this example takes 0.5 to run quickly); the slice
-- methods slice_thickness_mm (0.2), pixel_size_mm (0.05), tile_size_mm
-- (30) and union_tops_bottoms (true).

-- A ring (torus of radii 12 and 3) around a drilled hub.
local profile = {}
for i = 0, 95 do
  local a = 360 * i / 96
  profile[#profile + 1] = Vector(12 + 3 * cos(a), 3 * sin(a), 0)
end
local ring = rotate_extrude(profile, 192)
local hub = difference{cylinder(6, 8), translate(0, 0, -1) * cylinder(2.5, 10)}
local spokes = union{translate(0, 0, 4) * cube(26, 3, 3), translate(0, 0, 4) * cube(3, 26, 3)}
emit(union{translate(0, 0, 4) * ring, hub, difference{spokes, translate(0, 0, -1) * cylinder(2.5, 10)}}, 0)

-- The service calls exist in service mode only (./run.sh, or Brivo -s):
-- opened in the window, the script shows the model and the service is run
-- from its panel.
if run_service then
  set_service('MeshExportService')

  set_setting_value('meshing_method', 'Marching cubes')
  set_setting_value('voxel_size_mm', 0.5)
  run_service('mesh_export_marching_cubes.stl')

  set_setting_value('meshing_method', 'Dual contouring')
  run_service('mesh_export_dual_contouring.stl')

  set_setting_value('meshing_method', 'Mesh ribbons')
  set_setting_value('slice_thickness_mm', 0.4)
  set_setting_value('pixel_size_mm', 0.1)
  run_service('mesh_export_ribbons.stl')

  set_setting_value('meshing_method', 'Mesh slices')
  set_setting_value('union_tops_bottoms', true)
  run_service('mesh_export_slices.stl')
end
