#!/usr/bin/env bash
# Tells what changed between two snapshots of scripts/snapshot_prints.sh:
# G-code is compared line for line without its comments (text after ';' and
# lines left empty by that), every other file byte for byte.  One line a
# file that differs or exists on one side only; the exit status is 1 when
# anything differs.
#
#   scripts/compare_prints.sh <before folder> <after folder>
#
# The resin supports are synthesised in an order drawn from the system's
# random device: examples/resin_supports.wow often differs between two runs
# (in its support pixels), a change or not.
set -euo pipefail
if [ $# -ne 2 ]; then sed -n '8p' "$0" >&2; exit 2; fi
A="$1" B="$2"
strip() { sed -e 's/;.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$1"; }
status=0 same=0
while read -r f; do
  if [ ! -e "$A/$f" ]; then echo "only after:  $f"; status=1; continue; fi
  if [ ! -e "$B/$f" ]; then echo "only before: $f"; status=1; continue; fi
  case "$f" in
  *.gcode)
    n="$(diff <(strip "$A/$f") <(strip "$B/$f") | grep -c '^[<>]' || true)"
    if [ "$n" != 0 ]; then echo "differs:     $f ($n lines without comments)"; status=1; else same=$((same + 1)); fi
    ;;
  *)
    if ! cmp -s "$A/$f" "$B/$f"; then echo "differs:     $f (bytes)"; status=1; else same=$((same + 1)); fi
    ;;
  esac
done < <( (cd "$A" && find . -type f; cd "$B" && find . -type f) | sed 's|^\./||' | sort -u)
echo "[compare] $same files alike"
exit $status
