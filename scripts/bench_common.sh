# shellcheck shell=bash
# Shared by the benchmarks that time Brivo beside its peers or other builds
# (scripts/bench_slicers.sh, scripts/bench_resin.sh,
# scripts/bench_gpu_scenes.sh): installing what is missing, one timed run
# and the shader cache it finds.  Sourced, not run; needs ROOT and WORK.

# as_root <command...>: the command as root (directly, or through sudo).
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# bench_install <package...>: installs the Debian packages given, if any.
bench_install() {
  if [ $# -eq 0 ]; then return; fi
  echo "[bench] installing $*" >&2
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >&2
}

# The timer of every run (scripts/run_timed.c): microseconds, where GNU
# time's centiseconds would round a 40 ms run and a 60 ms run alike.
bench_timer() {
  TIMER="$WORK/run_timed"
  cc -O2 -o "$TIMER" "$ROOT/scripts/run_timed.c"
}

# bench_run <label> <pin> <command...>: wall seconds, peak resident
# kilobytes and CPU seconds (user, system) of the command, to the
# microsecond, on all cores or (pin = 1) on the two cores of
# BRIVO_BENCH_CORES (default 0,1: two benchmarks can run side by side on
# cores of their own), appended to
# $WORK/results as "label pin seconds kilobytes user system status".  Its
# output and errors go to $WORK/<label>.out and .err (a ':' of the label
# as '.').
bench_run() {
  local label="$1" pin="$2"
  shift 2
  local file="$WORK/${label//:/.}" status=0
  local pinning=()
  if [ "$pin" = 1 ]; then pinning=(taskset -c "${BRIVO_BENCH_CORES:-0,1}"); fi
  "$TIMER" "$file.time" ${pinning[@]+"${pinning[@]}"} "$@" >"$file.out" 2>"$file.err" || status=$?
  echo "$label $pin $(tail -n 1 "$file.time") $status" >>"$WORK/results"
}

# The default script bound in seconds, as the program has it
# (ScriptHost::c_DefaultMaxRunSeconds).
bench_script_bound() {
  sed -n 's/.*c_DefaultMaxRunSeconds = \([0-9.]*\);.*/\1/p' "$ROOT/libcsgtree_lua/ScriptHost.h"
}

# bench_shader_cache <kind> <name>: the shader cache of the runs that
# follow (MESA_SHADER_CACHE_DIR).  Mesa keeps its compiled programs under
# the account's home from the password database, not under $HOME, so that
# every run with a fresh home would share one cache, warm.  Kind "first":
# a new empty folder, as a new user's first run finds it (or the first
# after an edited implicit or a driver update), removed at the next call;
# kind "warm": the folder $WORK/shader-cache/<name>, which the caller warms
# with an untimed run of the same work before it times one there.
bench_shader_cache() {
  if [ -n "${BENCH_FIRST_CACHE:-}" ]; then
    rm -rf "$BENCH_FIRST_CACHE"
    BENCH_FIRST_CACHE=""
  fi
  if [ "$1" = first ]; then
    BENCH_FIRST_CACHE="$(mktemp -d "$WORK/shader-cache-first-XXXXXX")"
    export MESA_SHADER_CACHE_DIR="$BENCH_FIRST_CACHE"
  else
    mkdir -p "$WORK/shader-cache/$2"
    export MESA_SHADER_CACHE_DIR="$WORK/shader-cache/$2"
  fi
}
