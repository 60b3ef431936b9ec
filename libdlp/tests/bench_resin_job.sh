#!/usr/bin/env bash
# The resin job end to end in service mode: a 20 mm cube and a sphere of
# radius 10 mm, each sliced with the GPU ("Discrete") and the polygon slicer
# ("Auto" on these tessellated shapes), written as WOW and as PNG layers.
# One Brivo process per run; prints wall time, peak memory (maximum
# resident set) and the output size.  Usage: bench_resin_job.sh [build folder]
source "$(dirname "${BASH_SOURCE[0]}")/bench_service_mode.sh"

printf '%-8s %-9s %-4s %9s %10s %12s %7s\n' model slicer fmt "time (s)" "peak (MB)" "output (MB)" layers
for model in cube sphere; do
  case $model in
    cube) shape='cube(20)' ;;
    sphere) shape='translate(0, 0, 10) * sphere(10)' ;;
  esac
  for slicer in Discrete Auto; do
    case $slicer in
      Discrete) algo=1 ;;
      Auto) algo=0 ;;
    esac
    for fmt in wow png; do
      out="$WORK/$model-$slicer.$fmt"
      script="$WORK/run.lua"
      cat > "$script" <<LUA
emit($shape, 0)
set_service('DLPSlicer')
set_setting_value('slicing_algorithm', $algo)
set_setting_value('export_format', '$fmt')
run_service('$model-$slicer.$fmt')
LUA
      run_brivo "$script"
      size=$(du -sm "$out" | cut -f1)
      if [ "$fmt" = png ]; then
        layers=$(find "$out" -name 'slice_*.png' | wc -l)
      else
        layers=$(grep -ac '^;L:' "$out" || true)
      fi
      printf '%-8s %-9s %-4s %9.2f %10.0f %12s %7s\n' "$model" "$slicer" "$fmt" "$SECS" "$PEAK_MB" "$size" "$layers"
      rm -rf "$out"
    done
  done
done
