#!/usr/bin/env bash
# The GPU programs over fragment lists that measure, mesh and slice a scene,
# timed as a user runs them: scripts in service mode, each run with a home
# folder of its own, on two cores (taskset -c 0,1, or the cores of
# BRIVO_BENCH_CORES).  The scenes:
#   measure_implicit    volume_and_com six times of a sphere-traced implicit (a torus)
#   measure_mixed       the same of that implicit, a mesh and a ray-marched gyroid together
#   measure_gyroid      the same of the ray-marched gyroid (an implicit solid, 0.4 mm voxels)
#   measure_primitives  the same of a difference of primitives (a plate and a ball, 25 holes)
#   measure_mesh        the same of a mesh alone (a torus of revolution)
#   export_mc           "Export to mesh" of the implicit and a mesh by marching cubes (0.25 mm)
#   export_dc           the same by dual contouring
#   ribbons_slices      "Mesh ribbons" and "Mesh slices" of the gyroid (0.4 mm slices, 0.1 mm pixels)
#   svg_gyroid          an SVG stack of the gyroid with "Discrete" (0.2 mm slices, 0.05 mm pixels)
#   mesh_export         examples/mesh_export.lua
#   fdm_torus           the filament G-code of the implicit torus with "Discrete"
#   fdm_plate           the same of an implicit plate (40 x 40 x 3 mm, 16 holes)
# Several programs can be compared (-b), their runs interleaved: run 1 of
# every scene by every program, then run 2, ...  Each program finds its
# programs compiled in a shader cache of its own, warmed by an untimed run
# of each scene first; with -f each run is preceded by a first run, with an
# empty shader cache (a new user's, or the first after an edited implicit
# or a driver update, where every program is compiled).  Per scene, cache
# (warm or first) and program: the median wall time, the spread of the runs
# (lowest and highest), the CPU time (user + system) and peak memory of the
# median run, its change from the first program's median, and whether its
# outputs (the files written and the lines the script printed) are those of
# the first program's warm runs.
#
#   scripts/bench_gpu_scenes.sh [-s "scene ..."] [-r runs] [-b "label=program ..."] [-f] [work folder]
#     -s  the scenes to run, by name (default: all of them)
#     -r  runs per scene and program (default 5)
#     -b  the programs, each a label and the path of a Brivo program
#         (default: this=<build folder>/brivo/Brivo)
#     -f  first runs too, each with an empty shader cache
#
# Uses the program of build/main (or BRIVO_BUILD_DIR) by default: build
# Brivo first.  Not part of ./test.sh: timings depend on the machine and
# its load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRIVO_BUILD_DIR:-$ROOT/build/main}"
SCENES="measure_implicit measure_mixed measure_gyroid measure_primitives measure_mesh export_mc export_dc"
SCENES="$SCENES ribbons_slices svg_gyroid mesh_export fdm_torus fdm_plate"
RUNS=5
PROGRAMS="this=$BUILD/brivo/Brivo"
CACHES="warm"
ARGS=("$@")
while getopts "s:r:b:f" opt; do
  case "$opt" in
  s) SCENES="$OPTARG" ;;
  r) RUNS="$OPTARG" ;;
  b) PROGRAMS="$OPTARG" ;;
  f) CACHES="first warm" ;;
  *) sed -n '/^#   scripts\/bench_gpu_scenes.sh \[/,/^#     -f /p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
labels=()
programs=()
for p in $PROGRAMS; do
  label="${p%%=*}"
  program="${p#*=}"
  if [ "$label" = "$p" ] || [ ! -x "$program" ]; then
    echo "[bench] '$p' is not label=program of a Brivo program: build Brivo first" >&2
    exit 1
  fi
  labels+=("$label")
  programs+=("$label=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")")
done
PROGRAMS="${programs[*]}"
# The scenes draw on the GPU in a hidden window: without a display, borrow
# a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${ARGS[@]+"${ARGS[@]}"}"
fi
WORK="${1:-$(mktemp -d /tmp/brivo-gpu-scenes-XXXXXX)}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
# shellcheck source=scripts/bench_common.sh
source "$ROOT/scripts/bench_common.sh"
bench_timer
rm -f "$WORK/results"

# ---- The scenes ----------------------------------------------------------------

