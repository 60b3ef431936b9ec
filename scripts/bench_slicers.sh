#!/usr/bin/env bash
# Side-by-side speed of Brivo and the slicers users pick instead: Debian's
# PrusaSlicer and CuraEngine slice the same STL files, written by the
# project's own STL writer (libfdm_bench_models):
#   cube20     a 20 mm cube,
#   sphere40   a sphere of diameter 40 mm,
#   plate      a 100 x 100 x 10 mm plate with a 12 x 12 grid of r = 2.5 mm holes,
#   organic    a lumpy blob about 100 mm across, 99,904 triangles,
#   plate_csg  the same plate as a Brivo script (CSG, no STL; Brivo only,
#              compared with the peers on the STL plate).
# All three print alike: 0.2 mm layers and first layer, 0.4 mm nozzle,
# 2.85 mm filament, two walls (Brivo's num_shells_0 = 1: the perimeter plus
# one shell), 20 % infill (CuraEngine's infill_line_distance set from the
# density and the line width), four top and four bottom layers, no brim or
# skirt, on an Ultimaker 2 sized machine writing Marlin G-code that heats
# the bed to 60 C and the nozzle to 210 C (Brivo's PLA).  The output says so.
#
# With the defaults (CuraEngine as the peer, three runs, two-core runs too)
# it takes several minutes on an idle 8-core machine, far more under load;
# -m, -r, -p and -c make it shorter.
#
# Every figure is the median of the runs (3 by default), interleaved: run 1
# of every slicer and model, then run 2, ...  Per slicer and model: wall
# time, CPU time (user + system) and peak memory of a run on all cores, wall
# and CPU time of a run on two cores (taskset -c 0,1), and from the G-code:
# moves (G0/G1 with X or Y), travel distance (moves that do not extrude),
# retractions (a filament retraction, however many lines it takes) and what
# is printed (walls, bottom and top layers, infill density, read from the
# moves by scripts/gcode_profile.py).  Then the ratios Brivo / CuraEngine,
# refused for a model whose two prints differ, and Brivo's start-up alone.
#
#   scripts/bench_slicers.sh [-m models] [-r runs] [-p peers] [-c] [-n] [work folder]
#     -m  comma-separated models (default cube20,sphere40,plate,plate_csg,organic)
#     -r  runs per figure (default 3)
#     -p  comma-separated peers among prusa,cura (default cura: the goals
#         are ratios to CuraEngine, and PrusaSlicer takes minutes on the
#         plate; -p prusa,cura runs all three)
#     -c  skip the two-core runs (the CPU time on two cores is then "-")
#     -n  do not build: use the programs already in the build folder
#
# Missing slicers are installed with apt-get (as root, or through sudo);
# Cura's printer definitions come from the `cura` package, downloaded and
# unpacked with dpkg -x into the work folder, never installed.  Not part of
# ./test.sh: timings depend on the machine and its load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
MODELS="cube20,sphere40,plate,plate_csg,organic"
RUNS=3
PEERS="cura"
PINNED=1
BUILD_FIRST=1
ARGS=("$@")
while getopts "m:r:p:cn" opt; do
  case "$opt" in
  m) MODELS="$OPTARG" ;;
  r) RUNS="$OPTARG" ;;
  p) PEERS="$OPTARG" ;;
  c) PINNED=0 ;;
  n) BUILD_FIRST=0 ;;
  *) sed -n '30,37p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
WORK="${1:-$(mktemp -d /tmp/brivo-bench-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
# Brivo needs an OpenGL context: without a display the whole comparison
# runs again inside one virtual display.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${ARGS[@]}"
fi
IFS=, read -r -a models <<<"$MODELS"
IFS=, read -r -a peers <<<"$PEERS"
has_peer() { [[ ",$PEERS," == *",$1,"* ]]; }

# shellcheck source=scripts/bench_common.sh
source "$ROOT/scripts/bench_common.sh"

