#!/usr/bin/env bash
# Runs the support benchmark one resolution per process, so that each peak
# memory figure is that resolution's own.  Usage: bench_pillars.sh [build folder]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/main}"
BENCH="$BUILD/libpillars/tests/libpillars_bench"
export HOME="$BUILD/test-home"
mkdir -p "$HOME"
for r in 100 250; do
  "$BENCH" --benchmark_filter="supports/$r/" 2>/dev/null | grep "supports/"
done
