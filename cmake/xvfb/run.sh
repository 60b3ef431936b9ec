#!/bin/sh
# Runs a GL test on the shared virtual X server: run.sh <folder> <program> [args].
dir="$1"
shift
if [ ! -s "$dir/display" ]; then
  echo "[xvfb] no virtual X server: run the test through ctest (fixture xvfb)" >&2
  exit 1
fi
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
# Mesa keeps its shader cache under the password entry's home folder, not
# under HOME, unless told where: beside the virtual X server, in the build.
MESA_SHADER_CACHE_DIR="$dir/mesa_shader_cache"
export MESA_SHADER_CACHE_DIR
exec "$@"
