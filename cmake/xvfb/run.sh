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
exec "$@"
