#!/usr/bin/env bash
# Every example of the README's table run as a user runs it: in service
# mode from its folder, with a home folder of its own (so with the default
# time bounds), on two cores (taskset -c 0,1, or the cores of
# BRIVO_BENCH_CORES).  Per example: the median wall time of the runs, with
# the CPU time (user + system) and peak memory of that run, the exit status,
# the files the run wrote, and the wall time as a share of the default script bound
# (ScriptHost::c_DefaultMaxRunSeconds), which every example must keep well
# under on two cores, so that a slower or loaded machine still finishes.
#
#   scripts/bench_examples.sh [-e "name ..."] [-r runs] [work folder]
#     -e  the examples to run, by name (default: every one the README lists)
#     -r  runs per example, interleaved (default 1)
#
# Uses the program of build/main (or BRIVO_BUILD_DIR): build Brivo first.
# Not part of ./test.sh: timings depend on the machine and its load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
NAMES=""
RUNS=1
ARGS=("$@")
while getopts "e:r:" opt; do
  case "$opt" in
  e) NAMES="$OPTARG" ;;
  r) RUNS="$OPTARG" ;;
  *) sed -n '11,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
BRIVO="$BUILD/brivo/Brivo"
if [ ! -x "$BRIVO" ]; then
  echo "[bench] no program '$BRIVO': build Brivo first" >&2
  exit 1
fi
# Jobs that draw on the GPU open a hidden window: without a display, borrow
# a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${ARGS[@]+"${ARGS[@]}"}"
fi
WORK="${1:-$(mktemp -d /tmp/brivo-examples-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
# shellcheck source=scripts/bench_common.sh
source "$ROOT/scripts/bench_common.sh"
bench_timer
rm -f "$WORK/results"

if [ -z "$NAMES" ]; then
  # shellcheck disable=SC2016 # the backquotes are the README's
  NAMES="$(sed -n 's/^| `examples\/\([a-z_0-9]*\)\.lua` |.*/\1/p' "$ROOT/README.md" | tr '\n' ' ')"
fi
BOUND="$(bench_script_bound)"
# A copy of the committed examples, so that the tree stays clean.
git -C "$ROOT" ls-files examples | while read -r f; do
  mkdir -p "$WORK/$(dirname "$f")"
  cp "$ROOT/$f" "$WORK/$f"
done

echo "[bench] examples on cores ${BRIVO_BENCH_CORES:-0,1}, $RUNS run(s) each, default bounds (script: $BOUND s)"
for r in $(seq 1 "$RUNS"); do
  for name in $NAMES; do
    rm -rf "${WORK:?}/home"
    mkdir -p "$WORK/home"
    touch "$WORK/marker"
    (cd "$WORK/examples" && HOME="$WORK/home" bench_run "$name:$r" 1 "$BRIVO" -s "$WORK/examples/$name.lua")
    written="$(find "$WORK/examples" -newer "$WORK/marker" -type f | wc -l)"
    echo "$name $written" >>"$WORK/written"
  done
done

printf "%-24s %9s %9s %9s %7s %7s %9s\n" example wall_s cpu_s peak_MB status files "of bound"
for name in $NAMES; do
  awk -v n="$name" -v bound="$BOUND" -v files="$(awk -v n="$name" '$1 == n {f = $2} END {print f}' "$WORK/written")" '
    { split($1, a, ":") }
    a[1] == n { w[++k] = $3; c[k] = $5 + $6; m[k] = $4; if ($7 != 0) st = $7 }
    END {
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (w[j] < w[i]) {
        t = w[i]; w[i] = w[j]; w[j] = t; t = c[i]; c[i] = c[j]; c[j] = t; t = m[i]; m[i] = m[j]; m[j] = t }
      h = int((k + 1) / 2)
      printf "%-24s %9.1f %9.1f %9.0f %7d %7d %8.0f%%\n", n, w[h], c[h], m[h] / 1024, st, files, 100 * w[h] / bound
    }' "$WORK/results"
done
