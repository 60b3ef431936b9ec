#!/bin/bash
# A full disk under every service and under the per-user file, for real: each
# case runs Brivo in service mode with the script's folder and HOME on a small
# tmpfs filled up to a few kilobytes.  The run must fail naming the service,
# the script must go on, an earlier output must stay exactly as it was, and no
# temporary file or half-written folder may be left behind.  The tmpfs lives
# in a private mount namespace; where the machine allows none, the test is
# skipped (exit 77).
#
# disk_full.sh <Brivo program>
set -u
exe=$1

if [ "${BRIVO_DISK_FULL_INNER:-}" != 1 ]; then
  for options in "-m" "-r -m"; do
    # shellcheck disable=SC2086
    if unshare $options true 2>/dev/null; then
      # shellcheck disable=SC2086
      BRIVO_DISK_FULL_INNER=1 exec unshare $options --propagation private bash "$0" "$exe"
    fi
  done
  echo "no private mount namespace on this machine: skipped"
  exit 77
fi

work=$(mktemp -d)
disk=$work/disk
mkdir "$disk"
failures=0
trap 'umount "$disk" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAILED [$case_name]: $*"
  failures=$((failures + 1))
}

# Every file under the disk outside HOME, with its checksum.
snapshot() {
  (cd "$disk" && find . -path ./home -prune -o -path ./filler -prune -o -print | sort |
    while read -r f; do
      if [ -f "$f" ]; then echo "$f $(md5sum <"$f" | cut -c1-32)"; else echo "$f"; fi
    done)
}

# prepare <settings file text>: a fresh small disk with HOME on it.
prepare() {
  umount "$disk" 2>/dev/null
  mount -t tmpfs -o size=2m tmpfs "$disk" || exit 77
  mkdir -p "$disk/home/.brivo"
  printf '%s' "$1" >"$disk/home/.brivo/brivo_settings.txt"
}

# fill <kilobytes left free>
fill() {
  dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
  truncate -s "-$1k" "$disk/filler"
}

run() {
  HOME="$disk/home" "$exe" -s "$disk/model.lua" >"$work/out.txt" 2>&1
  status=$?
  rm -f "$disk/filler"
}

# The leftovers of an interrupted write, anywhere on the disk.
leftovers() {
  (cd "$disk" && find . -name '*.tmp-*' -o -name '*_body-*' -o -name '*.part-*' -o -name 'png-layers*')
}

# service_case <name> <service> <output> <settings> <earlier output's files...>
# The model is a cup, or `copies` cups side by side (for a service whose
# output would otherwise fit in the room left).
service_case() {
  case_name=$1
  local service=$2 output=$3 settings=$4
  shift 4
  prepare $'selected_language en\n'
  printf 'for i = 0, %d do emit(translate(i * 25, 0, 0) * difference{cylinder(10, 7, 10), translate(0, 0, 1) * cylinder(9, 6, 10)}, 0) end\nset_service("%s")\n%s\n' \
    "$((${copies:-1} - 1))" "$service" "$settings" >"$disk/model.lua"
  printf 'run_service("%s")\nprint("after")\n' "$output" >>"$disk/model.lua"
  for f in "$@"; do
    mkdir -p "$(dirname "$disk/$f")"
    echo "an earlier run's $f" >"$disk/$f"
  done
  local before
  before=$(snapshot)
  fill 4
  run
  [ "$status" = 1 ] || fail "exit status $status, expected 1"
  grep -q "\[run_service\] service '$service' failed: " "$work/out.txt" || fail "no failure line for the service"
  grep -q "\[lua\] after" "$work/out.txt" || fail "the script did not go on"
  [ "$(snapshot)" = "$before" ] || fail "the earlier output changed: $(diff <(echo "$before") <(snapshot))"
  [ -z "$(leftovers)" ] || fail "left behind: $(leftovers)"
  umount "$disk"
}

service_case Filament FilamentSlicer part.gcode '' part.gcode
# A cup's cut is about 1 kB: ten of them pass the room left.
copies=10 service_case Laser LaserCutSlicer cut.gcode 'set_setting_value("cut_speed_mm_per_sec", 8)' cut.gcode
service_case Stl MeshExportService part.stl '' part.stl
service_case SvgStack SVGSlicer stack 'set_setting_value("slice_thickness_mm", 0.2)' \
  stack/model_slices_SVG/model_slice_0.svg
service_case PngLayers DLPSlicer layers 'set_setting_value("export_format", "png")' layers/slice_0.png

# Into folders that do not exist yet: an output that does not land takes
# away the folders made for it (the snapshot holds every folder).
service_case FilamentInNewFolders FilamentSlicer o/p/q/part.gcode ''
copies=10 service_case LaserInNewFolders LaserCutSlicer o/p/q/cut.gcode \
  'set_setting_value("cut_speed_mm_per_sec", 8)'
service_case StlInNewFolders MeshExportService o/p/q/part.stl ''
service_case WowInNewFolders DLPSlicer o/p/q/part.wow ''
service_case PngLayersInNewFolders DLPSlicer o/p/q/layers 'set_setting_value("export_format", "png")'
service_case SvgStackInNewFolders SVGSlicer o/p/q/stack 'set_setting_value("slice_thickness_mm", 0.2)'
# A folder that was there before stays, and so does one that holds
# something else.
service_case WowBesideTheUsersFile DLPSlicer o/p/q/part.wow '' o/notes.txt

# A mesh dumped by the script: the run fails at the call, naming it.
case_name=DumpInNewFolders
prepare $'selected_language en\n'
printf 'local m = to_mesh_dual(sphere(12), 0.3)\nemit(sphere(5), 0)\ndump(m, "a/b/c/x.obj")\n' >"$disk/model.lua"
before=$(snapshot)
fill 4
run
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q "\[dump\] cannot write 'a/b/c/x.obj'" "$work/out.txt" || fail "no failure line for the dump"
[ "$(snapshot)" = "$before" ] || fail "folders or files left: $(diff <(echo "$before") <(snapshot))"
umount "$disk"

# The per-user file on a disk with no room left: the keys it held survive,
# with no temporary file beside it.
case_name=UserSettings
stored=$'selected_language en\nuse_plugins 0\nlast_folder /tmp/models\n'
prepare "$stored"
printf 'emit(sphere(5), 0)\nprint("after")\n' >"$disk/model.lua"
fill 0
run
grep -q "\[lua\] after" "$work/out.txt" || fail "the script did not run (status $status)"
kept=$(cat "$disk/home/.brivo/brivo_settings.txt")
for key in "selected_language en" "use_plugins 0" "last_folder /tmp/models"; do
  case "$kept" in
  *"$key"*) ;;
  *) fail "the per-user file lost '$key': '$kept'" ;;
  esac
done
[ -z "$(leftovers)" ] || fail "left behind: $(leftovers)"

if [ "$failures" != 0 ]; then
  echo "--- output of the last failing run:"
  tail -20 "$work/out.txt"
  exit 1
fi
echo "every disk-full case passed"
