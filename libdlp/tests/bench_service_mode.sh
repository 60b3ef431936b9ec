# Sourced by the resin benchmarks that run Brivo in service mode, with the
# build folder as $1 (default build/main): sets ROOT, BUILD, BRIVO, WORK (a
# temporary folder removed at exit, holding the private HOME and LOG), and
# run_brivo SCRIPT, which runs one Brivo process on SCRIPT under xvfb and
# sets SECS (wall time) and PEAK_MB (maximum resident set); a failed run
# prints the end of its log and ends the benchmark.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/main}"
BRIVO="$BUILD/brivo/Brivo"
WORK="$(mktemp -d /tmp/brivo-resin-bench.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
mkdir -p "$HOME"
LOG="$WORK/log.txt"

run_brivo() {
  local stats="$WORK/time.txt" kb
  /usr/bin/time -f '%e %M' -o "$stats" xvfb-run -a "$BRIVO" -s "$1" >"$LOG" 2>&1 ||
    { echo "run failed:"; tail -20 "$LOG"; exit 1; }
  read -r SECS kb < "$stats"
  PEAK_MB=$((kb / 1024))
}
