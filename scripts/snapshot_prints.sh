#!/usr/bin/env bash
# Keeps what the built program prints, for a before/after comparison of a
# change: every example script and the benchmark models (libfdm_bench_models
# with scripts/bench_slicers.sh's settings) are run in service mode, each
# with a fresh home folder, and every file they write lands in the snapshot
# folder.  Then scripts/compare_prints.sh tells what changed.
#
#   scripts/snapshot_prints.sh [-b build folder] <snapshot folder>
#
# Builds nothing: build Brivo and libfdm_bench_models first.  A run that
# fails is kept as <name>.FAILED with its standard error.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/bench_models.sh
source "$ROOT/scripts/bench_models.sh"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
while getopts "b:" opt; do
  case "$opt" in
  b) BUILD="$OPTARG" ;;
  *) sed -n '7,8p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ]; then sed -n '7,8p' "$0" >&2; exit 2; fi
OUT="$1"
BUILD="$(cd "$BUILD" && pwd)"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" -b "$BUILD" "$OUT"
fi
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
WORK="$(mktemp -d /tmp/brivo-snapshot-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

# run_in <folder> <script>: runs the script in service mode from its folder,
# with a home folder of its own; its outputs are the files that appear.
run_in() {
  local dir="$1" script="$2" name
  name="$(basename "$script" .lua)"
  rm -rf "${WORK:?}/home"
  mkdir -p "$WORK/home"
  if ! (cd "$dir" && HOME="$WORK/home" "$BUILD/brivo/Brivo" -s "$script" >"$WORK/$name.out" 2>"$WORK/$name.err"); then
    cp "$WORK/$name.err" "$OUT/$name.FAILED"
  fi
}

# The examples, in a copy of their committed files so that the tree stays
# clean and nothing an earlier run left beside them counts.
git -C "$ROOT" ls-files examples | while read -r f; do
  mkdir -p "$WORK/$(dirname "$f")"
  cp "$ROOT/$f" "$WORK/$f"
done
before="$(cd "$WORK/examples" && find . | sort)"
for s in "$WORK"/examples/*.lua; do
  run_in "$WORK/examples" "$s"
done
after="$(cd "$WORK/examples" && find . | sort)"
comm -13 <(echo "$before") <(echo "$after") | while read -r f; do
  if [ -f "$WORK/examples/$f" ]; then
    mkdir -p "$OUT/examples/$(dirname "$f")"
    cp "$WORK/examples/$f" "$OUT/examples/$f"
  fi
done

# The benchmark models, with the settings of the speed comparison.
mkdir -p "$WORK/bench" "$OUT/bench"
"$BUILD/libfdm/tests/libfdm_bench_models" "$WORK/bench" >/dev/null
bench_script() {
  cat >"$WORK/bench/$1.lua" <<EOF
emit($2, 0)
set_service('FilamentSlicer')
set_setting_value('z_layer_height_mm', 0.2)
set_setting_value('use_different_thickness_first_layer', false)
set_setting_value('z_layer_height_first_layer_mm', 0.2)
set_setting_value('infill_percentage_0', 20)
set_setting_value('num_shells_0', 1)
set_setting_value('cover_thickness_mm_0', 0.8)
set_setting_value('add_brim', false)
run_service('$1.gcode')
EOF
}
for m in cube20 sphere40 plate organic; do
  bench_script "$m" "load('$WORK/bench/$m.stl')"
done
bench_script plate_csg "$BENCH_PLATE_CSG"
for m in cube20 sphere40 plate organic plate_csg; do
  run_in "$WORK/bench" "$WORK/bench/$m.lua"
  if [ -f "$WORK/bench/$m.gcode" ]; then cp "$WORK/bench/$m.gcode" "$OUT/bench/"; fi
done
echo "[snapshot] $(find "$OUT" -type f | wc -l) files in $OUT"
