#!/usr/bin/env bash
# Side-by-side speed of Brivo and the slicers users pick instead: Debian's
# PrusaSlicer and CuraEngine slice the same STL files (a 20 mm cube, a 40 mm
# sphere, an 80 x 80 x 8 mm plate with a 10 x 10 grid of r = 2.5 mm holes,
# written by the project's own STL writer) alike: 0.2 mm layers, 20 %
# infill, two perimeters, 1 mm covers (5 solid layers), no brim or skirt,
# for an Ultimaker 2 sized machine; Brivo also slices the plate from a
# script (CSG, no STL).  Prints one table: wall time, CPU time and peak
# memory per slicer and model, and Brivo's time over the faster peer's.
#
#   scripts/bench_slicers.sh [work folder]
#
# Missing slicers are installed with apt-get (as root, or through sudo);
# Cura's printer definitions come from the `cura` package, downloaded and
# unpacked with dpkg -x, never installed.  Not part of ./test.sh: timings
# depend on the machine and its load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
WORK="${1:-$(mktemp -d /tmp/brivo-bench-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
# Brivo needs an OpenGL context: without a display the whole comparison
# runs again inside one virtual display.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$WORK"
fi
# shellcheck source=scripts/buildenv.sh
source "$ROOT/scripts/buildenv.sh"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---- The peers ---------------------------------------------------------------
missing=()
command -v prusa-slicer >/dev/null || missing+=(prusa-slicer)
command -v CuraEngine >/dev/null || missing+=(cura-engine)
if [ ${#missing[@]} -gt 0 ]; then
  echo "[bench] installing ${missing[*]}" >&2
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi
CURA_DIR="$WORK/cura"
if [ ! -d "$CURA_DIR/usr/share/cura/resources/definitions" ]; then
  echo "[bench] unpacking Cura's printer definitions (package cura, not installed)" >&2
  mkdir -p "$CURA_DIR/deb"
  (cd "$CURA_DIR/deb" && apt-get download cura >&2)
  dpkg -x "$CURA_DIR"/deb/cura_*.deb "$CURA_DIR"
fi
CURA_RES="$CURA_DIR/usr/share/cura/resources"

# ---- Brivo and the models ----------------------------------------------------------
"$ROOT/scripts/setup.sh" >&2
brivo_configure "$ROOT" "$BUILD" >&2
cmake --build "$BUILD" -j "${BRIVO_JOBS:-3}" --target Brivo libfdm_bench_models >&2
"$BUILD/libfdm/tests/libfdm_bench_models" "$WORK"
BRIVO_HOME="$WORK/home"
mkdir -p "$BRIVO_HOME"

# brivo_script <name> <shape expression>: a script slicing one brush.
brivo_script() {
  cat > "$WORK/$1.lua" <<EOF
emit($2, 0)
set_service('FilamentSlicer')
set_setting_value('z_layer_height_mm', 0.2)
set_setting_value('infill_percentage_0', 20)
set_setting_value('num_shells_0', 2)
set_setting_value('cover_thickness_mm_0', 1.0)
set_setting_value('add_brim', false)
run_service('$1.brivo.gcode')
EOF
}
for m in cube20 sphere40 plate; do
  brivo_script "$m" "load('$WORK/$m.stl')"
done
brivo_script plate_csg "difference{cube(80, 80, 8), union((function()
  local holes = {}
  for i = 0, 9 do
    for j = 0, 9 do
      holes[#holes + 1] = translate(-36 + 8 * i, -36 + 8 * j, -1) * cylinder(2.5, 10)
    end
  end
  return holes
end)())}"

# ---- Runs --------------------------------------------------------------------------------
# run <label> <command...>: wall seconds, peak resident kilobytes and CPU
# seconds (user, system) of the command, appended to $WORK/results as
# "label seconds kilobytes user system status".
run() {
  local label="$1"
  shift
  local t="$WORK/$label.time" status=0
  /usr/bin/time -f "%e %M %U %S" -o "$t" "$@" >"$WORK/$label.out" 2>"$WORK/$label.err" || status=$?
  echo "$label $(tail -n 1 "$t") $status" >>"$WORK/results"
}

