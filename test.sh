#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root), checks that the sources are
# formatted, builds everything and runs every test.  A second run with nothing to do takes seconds plus the test time.
# At its end it prints the wall time of set-up, build and tests, and the CPU
# time the build took.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
JOBS="${BRIVO_JOBS:-$(nproc)}"
# shellcheck source=scripts/buildenv.sh
source "$ROOT/scripts/buildenv.sh"

t0=$(date +%s.%N)
"$ROOT/scripts/setup.sh"
# The sources as .clang-format has them (a dry run: nothing is changed).
"$ROOT/scripts/check_format.sh"
t1=$(date +%s.%N)
brivo_configure "$ROOT" "$BUILD"
brivo_cpu_of cmake --build "$BUILD" -j "$JOBS"
t2=$(date +%s.%N)
# The tests never see the real home folder.
export HOME="$BUILD/test-home"
mkdir -p "$HOME"
status=0
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@" || status=$?
t3=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v u="$BRIVO_CPU" 'BEGIN {
  printf "[test] wall time: set-up %.0f s, build %.0f s, tests %.0f s; build CPU time %.0f s\n",
    b - a, c - b, d - c, u }'
exit $status
