#!/usr/bin/env bash
# Surface synthesis (the script function synthesize) on a 20 mm sphere with a
# 64 x 64 exemplar: the time of one synthesizer run per level, the GPU pass
# totals (upsampling, randomisation, optimisation), the peak memory and a
# hash of the choices (equal before and after a change that keeps the
# synthesis as it was), then examples/surface_synthesis.lua in service mode
# (levels 8 and 6, the shell stored as a volume and its colours as a field
# setting, sliced to G-code) as a user runs it: a fresh home folder, so the
# default time bounds, on two cores (taskset -c 0,1, or the cores of
# BRIVO_BENCH_CORES), with its time, its peak memory and its share of the
# default script bound.
#
#   scripts/bench_synthesis.sh [-l "5 6 8"] [-n] [work folder]
#
# -l names the levels of the first part (default "5 6 8"; 7 too on
# request; level 8 takes about a minute on llvmpipe); -n skips the example
# run.  Uses the programs of build/main (or BRIVO_BUILD_DIR); build the
# targets libsynthesizer_bench and Brivo first.  Not part of ./test.sh:
# timings depend on the machine and its load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
LEVELS="5 6 8"
EXAMPLE=1
while getopts "l:n" opt; do
  case "$opt" in
  l) LEVELS="$OPTARG" ;;
  n) EXAMPLE=0 ;;
  *) sed -n '2,/^# timings depend/p' "$0" >&2; exit 2 ;;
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
mkdir -p "$WORK/home"

filter=""
for l in $LEVELS; do
  filter="${filter:+$filter|}/$l/"
done
echo "[bench] synthesizer runs, levels: $LEVELS"
HOME="$WORK/home" "$BENCH" --benchmark_filter="BM_SynthesizeSphere($filter)" --benchmark_counters_tabular=true

if [ "$EXAMPLE" = 1 ]; then
  cp "$ROOT/examples/surface_synthesis.lua" "$ROOT/examples/surface_synthesis_exemplar.png" "$WORK/"
  CORES="${BRIVO_BENCH_CORES:-0,1}"
  # shellcheck source=scripts/bench_common.sh
  source "$ROOT/scripts/bench_common.sh"
  BOUND="$(bench_script_bound)"
  echo "[bench] examples/surface_synthesis.lua in service mode on cores $CORES, default bounds"
  rm -rf "${WORK:?}/home" && mkdir -p "$WORK/home"
  HOME="$WORK/home" /usr/bin/time -f "%e %M" -o "$WORK/example.time" taskset -c "$CORES" "$BRIVO" \
    -s "$WORK/surface_synthesis.lua" >"$WORK/example.out" 2>"$WORK/example.err" || {
    tail -20 "$WORK/example.err" >&2
    exit 1
  }
  grep -E "^\[synthesize\] total|shell:" "$WORK/example.err" "$WORK/example.out" || true
  read -r seconds kb <"$WORK/example.time"
  awk -v s="$seconds" -v kb="$kb" -v b="$BOUND" \
    'BEGIN { printf "[bench] example: %.1f s, peak %d KB, %.0f %% of the default script bound (%g s)\n", s, kb, 100 * s / b, b }'
  ls -l "$WORK/surface_synthesis.gcode"
fi
