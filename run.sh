#!/usr/bin/env bash
# The main job: runs a model script in service mode to its output file.
# Until the program exists it builds everything and says so.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
# shellcheck source=scripts/buildenv.sh
source "$ROOT/scripts/buildenv.sh"

"$ROOT/scripts/setup.sh"
brivo_configure "$ROOT" "$BUILD"
cmake --build "$BUILD" -j "$(nproc)"

if [ -x "$BUILD/brivo/Brivo" ]; then
  exec "$BUILD/brivo/Brivo" "$@"
fi
echo "[run] built the libraries; the Brivo program does not exist yet, so there is no model script to run."