# ---- The peers ---------------------------------------------------------------
missing=()
if has_peer prusa && ! command -v prusa-slicer >/dev/null; then missing+=(prusa-slicer); fi
if has_peer cura && ! command -v CuraEngine >/dev/null; then missing+=(cura-engine); fi
if ! command -v python3 >/dev/null; then missing+=(python3); fi
bench_install ${missing[@]+"${missing[@]}"}
CURA_DIR="$WORK/cura"
if has_peer cura && [ ! -d "$CURA_DIR/usr/share/cura/resources/definitions" ]; then
  echo "[bench] unpacking Cura's printer definitions (package cura, not installed)" >&2
  mkdir -p "$CURA_DIR/deb"
  (cd "$CURA_DIR/deb" && apt-get download cura >&2)
  dpkg -x "$CURA_DIR"/deb/cura_*.deb "$CURA_DIR"
fi
CURA_RES="$CURA_DIR/usr/share/cura/resources"

# ---- Brivo and the models ----------------------------------------------------------
# shellcheck source=scripts/buildenv.sh
source "$ROOT/scripts/buildenv.sh"
# shellcheck source=scripts/bench_models.sh
source "$ROOT/scripts/bench_models.sh"
if [ "$BUILD_FIRST" = 1 ]; then
  "$ROOT/scripts/setup.sh" >&2
  brivo_configure "$ROOT" "$BUILD" >&2
  cmake --build "$BUILD" -j "${BRIVO_JOBS:-3}" --target Brivo libfdm_bench_models >&2
fi
"$BUILD/libfdm/tests/libfdm_bench_models" "$WORK"
bench_timer
BRIVO_HOME="$WORK/home"
mkdir -p "$BRIVO_HOME"

# The matched settings.  Brivo counts its walls as the perimeter plus
# num_shells_0 shells; CuraEngine's line infill puts one line every
# infill_line_distance mm, so the density is the line width over it.
LAYER=0.2 NOZZLE=0.4 FILAMENT=2.85 WALLS=2 INFILL=20 COVER_LAYERS=4 NOZZLE_C=210 BED_C=60
CURA_LINE_DISTANCE="$(awk -v w="$NOZZLE" -v d="$INFILL" 'BEGIN { printf "%.3f", w * 100 / d }')"
BRIVO_COVER_MM="$(awk -v l="$LAYER" -v n="$COVER_LAYERS" 'BEGIN { printf "%.2f", l * n }')"

# brivo_script <name> <shape expression>: a script slicing one brush.
brivo_script() {
  cat >"$WORK/$1.lua" <<EOF
emit($2, 0)
set_service('FilamentSlicer')
set_setting_value('z_layer_height_mm', $LAYER)
set_setting_value('use_different_thickness_first_layer', false)
set_setting_value('z_layer_height_first_layer_mm', $LAYER)
set_setting_value('infill_percentage_0', $INFILL)
set_setting_value('num_shells_0', $((WALLS - 1)))
set_setting_value('cover_thickness_mm_0', $BRIVO_COVER_MM)
set_setting_value('add_brim', false)
run_service('$1.brivo.gcode')
EOF
}
for m in cube20 sphere40 plate organic; do
  brivo_script "$m" "load('$WORK/$m.stl')"
done
brivo_script plate_csg "$BENCH_PLATE_CSG"
echo "print('first line')" >"$WORK/startup.lua"
echo "emit(cube(1, 1, 1), 0)" >>"$WORK/startup.lua"

