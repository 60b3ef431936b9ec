#!/usr/bin/env bash
# Side-by-side speed and memory of Brivo's resin service ("DLPSlicer") and
# the resin slicer users pick instead, Debian's PrusaSlicer
# (--export-sla --printer-technology SLA), on the same plates:
#   posts15, posts60  28 posts of radius 6 mm (Brivo: cylinder(6, h)), 4 by 7,
#                     16.5 mm apart, 15 and 60 mm tall (300 and 1,200 layers),
#   slab              a 64 x 112 x 10 mm slab with 8 by 14 holes of radius
#                     2.5 mm (Brivo: a CSG difference),
#   organic           the filament benchmark's blob (libfdm_bench_models)
#                     scaled by 0.7: about 63 mm wide and 70 mm tall, 1,400
#                     layers, the same STL on both sides,
#   posts120          the posts 120 mm tall (2,400 layers): taller than
#                     twice the walls, so that covers reach from both ends,
#   lattice           a 48.8 mm cube with 2,700 square channels, 30 by 30
#                     along each axis, 0.8 mm struts and holes (Brivo: the
#                     cube less the channels, a CSG difference), 976 layers,
#   hollow4, hollow05 the organic blob hollow, with walls and covers of 4 mm
#                     and of 0.5 mm: Brivo alone (the peer does not hollow
#                     alike), and the ratio of the two;
#                     and, not in the default list:
#   posts150          the posts 150 mm tall, the full height of the default
#                     printer: 3,000 layers,
#   pawns160          16 pawns 160 mm tall, 4 by 4, 16.5 mm apart: lathe
#                     profiles, no two layers alike, 3,200 layers,
#   vase              a vase 70 mm tall with 0.8 mm walls, 1,400 layers,
#   text              a 60 x 100 mm plate with 22 lines of raised text,
#   slab05            a 64 x 112 x 0.5 mm slab (Brivo: a cube), 10 layers,
#   gyroid            a gyroid sheet clipped to a 40 mm cube, 2.8 million
#                     triangles (scripts/gyroid_mesh.c), 800 layers,
#   honeycomb         a 60 x 104 x 25 mm honeycomb plate: 171 hexagonal
#                     cells 6 mm across the flats, walls 0.6 mm thick, a
#                     solid frame 0.6 mm thick (Brivo: the plate less the
#                     cells within the frame, a CSG difference), 500
#                     layers; goal against the peer: wall 2c <= 2,
#   honeycombcut      the honeycomb's cells and walls with no frame, cut by
#                     the plate's edges through the cells (a cell centred on
#                     the plate's lower left corner, rows centred on its
#                     lower edge, every other row's first cell on its left
#                     edge), so that the outline is lowest along the walls
#                     of many cells cut open (Brivo: the plate less every
#                     cell's prism); goal against the peer: wall 2c <= 2,
#   gyroidsheet       a gyroid sheet written as an implicit, ray-marched:
#                     40 x 40 x 20 mm, period 5 mm, where abs(g) - 0.35 < 0;
#                     Brivo alone and Discrete alone (the polygon slicer
#                     takes only meshes), 400 layers,
#   cylinder05, cylinder4, cylinder8
#                     a cylinder 40 mm across and 40 mm tall (Brivo:
#                     cylinder(20, 40)) hollow, with walls and covers of
#                     0.5, 4 and 8 mm, 800 layers,
#   vase05, vase4, vase8
#                     the vase (a shell of 0.8 mm, about 40 mm across) with
#                     walls and covers of 0.5, 4 and 8 mm, wider than the
#                     shell: the covers reach through the shell's slopes;
#                     pawns160, vase, text and gyroid the
#                     same STL on both sides.  The cylinders and the walled
#                     vases are Brivo's alone as the hollow blobs are, and
#                     for each of the three (hollow, cylinder, vase) the
#                     ratio of the 4 and 8 mm walls to the 0.5 mm ones is
#                     printed; goal: wall 2c <= 1.5.
#   Parts whose layers all differ, hollow with walls and covers of 0.5, 4
#   and 8 mm, Brivo's alone, with the same ratios printed (goal: wall 2c <=
#   1.5 for the sphere, the cone and the twisted prism):
#   sphere05, sphere4, sphere8    a sphere 40 mm across (Brivo: sphere(20)),
#   cone05, cone4, cone8          a cone 40 mm across and 40 mm tall,
#   twist05, twist4, twist8       a square prism 30 mm across twisted by 120
#                                 degrees over its 50 mm height,
#   torus05, torus4, torus8       a torus 56 mm across, its tube 16 mm thick,
#   holebox05, holebox4, holebox8 a 40 mm cube with holes 16 mm across
#                                 through it along x, y and z;
# Both print on the default printer's display, 68.04 x 120.96 mm at 1440 x
# 2560 pixels, 0.05 mm layers (the peer's first layer too), solid (Brivo's
# walls and covers of 50 mm, thicker than half of any plate, the peer
# without hollowing),
# without supports, pad or anti-aliasing on Brivo's side.  The peer's
# STL models come from scripts/bench_resin_models.py.
#
# Brivo runs with each slicing algorithm ("Discrete", the GPU dexel slicer,
# and "Polygonal") and writes a PNG folder and a WOW file.  Per run: wall
# time, CPU time (user + system) and peak memory on all cores, wall and CPU
# time and peak memory on two cores (taskset -c 0,1, or the cores of BRIVO_BENCH_CORES); every figure is the median of the runs,
# interleaved.  A ratio to the peer is printed only when both light the same
# pixels: every layer that holds at least 1 % of the model's largest layer
# lights an area within 2 % of the peer's layer of the same index, or
# between the areas of the peer's layers below and above it (the slicers
# may cut a little higher or lower within a layer, which near a flat top is
# worth more than 2 %), Brivo's layers counting their lit pixels and the
# peer's its anti-aliased coverage; and the layer counts differ by at most
# one.  The layers are
# read by scripts/resin_layers.c.
#
# With -B, Brivo runs from a second build folder too ("Brivo@B"), each of
# its runs right after the same run of the first build, in every round: the
# table shows both, then the second build's figures over the first's, and
# whether the two wrote the same bytes (each WOW file, each file of a PNG
# folder).  The second build is not built.
#
# With -F, each Brivo run is preceded by a first run, with an empty shader
# cache (a new user's, or the first after a driver update, where every GPU
# program is compiled): rows "1st", and their ratio to the warm runs, which
# then find a shader cache of their own build warmed by an untimed run of
# each first (scripts/bench_common.sh, bench_shader_cache).
#
#   scripts/bench_resin.sh [-m models] [-a algorithms] [-f formats] [-r runs] [-c] [-B build] [-F] [-n] [work folder]
#     -m  comma-separated models (default posts15,posts60,posts120,slab,organic,lattice,hollow4,hollow05;
#         posts150, pawns160, vase, text, slab05, gyroid, honeycomb, honeycombcut, gyroidsheet, cylinder05,
#         cylinder4, cylinder8, sphere*, cone*, twist*, torus*, holebox* (05, 4 and 8),
#         vase05, vase4 and vase8 too)
#     -a  comma-separated algorithms among Discrete,Polygonal (default both)
#     -f  comma-separated formats among png,wow (default both)
#     -r  runs per figure (default 3)
#     -c  skip the two-core runs
#     -B  a second build folder whose Brivo runs beside the first's
#     -F  first runs too, each with an empty shader cache
#     -n  do not build: use the programs already in the build folder
#
# A missing prusa-slicer is installed with apt-get (as root, or through
# sudo).  Not part of ./test.sh: timings depend on the machine and its load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
MODELS="posts15,posts60,posts120,slab,organic,lattice,hollow4,hollow05"
ALGORITHMS="Discrete,Polygonal"
FORMATS="png,wow"
RUNS=3
PINNED=1
BUILD_FIRST=1
BUILD_B=""
FIRST=0
ARGS=("$@")
while getopts "m:a:f:r:cB:Fn" opt; do
  case "$opt" in
  m) MODELS="$OPTARG" ;;
  a) ALGORITHMS="$OPTARG" ;;
  f) FORMATS="$OPTARG" ;;
  r) RUNS="$OPTARG" ;;
  c) PINNED=0 ;;
  B) BUILD_B="$OPTARG" ;;
  F) FIRST=1 ;;
  n) BUILD_FIRST=0 ;;
  *) sed -n '/^#   scripts\/bench_resin.sh \[/,/^#     -n /p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
