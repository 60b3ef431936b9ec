#!/usr/bin/env bash
# Surface synthesis (the script function synthesize) on a 20 mm sphere with a
# 64 x 64 exemplar: the time of one synthesizer run per level, the GPU pass
# totals (upsampling, randomisation, optimisation) and the peak memory, then
# examples/surface_synthesis.lua in service mode (levels 8 and 6, the shell
# stored as a volume and its colours as a field setting, sliced to G-code)
# with its time and peak memory.
#
#   scripts/bench_synthesis.sh [-l "5 6 8"] [-n] [work folder]
#
# -l names the levels of the first part (default "5 6 8"; level 8 takes
# minutes on llvmpipe); -n skips the example run.  Uses the programs of
# build/main (or BRIVO_BUILD_DIR); build the targets libsynthesizer_bench
# and Brivo first.  Not part of ./test.sh: timings depend on the machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
LEVELS="5 6 8"
EXAMPLE=1
while getopts "l:n" opt; do
  case "$opt" in
  l) LEVELS="$OPTARG" ;;
  n) EXAMPLE=0 ;;
  *) sed -n '2,14p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
WORK="${1:-$(mktemp -d /tmp/brivo-synthesis-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
BENCH="$BUILD/libsynthesizer/tests/libsynthesizer_bench"
BRIVO="$BUILD/brivo/Brivo"
for p in "$BENCH" "$BRIVO"; do
  if [ ! -x "$p" ]; then
    echo "[bench] no program '$p': build it first" >&2
    exit 1
  fi
done
# Both open a hidden window: without a display, borrow a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  args=(-l "$LEVELS")
  [ "$EXAMPLE" = 1 ] || args+=(-n)
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${args[@]}" "$WORK"
fi
mkdir -p "$WORK/home/.brivo"
# The synthesis is one long call of the script: no script time limit.
printf "script_time_limit_s 0\n" >"$WORK/home/.brivo/brivo_settings.txt"

filter=""
for l in $LEVELS; do
  filter="${filter:+$filter|}/$l/"
done
echo "[bench] synthesizer runs, levels: $LEVELS"
HOME="$WORK/home" "$BENCH" --benchmark_filter="BM_SynthesizeSphere($filter)" --benchmark_counters_tabular=true

if [ "$EXAMPLE" = 1 ]; then
  cp "$ROOT/examples/surface_synthesis.lua" "$ROOT/examples/surface_synthesis_exemplar.png" "$WORK/"
  echo "[bench] examples/surface_synthesis.lua in service mode"
  HOME="$WORK/home" /usr/bin/time -f "[bench] example: %e s, peak %M KB" "$BRIVO" -s "$WORK/surface_synthesis.lua" \
    >"$WORK/example.out" 2>"$WORK/example.err" || {
    tail -20 "$WORK/example.err" >&2
    exit 1
  }
  grep -E "^\[synthesize\] total|^shell:|\[bench\] example" "$WORK/example.err" "$WORK/example.out" || true
  ls -l "$WORK/surface_synthesis.gcode"
fi