mkdir -p "$WORK/scenes"
# A torus as a signed distance, sphere-traced.
TORUS="implicit(v(-15, -15, -5, 0), v(15, 15, 5, 0), [[
float distance(vec3 p)
{
  vec2 q = vec2(length(p.xy) - 10.0, p.z);
  return length(q) - 4.0;
}
]], 0.1, false)"
# A gyroid sheet about 1.2 mm thick in a ball of 10 mm, ray-marched.
GYROID="implicit(v(-10, -10, -10, 0), v(10, 10, 10, 0), [[
float solid(vec3 p)
{
  vec3 q = p * (6.2831853 / 6.0);
  float g = abs(sin(q.x) * cos(q.y) + sin(q.y) * cos(q.z) + sin(q.z) * cos(q.x)) - 0.8;
  return max(g, length(p) - 10.0);
}
]], 0.4, true)"
# A mesh: a torus of revolution of radii r and 0.3 r.
ring() {
  cat <<EOF
local profile = {}
for i = 0, 95 do
  local a = 360 * i / 96
  profile[#profile + 1] = Vector($1 + 0.3 * $1 * cos(a), 0.3 * $1 * sin(a), 0)
end
local ring = rotate_extrude(profile, 192)
EOF
}
# measure <shape>: six measures of the shape, each printed.
measure() {
  cat <<EOF
emit($1, 0)
for i = 1, 6 do
  local vc = volume_and_com($1)
  print(string.format('volume %.6f com %.6f %.6f %.6f', vc[1], vc[2], vc[3], vc[4]))
end
EOF
}
# filament <shape>: the filament G-code of the shape with "Discrete".
filament() {
  cat <<EOF
emit($1, 0)
set_service('FilamentSlicer')
set_setting_value('slicing_algorithm', 'Discrete')
run_service('part.gcode')
EOF
}
# export <method> <settings...>: the scene "body" to mesh, by the method.
export_as() {
  local method="$1" file="$2"
  shift 2
  echo "emit(body, 0)"
  echo "set_service('MeshExportService')"
  echo "set_setting_value('meshing_method', '$method')"
  for s in "$@"; do echo "set_setting_value($s)"; done
  echo "run_service('$file')"
}
{
  echo "local torus = $TORUS"
  measure torus
} >"$WORK/scenes/measure_implicit.lua"
{
  echo "local torus = $TORUS"
  echo "local gyroid = $GYROID"
  ring 8
  echo "local body = union{torus, translate(0, 0, 14) * ring, translate(0, 0, -16) * gyroid}"
  measure body
} >"$WORK/scenes/measure_mixed.lua"
{
  echo "local gyroid = $GYROID"
  measure gyroid
} >"$WORK/scenes/measure_gyroid.lua"
{
  cat <<EOF
local holes = {}
for i = 0, 4 do
  for j = 0, 4 do
    holes[#holes + 1] = translate(-12 + 6 * i, -12 + 6 * j, -1) * cylinder(2, 12)
  end
end
local body = difference{union{cube(32, 32, 10), translate(0, 0, 10) * sphere(12)}, union(holes)}
EOF
  measure body
} >"$WORK/scenes/measure_primitives.lua"
{
  ring 12
  measure ring
} >"$WORK/scenes/measure_mesh.lua"
for m in mc dc; do
  method="Marching cubes"
  if [ "$m" = dc ]; then method="Dual contouring"; fi
  {
    echo "local torus = $TORUS"
    ring 8
    echo "local body = union{torus, translate(0, 0, 6) * rotate(90, 0, 0) * ring}"
    export_as "$method" "export_$m.stl" "'voxel_size_mm', 0.25"
  } >"$WORK/scenes/export_$m.lua"
done
{
  echo "local body = $GYROID"
  export_as "Mesh ribbons" ribbons.stl "'slice_thickness_mm', 0.4" "'pixel_size_mm', 0.1"
  echo "set_setting_value('meshing_method', 'Mesh slices')"
  echo "run_service('slices.stl')"
} >"$WORK/scenes/ribbons_slices.lua"
{
  echo "local gyroid = $GYROID"
  cat <<EOF
emit(gyroid, 0)
set_service('SVGSlicer')
set_setting_value('slicing_algorithm', 'Discrete')
set_setting_value('slice_thickness_mm', 0.2)
set_setting_value('pixel_size_mm', 0.05)
run_service('.')
EOF
} >"$WORK/scenes/svg_gyroid.lua"
cp "$ROOT/examples/mesh_export.lua" "$WORK/scenes/mesh_export.lua"
{
  echo "local torus = $TORUS"
  filament "translate(0, 0, 5) * torus"
} >"$WORK/scenes/fdm_torus.lua"
{
  # A plate as a signed distance: a box 40 x 40 x 3 mm less 16 holes of
  # radius 2.5 mm, 10 mm apart.
  cat <<EOF
local plate = implicit(v(-21, -21, -0.5, 0), v(21, 21, 3.5, 0), [[
float distance(vec3 p)
{
  vec3 d = abs(p - vec3(0.0, 0.0, 1.5)) - vec3(20.0, 20.0, 1.5);
  float box = length(max(d, 0.0)) + min(max(d.x, max(d.y, d.z)), 0.0);
  vec2 c = mod(p.xy + 20.0, 10.0) - 5.0;
  return max(box, 2.5 - length(c));
}
]], 0.1, false)
EOF
  filament plate
} >"$WORK/scenes/fdm_plate.lua"
for name in $SCENES; do
  if [ ! -f "$WORK/scenes/$name.lua" ]; then
    echo "[bench] no scene '$name'" >&2
    exit 2
  fi
done

# ---- The runs ------------------------------------------------------------------

# run_scene <scene> <label=program> <cache> <run>: one run of the scene by
# the program with the shader cache given (bench_shader_cache), timed
# unless it is run 0; its outputs stay in out/<cache>/<label>/<scene>.
run_scene() {
  local name="$1" label="${2%%=*}" program="${2#*=}" cache="$3" r="$4"
  local out="$WORK/out/$cache/$label/$name"
  rm -rf "${out:?}" "${WORK:?}/home"
  mkdir -p "$out" "$WORK/home"
  cp "$WORK/scenes/$name.lua" "$out/"
  bench_shader_cache "$cache" "$label"
  (cd "$out" && HOME="$WORK/home" bench_run "$name:$label:$cache:$r" 1 "$program" -s "$out/$name.lua")
  rm "$out/$name.lua"
  # What the script printed (service mode prints it on standard error).
  grep -a '\[lua\]' "$WORK/$name.$label.$cache.$r.err" >"$out/printed" || true
}

echo "[bench] ${labels[*]} on cores ${BRIVO_BENCH_CORES:-0,1}, $RUNS run(s) each, interleaved ($CACHES cache)"
for name in $SCENES; do
  for p in $PROGRAMS; do
    run_scene "$name" "$p" warm 0
  done
done
for r in $(seq 1 "$RUNS"); do
  for name in $SCENES; do
    for p in $PROGRAMS; do
      for cache in $CACHES; do
        run_scene "$name" "$p" "$cache" "$r"
      done
    done
  done
done
bench_shader_cache warm "${labels[0]}" # the last first run's folder goes

# ---- The table -----------------------------------------------------------------

# outputs_of <cache> <label> <scene>: "files, same or differs" against the
# first program's warm runs (but for the build's date in a G-code header).
outputs_of() {
  local dir="$WORK/out/$1/$2/$3" first="$WORK/out/warm/${labels[0]}/$3" n same=same
  n="$(find "$dir" -type f ! -name printed | wc -l)"
  if ! diff -r -q -I '^; <Brivo ' "$first" "$dir" >/dev/null 2>&1; then same=differs; fi
  echo "$n $same"
}
printf "%-20s %-5s %-10s %8s %17s %8s %8s %8s %6s %8s\n" scene cache program wall_s "spread_s" cpu_s peak_MB \
  change files outputs
for name in $SCENES; do
  for cache in $CACHES; do
    base=""
    for label in "${labels[@]}"; do
      read -r files same <<<"$(outputs_of "$cache" "$label" "$name")"
      line="$(awk -v n="$name" -v l="$label" -v cache="$cache" '
      { split($1, a, ":") }
      a[1] == n && a[2] == l && a[3] == cache && a[4] != 0 {
        w[++k] = $3; c[k] = $5 + $6; m[k] = $4; if ($7 != 0) st = $7
      }
      END {
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (w[j] < w[i]) {
          t = w[i]; w[i] = w[j]; w[j] = t; t = c[i]; c[i] = c[j]; c[j] = t; t = m[i]; m[i] = m[j]; m[j] = t }
        h = int((k + 1) / 2)
        printf "%.2f %.2f-%.2f %.2f %.0f %d", w[h], w[1], w[k], c[h], m[h] / 1024, st
      }' "$WORK/results")"
      read -r wall spread cpu peak status <<<"$line"
      if [ -z "$base" ]; then base="$wall"; fi
      change="$(awk -v a="$base" -v b="$wall" 'BEGIN { if (a > 0) printf "%+.0f%%", 100 * (b - a) / a; else print "-" }')"
      if [ "$status" != 0 ]; then same="status $status"; fi
      printf "%-20s %-5s %-10s %8.2f %17s %8s %8s %8s %6s %8s\n" "$name" "$cache" "$label" "$wall" "$spread" "$cpu" \
        "$peak" "$change" "$files" "$same"
    done
  done
done