WORK="${1:-$(mktemp -d /tmp/brivo-resin-bench-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
if [ -n "$BUILD_B" ]; then
  if [ ! -x "$BUILD_B/brivo/Brivo" ]; then
    echo "[bench] -B $BUILD_B: no program brivo/Brivo in that build folder" >&2
    exit 2
  fi
  BUILD_B="$(cd "$BUILD_B" && pwd)"
fi
# Brivo needs an OpenGL context: without a display the whole comparison
# runs again inside one virtual display.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${ARGS[@]}"
fi
# ---- Hollow parts whose layers all differ ---------------------------------------
# Their families (each 05, 4 and 8: walls and covers of 0.5, 4 and 8 mm).
VARYING_FAMILIES="sphere|cone|twist|torus|holebox"
varying_plate() {
  [[ "$1" =~ ^($VARYING_FAMILIES)(05|4|8)$ ]]
}
varying_walls() {
  case "$1" in *05) echo 0.5 ;; *4) echo 4 ;; *8) echo 8 ;; esac
}
# The Brivo shape of a plate of these families.
varying_shape() {
  case "$1" in
  sphere*) echo "sphere(20)" ;;
  cone*) echo "cone(20, 0, 40)" ;;
  twist*)
    echo "sections_extrude((function()
  local sections = {}
  for k = 0, 250 do
    local z, a = 50 * k / 250, math.rad(120 * k / 250)
    local c, s, section = math.cos(a), math.sin(a), {}
    for _, p in ipairs({{-15, -15}, {15, -15}, {15, 15}, {-15, 15}}) do
      section[#section + 1] = v(p[1] * c - p[2] * s, p[1] * s + p[2] * c, z, 0)
    end
    sections[#sections + 1] = section
  end
  return sections
end)())"
    ;;
  torus*)
    echo "rotate_extrude((function()
  local profile = {}
  for k = 0, 95 do
    local a = 2 * math.pi * k / 96
    profile[#profile + 1] = v(20 + 8 * math.cos(a), 8 + 8 * math.sin(a), 0, 0)
  end
  return profile
end)(), 192)"
    ;;
  holebox*)
    echo "difference{cube(40, 40, 40), translate(0, 0, -1) * cylinder(8, 42),
  translate(0, 21, 20) * rotate(90, v(1, 0, 0, 0)) * cylinder(8, 42),
  translate(-21, 0, 20) * rotate(90, v(0, 1, 0, 0)) * cylinder(8, 42)}"
    ;;
  esac
}

