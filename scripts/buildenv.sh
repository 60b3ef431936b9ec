# Shared by test.sh and run.sh: the compiler cache and the build folder's
# configuration.  Sourced, not run.

# Clones in different folders share cache entries: paths under the clone are
# hashed relative to it, and the working folder is left out of the hash.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"

# brivo_configure <source> <build>: configures the build folder once.
brivo_configure() {
  if [ ! -f "$2/build.ninja" ]; then
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
}

# brivo_cpu_of <command...>: runs the command and sets BRIVO_CPU to the CPU
# seconds, user and system, that it and its children used.  Returns the
# command's status.
brivo_cpu_of() {
  local f rc=0
  f=$(mktemp)
  { TIMEFORMAT='%U %S'; time "$@" 2>&4; } 4>&2 2>"$f" || rc=$?
  BRIVO_CPU=$(awk '{ printf "%.0f", $1 + $2 }' "$f")
  rm -f "$f"
  return $rc
}
