#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root), builds everything and runs every
# test.  A second run with nothing to do takes seconds plus the test time.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
JOBS="${BRIVO_JOBS:-$(nproc)}"

"$ROOT/scripts/setup.sh"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" -j "$JOBS"
# The tests never see the real home folder.
export HOME="$BUILD/test-home"
mkdir -p "$HOME"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@"
