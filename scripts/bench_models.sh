# shellcheck shell=bash
# The benchmark models that are Brivo scripts rather than STL files, shared
# by the speed comparison (bench_slicers.sh) and the print snapshots
# (snapshot_prints.sh) so that both slice the same shape.
#
# plate_csg: the 100 x 100 x 10 mm plate of libfdm_bench_models with its
# 12 x 12 grid of r = 2.5 mm holes, as CSG.
# shellcheck disable=SC2034
BENCH_PLATE_CSG="difference{cube(100, 100, 10), union((function()
  local holes = {}
  for i = 0, 11 do
    for j = 0, 11 do
      holes[#holes + 1] = translate(-50 + 100 / 12 * (i + 0.5), -50 + 100 / 12 * (j + 0.5), -1) * cylinder(2.5, 12)
    end
  end
  return holes
end)())}"