IFS=, read -r -a models <<<"$MODELS"
IFS=, read -r -a algorithms <<<"$ALGORITHMS"
IFS=, read -r -a formats <<<"$FORMATS"
for a in "${algorithms[@]}"; do
  case "$a" in Discrete | Polygonal) ;; *) echo "[bench] unknown algorithm '$a' (Discrete, Polygonal)" >&2; exit 2 ;; esac
done
for f in "${formats[@]}"; do
  case "$f" in png | wow) ;; *) echo "[bench] unknown format '$f' (png, wow)" >&2; exit 2 ;; esac
done
for m in "${models[@]}"; do
  case "$m" in
  posts15 | posts60 | posts120 | posts150 | slab | organic | lattice | vase | text | slab05 | gyroid | pawns160) ;;
  hollow4 | hollow05 | honeycomb | cylinder05 | cylinder4 | cylinder8 | vase05 | vase4 | vase8) ;;
  honeycombcut | gyroidsheet) ;;
  *) if ! varying_plate "$m"; then echo "[bench] unknown model '$m'" >&2; exit 2; fi ;;
  esac
done

# shellcheck source=scripts/bench_common.sh
source "$ROOT/scripts/bench_common.sh"
missing=()
if ! command -v prusa-slicer >/dev/null; then missing+=(prusa-slicer); fi
if ! command -v python3 >/dev/null; then missing+=(python3); fi
bench_install ${missing[@]+"${missing[@]}"}

# ---- Brivo, the models and the tools -----------------------------------------
# shellcheck source=scripts/buildenv.sh
source "$ROOT/scripts/buildenv.sh"
if [ "$BUILD_FIRST" = 1 ]; then
  "$ROOT/scripts/setup.sh" >&2
  brivo_configure "$ROOT" "$BUILD" >&2
  cmake --build "$BUILD" -j "${BRIVO_JOBS:-3}" --target Brivo libfdm_bench_models >&2
fi
mkdir -p "$WORK/filament"
"$BUILD/libfdm/tests/libfdm_bench_models" "$WORK/filament" >/dev/null
python3 "$ROOT/scripts/bench_resin_models.py" "$WORK" "$WORK/filament/organic.stl"
# The gyroid's millions of triangles come from a program of their own,
# made only when the gyroid is asked for.
if [[ " ${models[*]} " == *" gyroid "* ]]; then
  cc -O2 -o "$WORK/gyroid_mesh" "$ROOT/scripts/gyroid_mesh.c" -lm
  "$WORK/gyroid_mesh" "$WORK/gyroid.stl" 40 10 0.4 0.355 >/dev/null
fi
bench_timer
LAYERS="$WORK/resin_layers"
cc -O2 -o "$LAYERS" "$ROOT/scripts/resin_layers.c" -lz
BRIVO_HOME="$WORK/home"
mkdir -p "$BRIVO_HOME"

LAYER=0.05 BED_X=68.04 BED_Y=120.96 PIXELS_X=1440 PIXELS_Y=2560