# ---- Runs --------------------------------------------------------------------------------
# Sets CMD to the command of slicer $1 on model $2 (output
# $WORK/$2.$1.gcode).
command_of() {
  local s="$1" m="$2"
  case "$s" in
  brivo) CMD=(env HOME="$BRIVO_HOME" "$BUILD/brivo/Brivo" -s "$WORK/$m.lua") ;;
  prusa)
    CMD=(prusa-slicer --export-gcode --gcode-flavor marlin --layer-height "$LAYER" --first-layer-height "$LAYER" \
      --nozzle-diameter "$NOZZLE" --filament-diameter "$FILAMENT" --perimeters "$WALLS" --fill-density "$INFILL%" \
      --fill-pattern rectilinear --top-solid-layers "$COVER_LAYERS" --bottom-solid-layers "$COVER_LAYERS" \
      --skirts 0 --brim-width 0 --temperature "$NOZZLE_C" --first-layer-temperature "$NOZZLE_C" \
      --bed-temperature "$BED_C" --first-layer-bed-temperature "$BED_C" \
      --bed-shape "0x0,223x0,223x223,0x223" --center "111.5,111.5" --output "$WORK/$m.prusa.gcode" "$WORK/$m.stl")
    ;;
  cura)
    # Per-extruder settings are given to the machine and to extruder 0:
    # the extruder's own definition would otherwise win.  CuraEngine takes
    # the stored default of a setting, not the formula of its definition:
    # initial_bottom_layers stays 6 unless it is set.
    local shared=(-s layer_height="$LAYER" -s layer_height_0="$LAYER" -s machine_nozzle_size="$NOZZLE"
      -s material_diameter="$FILAMENT" -s wall_line_count="$WALLS" -s infill_sparse_density="$INFILL"
      -s infill_pattern=lines -s infill_line_distance="$CURA_LINE_DISTANCE" -s top_layers="$COVER_LAYERS"
      -s bottom_layers="$COVER_LAYERS" -s initial_bottom_layers="$COVER_LAYERS" -s adhesion_type=none -s material_print_temperature="$NOZZLE_C"
      -s material_print_temperature_layer_0="$NOZZLE_C" -s material_initial_print_temperature="$NOZZLE_C"
      -s material_final_print_temperature="$NOZZLE_C" -s material_bed_temperature="$BED_C"
      -s material_bed_temperature_layer_0="$BED_C")
    CMD=(env CURA_ENGINE_SEARCH_PATH="$CURA_RES/definitions:$CURA_RES/extruders" CuraEngine slice \
      -j "$CURA_RES/definitions/ultimaker2.def.json" -s machine_gcode_flavor="RepRap (Marlin/Sprinter)" \
      -s machine_heated_bed=true "${shared[@]}" -e0 "${shared[@]}" -l "$WORK/$m.stl" -o "$WORK/$m.cura.gcode")
    ;;
  esac
}

slicers_of() {
  if [ "$1" = plate_csg ]; then echo brivo; else echo brivo "${peers[@]}"; fi
}

rm -f "$WORK/results"
for r in $(seq "$RUNS"); do
  echo "[bench] run $r of $RUNS" >&2
  for m in "${models[@]}"; do
    for s in $(slicers_of "$m"); do
      command_of "$s" "$m"
      bench_run "${s}_$m" 0 "${CMD[@]}"
      if [ "$PINNED" = 1 ]; then
        bench_run "${s}_$m" 1 "${CMD[@]}"
      fi
    done
  done
  # What every Brivo run pays before slicing: window, GL context, view,
  # services and settings.
  bench_run brivo_startup 0 env HOME="$BRIVO_HOME" "$BUILD/brivo/Brivo" -s "$WORK/startup.lua"
done

# ---- G-code figures ----------------------------------------------------------------------
# "moves travel_m retractions" of a G-code file: moves are G0/G1 lines with
# X or Y; a move travels when it does not extrude (absolute or relative E,
# G92 resets); a retraction is a run of lines that pull filament back (or
# a firmware G10).
gcode_figures() {
  awk '
    function val(tok) { return substr(tok, 2) + 0 }
    BEGIN { rel = 0; x = 0; y = 0; e = 0; moves = 0; travel = 0; retractions = 0; retracted = 0 }
    { sub(/;.*/, "") }
    $1 == "M83" { rel = 1 }
    $1 == "M82" { rel = 0 }
    $1 == "G92" { for (i = 2; i <= NF; ++i) if ($i ~ /^E/) e = val($i) }
    $1 == "G10" && NF == 1 { if (!retracted) ++retractions; retracted = 1 }
    $1 == "G11" { retracted = 0 }
    $1 == "G0" || $1 == "G1" {
      nx = x; ny = y; hasXY = 0; hasE = 0
      for (i = 2; i <= NF; ++i) {
        c = substr($i, 1, 1)
        if (c == "X") { nx = val($i); hasXY = 1 }
        else if (c == "Y") { ny = val($i); hasXY = 1 }
        else if (c == "E") { ev = val($i); hasE = 1 }
      }
      de = 0
      if (hasE) { de = rel ? ev : ev - e; if (!rel) e = ev }
      if (hasXY) {
        ++moves
        if (de <= 0) travel += sqrt((nx - x) ^ 2 + (ny - y) ^ 2)
        x = nx; y = ny
      }
      if (hasE && de < 0) { if (!retracted) ++retractions; retracted = 1 }
      else if (hasE && de > 0) retracted = 0
    }
    END { printf "%d %.1f %d\n", moves, travel / 1000, retractions }' "$1"
}
# What each G-code prints, read from its moves (scripts/gcode_profile.py):
# "walls bottom top infill%", "-" where a figure cannot be read.
print_figures() {
  python3 "$ROOT/scripts/gcode_profile.py" --nozzle "$NOZZLE" "$1" |
    sed -n 's/.* walls=\([^ ]*\) bottom=\([^ ]*\) top=\([^ ]*\) infill=\([^ ]*\) .*/\1 \2 \3 \4/p'
}
: >"$WORK/figures"
for m in "${models[@]}"; do
  for s in $(slicers_of "$m"); do
    f="$WORK/$m.$s.gcode"
    if [ -s "$f" ]; then echo "${s}_$m $(gcode_figures "$f") $(print_figures "$f")" >>"$WORK/figures"; fi
  done
