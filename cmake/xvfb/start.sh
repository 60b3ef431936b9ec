#!/bin/sh
# Starts the one virtual X server that every GL test of a test run shares:
# start.sh <folder>.  The server picks a free display itself (-displayfd), so
# build folders on one machine never race for a display number; the number
# goes to <folder>/display, the process id to <folder>/pid.  A server left
# running by an interrupted run is reused.
set -eu
dir="$1"
mkdir -p "$dir"
if [ -f "$dir/pid" ] && [ -f "$dir/display" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
  exit 0
fi
rm -f "$dir/display" "$dir/display.tmp" "$dir/pid"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display.tmp" >"$dir/log" 2>&1 &
echo $! >"$dir/pid"
i=0
while [ ! -s "$dir/display.tmp" ]; do
  i=$((i + 1))
  if [ $i -gt 300 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    echo "[xvfb] the virtual X server did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.1
done
mv "$dir/display.tmp" "$dir/display"
echo "[xvfb] display :$(cat "$dir/display")"