# The Brivo side of each model: a shape expression.
shape_of() {
  case "$1" in
  posts*)
    local h="${1#posts}"
    echo "union((function()
  local posts = {}
  for i = 0, 3 do
    for j = 0, 6 do
      posts[#posts + 1] = translate(i * 16.5, j * 16.5, 0) * cylinder(6, $h)
    end
  end
  return posts
end)())"
    ;;
  slab)
    echo "difference{cube(64, 112, 10), union((function()
  local holes = {}
  for i = 0, 7 do
    for j = 0, 13 do
      holes[#holes + 1] = translate(-32 + 8 * (i + 0.5), -56 + 8 * (j + 0.5), -1) * cylinder(2.5, 12)
    end
  end
  return holes
end)())}"
    ;;
  organic) echo "load('$WORK/organic.stl')" ;;
  lattice)
    echo "difference{cube(48.8, 48.8, 48.8), union((function()
  -- cube() is centred in x and y and stands on z = 0.
  local channels = {}
  for j = 0, 29 do
    for k = 0, 29 do
      local a, b, z = -23.2 + 1.6 * j, -23.2 + 1.6 * k, 0.8 + 1.6 * k
      channels[#channels + 1] = translate(0, a, z) * cube(50, 0.8, 0.8)
      channels[#channels + 1] = translate(a, 0, z) * cube(0.8, 50, 0.8)
      channels[#channels + 1] = translate(a, b, -1) * cube(0.8, 0.8, 50.8)
    end
  end
  return channels
end)())}"
    ;;
  honeycomb)
    # The cells of bench_resin_models.py's honeycomb, about the plate's
    # centre: 6.6 mm apart in rows 6.6 sqrt(3) / 2 mm apart.
    echo "difference{cube(60, 104, 25), intersection{translate(0, 0, -1) * cube(58.8, 102.8, 27), union((function()
  local cells, r, rows = {}, 6 / math.sqrt(3), 6.6 * math.sqrt(3) / 2
  for j = 0, 17 do
    local y, x0 = (j - 8.5) * rows, j % 2 == 0 and -26.4 or -29.7
    for i = 0, j % 2 == 0 and 8 or 9 do
      local x = x0 + 6.6 * i
      cells[#cells + 1] = linear_extrude(v(0, 0, 27, 0), {v(x, y - r, -1, 0), v(x + 3, y - r / 2, -1, 0),
        v(x + 3, y + r / 2, -1, 0), v(x, y + r, -1, 0), v(x - 3, y + r / 2, -1, 0), v(x - 3, y - r / 2, -1, 0)}, false)
    end
  end
  return cells
end)())}}"
    ;;
  honeycombcut)
    # The cells of bench_resin_models.py's honeycombcut, the plate's lower
    # left corner at (-30, -52): every cell that reaches into the plate.
    echo "difference{cube(60, 104, 25), union((function()
  local cells, r, pitch = {}, 6 / math.sqrt(3), 6.6
  local rows = pitch * math.sqrt(3) / 2
  local j = 0
  while j * rows - r < 104 do
    local y, shift, i = -52 + j * rows, j % 2 == 0 and 0 or pitch / 2, -1
    while shift + pitch * i - 3 < 60 do
      local x = -30 + shift + pitch * i
      cells[#cells + 1] = linear_extrude(v(0, 0, 27, 0), {v(x, y - r, -1, 0), v(x + 3, y - r / 2, -1, 0),
        v(x + 3, y + r / 2, -1, 0), v(x, y + r, -1, 0), v(x - 3, y + r / 2, -1, 0), v(x - 3, y - r / 2, -1, 0)}, false)
      i = i + 1
    end
    j = j + 1
  end
  return cells
end)())}"
    ;;
  gyroidsheet)
    echo "implicit(v(-20, -20, 0, 0), v(20, 20, 20, 0), [[
float solid(vec3 p)
{
  vec3 q = p * (6.2831853 / 5.0);
  return abs(sin(q.x) * cos(q.y) + sin(q.y) * cos(q.z) + sin(q.z) * cos(q.x)) - 0.35;
}
]], 0.1, true)"
    ;;
  slab05) echo "cube(64, 112, 0.5)" ;;
  cylinder*) echo "cylinder(20, 40)" ;;
  vase | text | gyroid | pawns160) echo "load('$WORK/$1.stl')" ;;
  vase*) echo "load('$WORK/vase.stl')" ;;
  hollow*) echo "load('$WORK/organic.stl')" ;;
  *) varying_shape "$1" ;;
  esac
}

