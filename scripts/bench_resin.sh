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
#                     triangles (scripts/gyroid_mesh.c), 800 layers;
#                     pawns160, vase, text and gyroid the same STL on both
#                     sides.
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
#   scripts/bench_resin.sh [-m models] [-a algorithms] [-f formats] [-r runs] [-c] [-n] [work folder]
#     -m  comma-separated models (default posts15,posts60,posts120,slab,organic,lattice,hollow4,hollow05;
#         posts150, pawns160, vase, text, slab05 and gyroid too)
#     -a  comma-separated algorithms among Discrete,Polygonal (default both)
#     -f  comma-separated formats among png,wow (default both)
#     -r  runs per figure (default 3)
#     -c  skip the two-core runs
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
ARGS=("$@")
while getopts "m:a:f:r:cn" opt; do
  case "$opt" in
  m) MODELS="$OPTARG" ;;
  a) ALGORITHMS="$OPTARG" ;;
  f) FORMATS="$OPTARG" ;;
  r) RUNS="$OPTARG" ;;
  c) PINNED=0 ;;
  n) BUILD_FIRST=0 ;;
  *) sed -n '/^#   scripts\/bench_resin.sh \[/,/^#     -n /p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
WORK="${1:-$(mktemp -d /tmp/brivo-resin-bench-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
# Brivo needs an OpenGL context: without a display the whole comparison
# runs again inside one virtual display.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${ARGS[@]}"
fi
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
  case "$m" in posts15 | posts60 | posts120 | posts150 | slab | organic | lattice | vase | text | slab05 | gyroid | pawns160 | hollow4 | hollow05) ;;
  *) echo "[bench] unknown model '$m'" >&2; exit 2 ;;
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
  slab05) echo "cube(64, 112, 0.5)" ;;
  vase | text | gyroid | pawns160) echo "load('$WORK/$1.stl')" ;;
  hollow*) echo "load('$WORK/organic.stl')" ;;
  esac
}

# The walls (and the covers, as thick as the walls) of a model: wider than
# half of any plate, so solid, but for the hollow ones.
walls_of() {
  case "$1" in
  hollow4) echo 4 ;;
  hollow05) echo 0.5 ;;
  *) echo 50 ;;
  esac
}
# Models the peer does not print alike: Brivo alone.
brivo_only() {
  case "$1" in hollow*) return 0 ;; *) return 1 ;; esac
}

# brivo_script <model> <algorithm> <format>: the script of one Brivo run,
# writing $WORK/out/<model>.<algorithm>.<format>.
brivo_script() {
  local m="$1" a="$2" f="$3" code
  case "$a" in Discrete) code=1 ;; Polygonal) code=2 ;; esac
  cat >"$WORK/$m.$a.$f.lua" <<EOF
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
mkdir -p "$WORK/out"
for m in "${models[@]}"; do
  for a in "${algorithms[@]}"; do
    for f in "${formats[@]}"; do
      brivo_script "$m" "$a" "$f"
    done
  done
done

# Sets CMD to the command of run $1 (brivo:<model>:<algorithm>:<format> or
# peer:<model>) and OUT to what it writes.
command_of() {
  local kind m a f
  IFS=: read -r kind m a f <<<"$1"
  if [ "$kind" = brivo ]; then
    OUT="$WORK/out/$m.$a.$f"
    CMD=(env HOME="$BRIVO_HOME" "$BUILD/brivo/Brivo" -s "$WORK/$m.$a.$f.lua")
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
# (pin = 1) on cores 0 and 1, its output removed first.
run() {
  command_of "$1"
  rm -rf "$OUT"
  bench_run "$1" "$2" "${CMD[@]}"
}

labels=()
for m in "${models[@]}"; do
  if ! brivo_only "$m"; then labels+=("peer:$m"); fi
  for a in "${algorithms[@]}"; do
    for f in "${formats[@]}"; do
      labels+=("brivo:$m:$a:$f")
    done
  done
done
rm -f "$WORK/results"
for r in $(seq "$RUNS"); do
  echo "[bench] run $r of $RUNS" >&2
  for label in "${labels[@]}"; do
    if [ "$PINNED" = 1 ]; then run "$label" 1; fi
    run "$label" 0 # last, so that its output stays for the comparison
  done
done

# ---- Do both light the same pixels? --------------------------------------------
# "label verdict": "ok <layers> <worst %>" or "differ <why>".
: >"$WORK/verdicts"
for m in "${models[@]}"; do
  peerOut="$WORK/out/$m.sl1"
  : >"$WORK/$m.peer.layers"
  if [ -f "$peerOut" ]; then "$LAYERS" sl1 "$peerOut" >"$WORK/$m.peer.layers" || : >"$WORK/$m.peer.layers"; fi
  for a in "${algorithms[@]}"; do
    for f in "${formats[@]}"; do
      if brivo_only "$m"; then echo "brivo:$m:$a:$f alone" >>"$WORK/verdicts"; continue; fi
      out="$WORK/out/$m.$a.$f" mine="$WORK/$m.$a.$f.layers"
      if [ -e "$out" ]; then "$LAYERS" "$f" "$out" >"$mine" || : >"$mine"; else : >"$mine"; fi
      verdict="$(awk '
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
        }' "$WORK/$m.peer.layers" "$mine")"
      echo "brivo:$m:$a:$f $verdict" >>"$WORK/verdicts"
    done
  done
done

