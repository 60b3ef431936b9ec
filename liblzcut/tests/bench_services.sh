#!/usr/bin/env bash
# Runs the laser and SVG service benchmarks (perforated plate) one case per
# process under a virtual X server, so that each peak memory figure is that
# case's own.  Usage: bench_services.sh [build folder]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/main}"
BENCH="$BUILD/liblzcut/tests/liblzcut_bench"
export HOME="$BUILD/test-home"
mkdir -p "$HOME"
for f in 'laserPlate' 'svgPlate/1' 'svgPlate/2'; do
  xvfb-run -a -s "-screen 0 1024x768x24" "$BENCH" --benchmark_filter="^$f" 2>/dev/null | grep -E "^(laser|svg)Plate"
done