# The walls (and the covers, as thick as the walls) of a model: wider than
# half of any plate, so solid, but for the hollow ones.
walls_of() {
  case "$1" in
  hollow4 | cylinder4 | vase4) echo 4 ;;
  cylinder8 | vase8) echo 8 ;;
  hollow05 | cylinder05 | vase05) echo 0.5 ;;
  sphere* | cone* | twist* | torus* | holebox*) varying_walls "$1" ;;
  *) echo 50 ;;
  esac
}
# Models the peer does not print alike: Brivo alone.
brivo_only() {
  case "$1" in hollow* | cylinder* | vase?* | gyroidsheet) return 0 ;; *) varying_plate "$1" ;; esac
}
# Whether algorithm $2 slices model $1: the polygon slicer takes only meshes.
slices() {
  [ "$1" != gyroidsheet ] || [ "$2" = Discrete ]
}

# brivo_script <model> <algorithm> <format> <folder>: the script of one
# Brivo run, <folder>/<model>.<algorithm>.<format>.lua, writing
# <folder>/out/<model>.<algorithm>.<format>.
brivo_script() {
  local m="$1" a="$2" f="$3" code
  case "$a" in Discrete) code=1 ;; Polygonal) code=2 ;; esac
  cat >"$4/$m.$a.$f.lua" <<EOF
emit($(shape_of "$m"), 0)
set_service('DLPSlicer')
set_setting_value('bed_size_x_mm', $BED_X)
set_setting_value('bed_size_y_mm', $BED_Y)
set_setting_value('resolution_x', $PIXELS_X)
set_setting_value('resolution_y', $PIXELS_Y)
set_setting_value('z_layer_height_mm', $LAYER)
set_setting_value('slicing_algorithm', $code)
set_setting_value('export_format', '$f')
set_setting_value('use_antialiasing', false)
set_setting_value('gen_supports', false)
-- Walls, and covers as thick as the walls.
set_setting_value('perimeter_thickness_mm_0', $(walls_of "$m"))
run_service('out/$m.$a.$f')
EOF
}
# The second build's scripts are the same, in a folder of their own
# ($WORK/B) with its outputs and its home.
folders=("$WORK")
if [ -n "$BUILD_B" ]; then
  folders+=("$WORK/B")
  mkdir -p "$WORK/B/home"
fi
for folder in "${folders[@]}"; do
  mkdir -p "$folder/out"
  for m in "${models[@]}"; do
    for a in "${algorithms[@]}"; do
      if ! slices "$m" "$a"; then continue; fi
      for f in "${formats[@]}"; do
        brivo_script "$m" "$a" "$f" "$folder"
      done
    done
  done
done

# Sets CMD to the command of run $1 (brivo:<model>:<algorithm>:<format>,
# brivo@B:<model>:<algorithm>:<format>, their first runs first:... and
# first@B:..., or peer:<model>) and OUT to what it writes.
command_of() {
  local kind m a f
  IFS=: read -r kind m a f <<<"$1"
  kind="${kind/#first/brivo}"
  if [ "$kind" = brivo ]; then
    OUT="$WORK/out/$m.$a.$f"
    CMD=(env HOME="$BRIVO_HOME" "$BUILD/brivo/Brivo" -s "$WORK/$m.$a.$f.lua")
  elif [ "$kind" = brivo@B ]; then
    OUT="$WORK/B/out/$m.$a.$f"
    CMD=(env HOME="$WORK/B/home" "$BUILD_B/brivo/Brivo" -s "$WORK/B/$m.$a.$f.lua")
  else
    OUT="$WORK/out/$m.sl1"
    CMD=(prusa-slicer --export-sla --printer-technology SLA --display-width "$BED_X" --display-height "$BED_Y"
      --display-pixels-x "$PIXELS_X" --display-pixels-y "$PIXELS_Y" --display-orientation landscape
      --bed-shape "0x0,${BED_X}x0,${BED_X}x${BED_Y},0x${BED_Y}" --layer-height "$LAYER"
      --initial-layer-height "$LAYER" --no-supports-enable --no-pad-enable --no-hollowing-enable
      --loglevel 1 --output "$OUT" "$WORK/$m.stl")
  fi
}

# run <label> <pin>: one timed run of label (bench_run) on all cores or
# (pin = 1) on cores 0 and 1, its output removed first.  With -F, a first
# run (first:... or first@B:...) finds an empty shader cache, a Brivo run
# its build's warm one.
run() {
  command_of "$1"
  rm -rf "$OUT"
  if [ "$FIRST" = 1 ]; then
    case "$1" in first*) bench_shader_cache first "" ;; brivo@B:*) bench_shader_cache warm B ;; *) bench_shader_cache warm A ;; esac
  fi
  bench_run "$1" "$2" "${CMD[@]}"
}

