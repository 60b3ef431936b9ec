#!/bin/sh
# Stops the virtual X server of start.sh: stop.sh <folder>.
dir="$1"
if [ -f "$dir/pid" ]; then
  kill "$(cat "$dir/pid")" 2>/dev/null || true
fi
rm -f "$dir/pid" "$dir/display" "$dir/display.tmp"