bench_all() {
  rm -f "$WORK/results"
  for m in cube20 sphere40 plate; do
    run "brivo_$m" env HOME="$BRIVO_HOME" "$BUILD/brivo/Brivo" -s "$WORK/$m.lua"
    run "prusa_$m" prusa-slicer --export-gcode --layer-height 0.2 --first-layer-height 0.2 --fill-density 20% \
      --perimeters 2 --top-solid-layers 5 --bottom-solid-layers 5 --skirts 0 --brim-width 0 --nozzle-diameter 0.4 --filament-diameter 2.85 --bed-shape 0x0,223x0,223x223,0x223 \
      --center 111.5,111.5 --output "$WORK/$m.prusa.gcode" "$WORK/$m.stl"
    run "cura_$m" env CURA_ENGINE_SEARCH_PATH="$CURA_RES/definitions:$CURA_RES/extruders" \
      CuraEngine slice -j "$CURA_RES/definitions/ultimaker2.def.json" -s layer_height=0.2 \
      -s layer_height_0=0.2 -s infill_sparse_density=20 -s wall_line_count=2 -s top_layers=5 -s bottom_layers=5 \
      -s adhesion_type=none -s machine_nozzle_size=0.4 \
      -e0 -s material_diameter=2.85 -l "$WORK/$m.stl" -o "$WORK/$m.cura.gcode"
  done
  run brivo_plate_csg env HOME="$BRIVO_HOME" "$BUILD/brivo/Brivo" -s "$WORK/plate_csg.lua"
  # What every Brivo run pays before slicing: window, GL context, view,
  # services and settings.
  echo "emit(cube(1, 1, 1), 0)" >"$WORK/startup.lua"
  run brivo_startup env HOME="$BRIVO_HOME" "$BUILD/brivo/Brivo" -s "$WORK/startup.lua"
}

bench_all

# ---- Table ----------------------------------------------------------------------------------
awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  { t[$1] = $2; m[$1] = $3; c[$1] = $4 + $5; s[$1] = $6 }
  function cell(k) {
    return (k in t) ? sprintf("%6.2f s %5.1f cpu %4.0f MB%s", t[k], c[k], m[k] / 1024, s[k] == 0 ? " " : "!") \
                    : sprintf("%27s", "-")
  }
  END {
    printf "0.2 mm layers, 20 %% infill, 2 perimeters, 5 solid layers, no brim (load average %s; ! = failed)\n", load
    printf "wall time, CPU time (user + system) and peak memory; the ratio is of wall times\n"
    printf "%-10s %-27s %-27s %-27s %s\n", "model", "Brivo", "PrusaSlicer", "CuraEngine", "Brivo / faster peer"
    n = split("cube20 sphere40 plate", models, " ")
    for (i = 1; i <= n; ++i) {
      k = models[i]
      best = ""
      if (("prusa_" k) in t && s["prusa_" k] == 0) best = t["prusa_" k]
      if (("cura_" k) in t && s["cura_" k] == 0 && (best == "" || t["cura_" k] < best)) best = t["cura_" k]
      ratio = (best != "" && best > 0) ? sprintf("%.2f", t["brivo_" k] / best) : "-"
      printf "%-10s %s %s %s %s\n", k, cell("brivo_" k), cell("prusa_" k), cell("cura_" k), ratio
    }
    best = ""
    if (s["prusa_plate"] == 0) best = t["prusa_plate"]
    if (s["cura_plate"] == 0 && (best == "" || t["cura_plate"] < best)) best = t["cura_plate"]
    printf "%-10s %s %-27s %27s %s\n", "plate CSG", cell("brivo_plate_csg"), "(script, no STL)", "", (best > 0) ? sprintf("%.2f", t["brivo_plate_csg"] / best) : "-"
    printf "%-10s %s %-27s\n", "start-up", cell("brivo_startup"), "(a 1 mm cube, no service run)"
  }' "$WORK/results"
echo "[bench] outputs and logs in $WORK" >&2