done

# ---- Table ----------------------------------------------------------------------------------
cat <<EOF
Matched settings: ${LAYER} mm layers and first layer, ${NOZZLE} mm nozzle, ${FILAMENT} mm filament, $WALLS walls
(Brivo num_shells_0 = $((WALLS - 1)): the perimeter plus $((WALLS - 1)) shell; PrusaSlicer --perimeters $WALLS; CuraEngine
wall_line_count $WALLS), $INFILL % infill (CuraEngine infill_pattern lines, infill_line_distance = $NOZZLE x 100 / $INFILL =
$CURA_LINE_DISTANCE mm; PrusaSlicer rectilinear; Brivo its default), $COVER_LAYERS top and $COVER_LAYERS bottom layers (Brivo
cover_thickness_mm_0 $BRIVO_COVER_MM), no brim or skirt, an Ultimaker 2 sized machine writing Marlin G-code that
heats the bed to $BED_C C and the nozzle to $NOZZLE_C C (CuraEngine's ultimaker2 definition with
machine_gcode_flavor Marlin and a heated bed; Brivo's Ultimaker2 printer with its PLA).
EOF
awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v cores="${BRIVO_BENCH_CORES:-0,1}" -v runs="$RUNS" -v nproc="$(nproc)" -v models="${models[*]}" \
  -v peers="${peers[*]}" '
  function median(key,    n, i, j, t, v) {
    n = split(samples[key], v, " ")
    if (n == 0 || samples[key] == "") return -1
    for (i = 2; i <= n; ++i) { t = v[i] + 0; for (j = i - 1; j >= 1 && v[j] + 0 > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function add(key, value) { samples[key] = samples[key] (samples[key] == "" ? "" : " ") value }
  function cell(v, fmt) { return v < 0 ? sprintf("%9s", "-") : sprintf(fmt, v) }
  function ratio(a, b) { return (a < 0 || b <= 0) ? sprintf("%7s", "-") : sprintf("%7.2f", a / b) }
  function fig(key, k) { return (key in prints) ? prints[key, k] : "-" }
  # Why two runs do not print alike ("" when they do): the same walls, bottom
  # and top layers, and infill densities within 15 % of each other.
  function unlike(a, b,    why, fa, fb) {
    if (!(a in prints) || !(b in prints)) return "no G-code to compare"
    why = ""
    if (fig(a, 1) != fig(b, 1)) why = why sprintf(" walls %s/%s", fig(a, 1), fig(b, 1))
    if (fig(a, 2) != fig(b, 2)) why = why sprintf(" bottom %s/%s", fig(a, 2), fig(b, 2))
    if (fig(a, 3) != fig(b, 3)) why = why sprintf(" top %s/%s", fig(a, 3), fig(b, 3))
    fa = fig(a, 4) + 0; fb = fig(b, 4) + 0
    if (fig(a, 4) == "-" || fig(b, 4) == "-" || fa > 1.15 * fb || fb > 1.15 * fa)
      why = why sprintf(" infill %s/%s %%", fig(a, 4), fig(b, 4))
    return why
  }
  FILENAME ~ /figures$/ {
    moves[$1] = $2; travel[$1] = $3; retr[$1] = $4
    if (NF >= 8) { prints[$1] = 1; for (k = 1; k <= 4; ++k) prints[$1, k] = $(4 + k) }
    next
  }
  {
    if ($7 != 0) { failed[$1] = 1; next }
    if ($2 == 1) { add("wall2 " $1, $3); add("cpu2 " $1, $5 + $6); next }
    add("wall " $1, $3); add("cpu " $1, $5 + $6); add("mem " $1, $4 / 1024)
  }
  END {
    printf "Medians of %d interleaved runs, %d cores, load average %s (other work on the machine makes the times noisy).\n", runs, nproc, load
    printf "wall 2c, cpu 2c: wall and user + system time of a run on cores %s (taskset -c %s); cpu: on all cores; ! = a run failed.\n", cores, cores
    printf "walls, bottom, top, infill: what the G-code prints, read from its moves (scripts/gcode_profile.py).\n\n"
    printf "%-10s %-12s %8s %8s %8s %8s %8s %5s %6s %4s %6s %9s %8s %8s\n", "model", "slicer", "wall s", "wall 2c", "cpu s",
      "cpu 2c s", "peak MB", "walls", "bottom", "top", "infill", "moves", "travel m", "retracts"
    n = split(models, ms, " "); np = split(peers, ps, " ")
    name["brivo"] = "Brivo"; name["prusa"] = "PrusaSlicer"; name["cura"] = "CuraEngine"
    for (i = 1; i <= n; ++i) {
      m = ms[i]
      list = "brivo"; if (m != "plate_csg") for (p = 1; p <= np; ++p) list = list " " ps[p]
      k = split(list, ss, " ")
      for (q = 1; q <= k; ++q) {
        key = ss[q] "_" m
        printf "%-10s %-12s %8s %8s %8s %8s %8s %5s %6s %4s %6s %s %s %s%s\n", (q == 1 ? m : ""), name[ss[q]],
          cell(median("wall " key), "%8.3f"), cell(median("wall2 " key), "%8.3f"), cell(median("cpu " key), "%8.3f"),
          cell(median("cpu2 " key), "%8.3f"), cell(median("mem " key), "%8.0f"), fig(key, 1), fig(key, 2), fig(key, 3),
          fig(key, 4), (key in moves) ? sprintf("%9d", moves[key]) : sprintf("%9s", "-"),
          (key in travel) ? sprintf("%8.1f", travel[key]) : sprintf("%8s", "-"),
          (key in retr) ? sprintf("%8d", retr[key]) : sprintf("%8s", "-"), (key in failed) ? " !" : ""
      }
    }
    printf "\nBrivo / CuraEngine (the CSG plate against CuraEngine on the STL plate), only where both print alike;\n"
    printf "goals: wall, wall 2c, cpu 2c, moves, travel <= 1, peak memory <= 2\n"
    printf "%-10s %7s %7s %7s %7s %7s %7s\n", "model", "wall", "wall 2c", "cpu 2c", "memory", "moves", "travel"
    for (i = 1; i <= n; ++i) {
      m = ms[i]; b = "brivo_" m; c = "cura_" (m == "plate_csg" ? "plate" : m)
      why = unlike(b, c)
      if (why != "") { printf "%-10s no ratio: the prints differ (Brivo/CuraEngine):%s\n", m, why; continue }
      printf "%-10s %s %s %s %s %s %s\n", m, ratio(median("wall " b), median("wall " c)),
        ratio(median("wall2 " b), median("wall2 " c)), ratio(median("cpu2 " b), median("cpu2 " c)),
        ratio(median("mem " b), median("mem " c)), ratio((b in moves) ? moves[b] : -1, (c in moves) ? moves[c] : -1),
        ratio((b in travel) ? travel[b] : -1, (c in travel) ? travel[c] : -1)
    }
    printf "\n%-10s %s s wall, %s MB peak (a 1 mm cube, no service run; scripts/bench_startup.sh times the first line)\n", "start-up",
      cell(median("wall brivo_startup"), "%.3f"), cell(median("mem brivo_startup"), "%.0f")
  }' "$WORK/figures" "$WORK/results"
echo "[bench] outputs and logs in $WORK" >&2