# ---- Table -------------------------------------------------------------------------
cat <<EOF
Plates on a $BED_X x $BED_Y mm display of $PIXELS_X x $PIXELS_Y pixels, $LAYER mm layers, solid, no supports:
Brivo's "DLPSlicer" (slicing_algorithm Discrete or Polygonal, export_format png or wow) against
PrusaSlicer --export-sla (SL1 archive of PNG layers; no supports, pad or hollowing).
EOF
awk -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v cores="${BRIVO_BENCH_CORES:-0,1}" -v runs="$RUNS" -v nproc="$(nproc)" -v labels="${labels[*]}" '
  function median(key,    n, i, j, t, v) {
    if (samples[key] == "") return -1
    n = split(samples[key], v, " ")
    for (i = 2; i <= n; ++i) { t = v[i] + 0; for (j = i - 1; j >= 1 && v[j] + 0 > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function add(key, value) { samples[key] = samples[key] (samples[key] == "" ? "" : " ") value }
  function cell(v, fmt) { return v < 0 ? sprintf("%8s", "-") : sprintf(fmt, v) }
  function ratio(a, b) { return (a < 0 || b <= 0) ? sprintf("%7s", "-") : sprintf("%7.2f", a / b) }
  FILENAME ~ /verdicts$/ { v = $0; sub(/^[^ ]* /, "", v); verdict[$1] = v; next }
  {
    if ($7 != 0) { failed[$1] = 1; next }
    if ($2 == 1) { add("wall2 " $1, $3); add("cpu2 " $1, $5 + $6); add("mem2 " $1, $4 / 1024); next }
    add("wall " $1, $3); add("cpu " $1, $5 + $6); add("mem " $1, $4 / 1024)
  }
  END {
    printf "Medians of %d interleaved runs, %d cores, load average %s (other work on the machine makes the times noisy).\n", runs, nproc, load
    printf "wall 2c, cpu 2c: a run on cores %s (taskset -c %s); cpu: user + system; ! = a run failed.\n\n", cores, cores
    printf "%-9s %-20s %8s %8s %8s %8s %8s %8s  %s\n", "model", "slicer", "wall s", "wall 2c", "cpu s", "cpu 2c", "peak MB", "MB 2c",
      "same pixels as the peer"
    n = split(labels, ls, " ")
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      name = p[1] == "peer" ? "PrusaSlicer" : "Brivo " p[3] " " p[4]
      same = p[1] == "peer" ? "" : (ls[i] in verdict ? verdict[ls[i]] : "-")
      if (same ~ /^ok /) {
        split(same, o, " ")
        same = sprintf("yes: %d layers, %.2f %% apart at most (%.2f %% beyond the neighbours)", o[2], o[3], o[4])
      }
      printf "%-9s %-20s %s %s %s %s %s %s  %s%s\n", (p[2] != shown ? p[2] : ""), name, cell(median("wall " ls[i]), "%8.2f"),
        cell(median("wall2 " ls[i]), "%8.2f"), cell(median("cpu " ls[i]), "%8.2f"), cell(median("cpu2 " ls[i]), "%8.2f"),
        cell(median("mem " ls[i]), "%8.0f"), cell(median("mem2 " ls[i]), "%8.0f"), same, (ls[i] in failed) ? " !" : ""
      shown = p[2]
    }
    printf "\nBrivo / PrusaSlicer, only where both light the same pixels; goals: wall 2c <= 3, memory 2c <= 2\n"
    printf "%-9s %-20s %7s %7s %7s %7s %7s %7s\n", "model", "slicer", "wall", "wall 2c", "cpu", "cpu 2c", "memory", "mem 2c"
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      if (p[1] == "peer") { peer = ls[i]; continue }
      name = p[3] " " p[4]
      if (!(ls[i] in verdict) || verdict[ls[i]] !~ /^ok/) { printf "%-9s %-20s no ratio: %s\n", p[2], name, verdict[ls[i]]; continue }
      printf "%-9s %-20s %s %s %s %s %s %s\n", p[2], name, ratio(median("wall " ls[i]), median("wall " peer)),
        ratio(median("wall2 " ls[i]), median("wall2 " peer)), ratio(median("cpu " ls[i]), median("cpu " peer)),
        ratio(median("cpu2 " ls[i]), median("cpu2 " peer)), ratio(median("mem " ls[i]), median("mem " peer)),
        ratio(median("mem2 " ls[i]), median("mem2 " peer))
    }
    thick = 0
    for (i = 1; i <= n; ++i) {
      k = split(ls[i], p, ":")
      thin = "brivo:hollow05:" p[3] ":" p[4]
      if (p[1] != "brivo" || p[2] != "hollow4" || median("wall " thin) < 0) continue
      if (!thick++) {
        printf "\nWalls and covers of 4 mm / of 0.5 mm (hollow4 / hollow05); goal: wall 2c <= 1.5\n"
        printf "%-9s %-20s %7s %7s %7s %7s %7s %7s\n", "model", "slicer", "wall", "wall 2c", "cpu", "cpu 2c", "memory", "mem 2c"
      }
      printf "%-9s %-20s %s %s %s %s %s %s\n", "hollow", p[3] " " p[4], ratio(median("wall " ls[i]), median("wall " thin)),
        ratio(median("wall2 " ls[i]), median("wall2 " thin)), ratio(median("cpu " ls[i]), median("cpu " thin)),
        ratio(median("cpu2 " ls[i]), median("cpu2 " thin)), ratio(median("mem " ls[i]), median("mem " thin)),
        ratio(median("mem2 " ls[i]), median("mem2 " thin))
    }
  }' "$WORK/verdicts" "$WORK/results"
echo "[bench] outputs and logs in $WORK" >&2