labels=()
for m in "${models[@]}"; do
  if ! brivo_only "$m"; then labels+=("peer:$m"); fi
  for a in "${algorithms[@]}"; do
    if ! slices "$m" "$a"; then continue; fi
    for f in "${formats[@]}"; do
      if [ "$FIRST" = 1 ]; then labels+=("first:$m:$a:$f"); fi
      labels+=("brivo:$m:$a:$f")
      if [ -n "$BUILD_B" ] && [ "$FIRST" = 1 ]; then labels+=("first@B:$m:$a:$f"); fi
      if [ -n "$BUILD_B" ]; then labels+=("brivo@B:$m:$a:$f"); fi
    done
  done
done
rm -f "$WORK/results"
if [ "$FIRST" = 1 ]; then
  echo "[bench] warming the shader caches" >&2
  for label in "${labels[@]}"; do
    case "$label" in
    brivo*)
      bench_shader_cache warm "$([[ "$label" == brivo@B:* ]] && echo B || echo A)"
      command_of "$label"
      "${CMD[@]}" >/dev/null 2>&1 || :
      ;;
    esac
  done
fi
for r in $(seq "$RUNS"); do
  echo "[bench] run $r of $RUNS" >&2
  for label in "${labels[@]}"; do
    if [ "$PINNED" = 1 ]; then run "$label" 1; fi
    run "$label" 0 # last, so that its output stays for the comparison
  done
done

# ---- Do both light the same pixels? --------------------------------------------
# same_pixels <peer layers> <layers>: "ok <layers> <worst %>" or "differ <why>".
same_pixels() {
  awk '
    FNR == NR { peer[$1] = $3; np = FNR; if ($3 > big) big = $3; next }
    { mine[$1] = $2; nm = FNR; if ($2 > big) big = $2 }
    END {
      if (nm == 0 || np == 0) { print "differ: no layers to compare"; exit }
      if (nm > np + 1 || np > nm + 1) { printf "differ: %d layers against %d\n", nm, np; exit }
      n = nm < np ? nm : np; worst = 0; raw = 0; compared = 0
      for (i = 0; i < n; ++i) {
        a = mine[i]; b = peer[i]; m = a > b ? a : b
        if (m < 0.01 * big) continue
        ++compared; d = (a > b ? a - b : b - a) / m
        if (d > raw) raw = d
        if ((i - 1) in peer && (i + 1) in peer) {
          lo = peer[i - 1] < peer[i + 1] ? peer[i - 1] : peer[i + 1]
          hi = peer[i - 1] < peer[i + 1] ? peer[i + 1] : peer[i - 1]
          if (a >= lo && a <= hi) d = 0
        }
        if (d > worst) { worst = d; at = i }
      }
      if (worst > 0.02) printf "differ: layer %d lights %.1f %% more or less\n", at, 100 * worst
      else printf "ok %d %.2f %.2f\n", compared, 100 * raw, 100 * worst
    }' "$1" "$2"
}
# "label verdict" of every Brivo run, either build's.
: >"$WORK/verdicts"
for m in "${models[@]}"; do
  peerOut="$WORK/out/$m.sl1"
  : >"$WORK/$m.peer.layers"
  if [ -f "$peerOut" ]; then "$LAYERS" sl1 "$peerOut" >"$WORK/$m.peer.layers" || : >"$WORK/$m.peer.layers"; fi
  for a in "${algorithms[@]}"; do
    for f in "${formats[@]}"; do
      for folder in "${folders[@]}"; do
        kind=brivo
        if [ "$folder" != "$WORK" ]; then kind=brivo@B; fi
        if brivo_only "$m"; then echo "$kind:$m:$a:$f alone" >>"$WORK/verdicts"; continue; fi
        out="$folder/out/$m.$a.$f" mine="$folder/$m.$a.$f.layers"
        if [ -e "$out" ]; then "$LAYERS" "$f" "$out" >"$mine" || : >"$mine"; else : >"$mine"; fi
        echo "$kind:$m:$a:$f $(same_pixels "$WORK/$m.peer.layers" "$mine")" >>"$WORK/verdicts"
      done
    done
  done
done

