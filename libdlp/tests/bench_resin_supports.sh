#!/usr/bin/env bash
# The resin job's support stage end to end in service mode: a 20 mm part
# whose 20 x 20 x 4 mm cap overhangs a 6 x 6 mm stem on a 14 x 14 x 2 mm
# base, sliced at the printer's pixel (0.04725 mm, 0.05 mm layers, 400
# layers) into a WOW file, without supports and with them at
# max_voxelization_res 100 and 250 (default support settings, no lift).
# One Brivo process per run: wall time, peak memory (maximum resident set),
# the share of the supports (time over the run without them) and the job's
# own line of the four support phases (overhangs, synthesis, elements,
# painting) with the number of segments.
# Usage: bench_resin_supports.sh [build folder]
source "$(dirname "${BASH_SOURCE[0]}")/bench_service_mode.sh"

printf '%-6s %9s %10s %13s  %s\n' run "time (s)" "peak (MB)" "supports (s)" "phases"
base=""
for run in none 100 250; do
  script="$WORK/run.lua"
  {
    echo "emit(union{cube(14, 14, 2), translate(0, 0, 2) * cube(6, 6, 14), translate(0, 0, 16) * cube(20, 20, 4)}, 0)"
    echo "set_service('DLPSlicer')"
    echo "set_setting_value('slicing_algorithm', 1)"
    echo "set_setting_value('export_format', 'wow')"
    if [ "$run" != none ]; then
      echo "set_setting_value('gen_supports', true)"
      echo "set_setting_value('max_voxelization_res', $run)"
    fi
    echo "run_service('out')"
  } > "$script"
  run_brivo "$script"
  [ -z "$base" ] && base=$SECS
  phases=$(grep -a '^\[ImageSlicer\] supports: [0-9]* segments' "$LOG" | sed 's/^\[ImageSlicer\] supports: //' || true)
  printf '%-6s %9.2f %10.0f %13.2f  %s\n' "$run" "$SECS" "$PEAK_MB" "$(echo "$SECS - $base" | bc)" "${phases:--}"
  rm -rf "$WORK/out"
done
