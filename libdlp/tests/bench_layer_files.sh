#!/usr/bin/env bash
# Runs the layer-file benchmark one format per process, so that each peak
# memory figure is that format's own.  Usage: bench_layer_files.sh [build folder]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/main}"
BENCH="$BUILD/libdlp/tests/libdlp_bench"
export HOME="$BUILD/test-home"
mkdir -p "$HOME"
for f in cbddlp cbddlp_v2_aa8 ctb phz wow b9j png; do
  "$BENCH" --benchmark_filter="writeJob/$f/" 2>/dev/null | grep "writeJob/"
done
