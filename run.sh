#!/usr/bin/env bash
# Runs a model script in service mode (no window): ./run.sh [script.lua] [more
# Brivo options].  Without a script it runs the bundled example
# examples/filament_print.lua, which slices a part with the default printer
# and writes examples/filament_print.gcode.  Builds what is missing first.
# The script's service calls (set_service, run_service) write the output
# files, named relative to the script's folder and kept inside it (unless
# the io/os libraries are allowed, --io_os); the exit status is non-zero
# when the script or a service failed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
# shellcheck source=scripts/buildenv.sh
source "$ROOT/scripts/buildenv.sh"

"$ROOT/scripts/setup.sh" >&2
brivo_configure "$ROOT" "$BUILD" >&2
cmake --build "$BUILD" -j "${BRIVO_JOBS:-$(nproc)}" --target Brivo >&2

script="$ROOT/examples/filament_print.lua"
if [ $# -gt 0 ]; then
  script="$1"
  shift
fi
# A job that evaluates the scene on the GPU opens a hidden window: without a
# display, borrow a virtual one (a filament print of meshes needs none).
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD/brivo/Brivo" -s "$script" "$@"
fi
exec "$BUILD/brivo/Brivo" -s "$script" "$@"