# ---- Did the two builds write the same bytes? ----------------------------------
# same_bytes <output> <output>: "same", or "differ" and where: the first
# byte of a file, the first file of a folder (in layer order).
same_bytes() {
  local a="$1" b="$2" name
  if [ ! -e "$a" ] || [ ! -e "$b" ]; then echo "- (an output is missing)"; return; fi
  if [ -f "$a" ] && [ -f "$b" ]; then
    if cmp -s "$a" "$b"; then echo same; return; fi
    echo "differ (from byte $(cmp "$a" "$b" 2>&1 | sed -n 's/.* byte \([0-9]*\).*/\1/p' || :))"
    return
  fi
  if [ ! -d "$a" ] || [ ! -d "$b" ]; then echo "differ (a file and a folder)"; return; fi
  while IFS= read -r name; do
    if [ ! -f "$a/$name" ] || [ ! -f "$b/$name" ]; then echo "differ (first differing file ${name#./}, in one only)"; return; fi
    if ! cmp -s "$a/$name" "$b/$name"; then echo "differ (first differing file ${name#./})"; return; fi
  done < <({ (cd "$a" && find . -type f) && (cd "$b" && find . -type f); } | sort -V -u)
  echo same
}
if [ -n "$BUILD_B" ]; then
  : >"$WORK/same_bytes"
  for m in "${models[@]}"; do
    for a in "${algorithms[@]}"; do
      for f in "${formats[@]}"; do
        echo "$m $a $f $(same_bytes "$WORK/out/$m.$a.$f" "$WORK/B/out/$m.$a.$f")" >>"$WORK/same_bytes"
      done
    done
  done
fi

# ---- Table -------------------------------------------------------------------------
cat <<EOF
Plates on a $BED_X x $BED_Y mm display of $PIXELS_X x $PIXELS_Y pixels, $LAYER mm layers, solid, no supports:
Brivo's "DLPSlicer" (slicing_algorithm Discrete or Polygonal, export_format png or wow) against
PrusaSlicer --export-sla (SL1 archive of PNG layers; no supports, pad or hollowing).
EOF
if [ -n "$BUILD_B" ]; then
  echo "Brivo: $BUILD/brivo/Brivo; Brivo@B: $BUILD_B/brivo/Brivo, each of its runs right after the same run of Brivo."
