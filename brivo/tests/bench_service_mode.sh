#!/usr/bin/env bash
# Times Brivo in service mode end to end (start-up, window, script run,
# shutdown) on a model script, several runs, and reports the wall time of
# each run and the peak memory of the process.
# Usage: bench_service_mode.sh [script.lua] [runs] [build folder]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SCRIPT="${1:-$ROOT/examples/first_model.lua}"
RUNS="${2:-5}"
BUILD="${3:-$ROOT/build/main}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$SCRIPT" "$RUNS" "$BUILD"
fi
HOME="$(mktemp -d)"
export HOME
trap 'rm -rf "$HOME"' EXIT
run() {
  /usr/bin/time -f "%e s wall, %M KB peak" "$BUILD/brivo/Brivo" -s "$SCRIPT" >/dev/null 2>"$HOME/err.txt" || true
  tail -1 "$HOME/err.txt"
}
for _ in $(seq "$RUNS"); do
  echo "service mode, $(basename "$SCRIPT"): $(run)"
done
