-- A gyroid lattice clipped to a ball: the implicit is voxelized, smoothed,
-- meshed and dumped to gyroid_cells.stl; then points are spread over the
-- mesh and listed with their normals and cell radii.
-- Run it with ./run.sh examples/gyroid_cells.lua

local radius = 12     -- mm, the ball that clips the lattice
local period = 6      -- mm, one gyroid cell
local sheet  = 0.8    -- the wall is where |gyroid| < sheet: about 1.2 mm thick
local voxel  = 0.5    -- mm
-- The wall must stay well over two voxels thick through the smoothing below
-- (a box of three voxels): at sheet 0.4 (0.6 mm) and these voxels it falls
-- apart into hundreds of pieces.  The wall holds about 3,790 mm3 of the ball.

local gyroid = implicit(v(-radius, -radius, -radius, 0), v(radius, radius, radius, 0), [[
uniform float u_Period;
uniform float u_Radius;
uniform float u_Sheet;
float solid(vec3 p)
{
  vec3 q = p * (6.2831853 / u_Period);
  float g = abs(sin(q.x) * cos(q.y) + sin(q.y) * cos(q.z) + sin(q.z) * cos(q.x)) - u_Sheet;
  return max(g, length(p) - u_Radius);
}
]], voxel, true)
set_uniform_scalar(gyroid, 'u_Period', period)
set_uniform_scalar(gyroid, 'u_Radius', radius)
set_uniform_scalar(gyroid, 'u_Sheet', sheet)

local vol = to_voxel_solid(gyroid, voxel)
smooth_voxels(vol, 3, true)

local mesh = to_mesh(vol, voxel)
dump(mesh, 'gyroid_cells.stl')
print('wrote gyroid_cells.stl')

-- Level 0.5 fills about two thirds of the generator's cube: some 5,000
-- points, in a few seconds on a software renderer (level 1: some 13,600).
local points = distribute(mesh, 0.5)
print(#points .. ' points over the gyroid')
for i = 1, math.min(#points, 5) do
  local p, n, r = points[i][1], points[i][2], points[i][3]
  print(string.format('%3d  at (%.2f, %.2f, %.2f)  normal (%.2f, %.2f, %.2f)  radius %.2f',
                      i, p.x, p.y, p.z, n.x, n.y, n.z, r))
end

emit(mesh, 0)