fi
honeycomb=0
if [[ " ${models[*]} " == *" honeycomb "* ]]; then honeycomb=1; fi
if [[ " ${models[*]} " == *" honeycombcut "* ]]; then honeycomb=1; fi
awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v cores="${BRIVO_BENCH_CORES:-0,1}" -v runs="$RUNS" -v nproc="$(nproc)" -v labels="${labels[*]}" \
  -v second="${BUILD_B:+1}" -v honeycomb="$honeycomb" -v first="$FIRST" -v families="hollow|cylinder|vase|$VARYING_FAMILIES" '
  function median(key,    n, i, j, t, v) {
    if (samples[key] == "") return -1
    n = split(samples[key], v, " ")
    for (i = 2; i <= n; ++i) { t = v[i] + 0; for (j = i - 1; j >= 1 && v[j] + 0 > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function add(key, value) { samples[key] = samples[key] (samples[key] == "" ? "" : " ") value }
  function cell(v, fmt) { return v < 0 ? sprintf("%8s", "-") : sprintf(fmt, v) }
  function ratio(a, b) { return (a < 0 || b <= 0) ? sprintf("%7s", "-") : sprintf("%7.2f", a / b) }
  # The six ratios of run a to run b.
  function ratios(a, b) {
    return sprintf("%s %s %s %s %s %s", ratio(median("wall " a), median("wall " b)),
      ratio(median("wall2 " a), median("wall2 " b)), ratio(median("cpu " a), median("cpu " b)),
      ratio(median("cpu2 " a), median("cpu2 " b)), ratio(median("mem " a), median("mem " b)),
      ratio(median("mem2 " a), median("mem2 " b)))
  }
  function ratio_header() {
    printf M " " S " %7s %7s %7s %7s %7s %7s\n", "model", "slicer", "wall", "wall 2c", "cpu", "cpu 2c", "memory", "mem 2c"
  }
  FILENAME ~ /verdicts$/ { v = $0; sub(/^[^ ]* /, "", v); verdict[$1] = v; next }
  FILENAME ~ /same_bytes$/ { v = $0; sub(/^[^ ]* [^ ]* [^ ]* /, "", v); bytes[$1 ":" $2 ":" $3] = v; next }
  {
    if ($7 != 0) { failed[$1] = 1; next }
    if ($2 == 1) { add("wall2 " $1, $3); add("cpu2 " $1, $5 + $6); add("mem2 " $1, $4 / 1024); next }
    add("wall " $1, $3); add("cpu " $1, $5 + $6); add("mem " $1, $4 / 1024)
  }
  END {
    # The model column, wide enough for the longest name (cylinder05), and
    # the slicer column, for "Brivo@B Polygonal png" beside a second build.
    n = split(labels, ls, " ")
    wide = 9
    for (i = 1; i <= n; ++i) { split(ls[i], p, ":"); if (length(p[2]) > wide) wide = length(p[2]) }
    M = "%-" wide "s"
    S = second ? (first ? "%-26s" : "%-22s") : (first ? "%-24s" : "%-20s")
    printf "Medians of %d interleaved runs, %d cores, load average %s (other work on the machine makes the times noisy).\n", runs, nproc, load
    printf "wall 2c, cpu 2c: a run on cores %s (taskset -c %s); cpu: user + system; ! = a run failed.\n\n", cores, cores
    printf M " " S " %8s %8s %8s %8s %8s %8s  %s\n", "model", "slicer", "wall s", "wall 2c", "cpu s", "cpu 2c", "peak MB", "MB 2c",
      "same pixels as the peer"
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      name = p[1] == "peer" ? "PrusaSlicer" : (p[1] ~ /^(brivo|first)$/ ? "Brivo " : "Brivo@B ") (p[1] ~ /^first/ ? "1st " : "") p[3] " " p[4]
      same = p[1] == "peer" ? "" : (ls[i] in verdict ? verdict[ls[i]] : "-")
      if (same ~ /^ok /) {
        split(same, o, " ")
        same = sprintf("yes: %d layers, %.2f %% apart at most (%.2f %% beyond the neighbours)", o[2], o[3], o[4])
      }
      printf M " " S " %s %s %s %s %s %s  %s%s\n", (p[2] != shown ? p[2] : ""), name, cell(median("wall " ls[i]), "%8.2f"),
        cell(median("wall2 " ls[i]), "%8.2f"), cell(median("cpu " ls[i]), "%8.2f"), cell(median("cpu2 " ls[i]), "%8.2f"),
        cell(median("mem " ls[i]), "%8.0f"), cell(median("mem2 " ls[i]), "%8.0f"), same, (ls[i] in failed) ? " !" : ""
      shown = p[2]
    }
    printf "\nBrivo / PrusaSlicer, only where both light the same pixels; goals: wall 2c <= 3%s, memory 2c <= 2\n",
      honeycomb ? " (honeycomb, honeycombcut: wall 2c <= 2)" : ""
    ratio_header()
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      if (p[1] == "peer") { peer = ls[i]; continue }
      if (p[1] ~ /^first/) continue
      name = (p[1] == "brivo" ? "" : "@B ") p[3] " " p[4]
      if (!(ls[i] in verdict) || verdict[ls[i]] !~ /^ok/) { printf M " " S " no ratio: %s\n", p[2], name, verdict[ls[i]]; continue }
      printf M " " S " %s\n", p[2], name, ratios(ls[i], peer)
    }
    # Each model hollow with walls of 4 or 8 mm over the one of its family with 0.5 mm walls.
    thick = 0
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      if (p[1] == "peer" || p[1] ~ /^first/ || p[2] !~ ("^(" families ")[48]$")) continue
      thin = p[1] ":" substr(p[2], 1, length(p[2]) - 1) "05:" p[3] ":" p[4]
      if (median("wall " thin) < 0) continue
      if (!thick++) {
        printf "\nWalls and covers of 4 or 8 mm / of 0.5 mm (hollow4 / hollow05, cylinder8 / cylinder05, ...); goal: wall 2c <= 1.5\n"
        ratio_header()
      }
      printf M " " S " %s\n", p[2], (p[1] == "brivo" ? "" : "@B ") p[3] " " p[4], ratios(ls[i], thin)
    }
    if (first) {
      printf "\nFirst runs (an empty shader cache) / warm runs\n"
      ratio_header()
      for (i = 1; i <= n; ++i) {
        k = split(ls[i], p, ":")
        if (p[1] ~ /^first/) {
          printf M " " S " %s\n", p[2], (p[1] == "first" ? "" : "@B ") p[3] " " p[4],
            ratios(ls[i], (p[1] == "first" ? "brivo:" : "brivo@B:") p[2] ":" p[3] ":" p[4])
        }
      }
    }
    if (!second) exit
    printf "\nBrivo@B / Brivo, every figure\n"
    ratio_header()
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      if (p[1] == "brivo") printf M " " S " %s\n", p[2], p[3] " " p[4], ratios("brivo@B:" p[2] ":" p[3] ":" p[4], ls[i])
      if (p[1] == "first") printf M " " S " %s\n", p[2], "1st " p[3] " " p[4], ratios("first@B:" p[2] ":" p[3] ":" p[4], ls[i])
    }
    printf "\nOutputs of the two builds: same, or differ (where first)\n"
    printf M " " S " %s\n", "model", "slicer", "outputs"
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      if (p[1] == "brivo") printf M " " S " %s\n", p[2], p[3] " " p[4], bytes[p[2] ":" p[3] ":" p[4]]
    }
  }' "$WORK/verdicts" ${BUILD_B:+"$WORK/same_bytes"} "$WORK/results"
echo "[bench] outputs and logs in $WORK" >&2
