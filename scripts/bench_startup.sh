#!/usr/bin/env bash
# Start-up of Brivo in service mode: the time from launching the program to
# the first line of its script, the time of the whole run and the peak
# memory, on a script that prints one line and emits a 1 mm cube (no
# service run).  Prints every run and the medians.
#
#   scripts/bench_startup.sh [-r runs] [-b Brivo program] [work folder]
#
# Runs 5 times by default, with the program of build/main (or
# BRIVO_BUILD_DIR); -b names another program (e.g. a build of an older
# version, for before / after figures).  Not part of ./test.sh: timings
# depend on the machine and its load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS=5
BRIVO="${BRIVO_BUILD_DIR:-$ROOT/build/main}/brivo/Brivo"
while getopts "r:b:" opt; do
  case "$opt" in
  r) RUNS="$OPTARG" ;;
  b) BRIVO="$OPTARG" ;;
  *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
WORK="${1:-$(mktemp -d /tmp/brivo-startup-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
if [ ! -x "$BRIVO" ]; then
  echo "[bench] no program '$BRIVO': build the target Brivo first" >&2
  exit 1
fi
# Service mode opens a hidden window: without a display, borrow a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" -r "$RUNS" -b "$BRIVO" "$WORK"
fi
mkdir -p "$WORK/home"
printf "print('first line')\nemit(cube(1, 1, 1), 0)\n" >"$WORK/startup.lua"

# one_run: "<seconds to the first line> <seconds in all> <peak KB>".  The
# script's print goes to standard error, unbuffered; the reading loop
# stamps the line when it arrives.
one_run() {
  local start first="" line
  start=$EPOCHREALTIME
  while IFS= read -r line; do
    if [ -z "$first" ] && [[ "$line" == *"[lua] first line"* ]]; then
      first=$EPOCHREALTIME
    fi
  done < <(HOME="$WORK/home" /usr/bin/time -f "%M" -o "$WORK/time.txt" "$BRIVO" -s "$WORK/startup.lua" 2>&1)
  local end=$EPOCHREALTIME
  if [ -z "$first" ]; then
    echo "[bench] the script's first line never came (see $WORK)" >&2
    exit 1
  fi
  echo "$(awk -v s="$start" -v f="$first" -v e="$end" 'BEGIN { printf "%.3f %.3f", f - s, e - s }') $(tail -n 1 "$WORK/time.txt")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$WORK/runs.txt"
for i in $(seq "$RUNS"); do
  r="$(one_run)"
  echo "$r" >>"$WORK/runs.txt"
  read -r f t m <<<"$r"
  printf "run %d: first line %.3f s, whole run %.3f s, peak %d MB\n" "$i" "$f" "$t" "$((m / 1024))"
done
printf "median of %d (load average %s): first line %.3f s, whole run %.3f s, peak %d MB\n" "$RUNS" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$(cut -d' ' -f1 "$WORK/runs.txt" | median)" \
  "$(cut -d' ' -f2 "$WORK/runs.txt" | median)" "$(($(cut -d' ' -f3 "$WORK/runs.txt" | median | cut -d. -f1) / 1024))"
