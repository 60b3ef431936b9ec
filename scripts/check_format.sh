#!/usr/bin/env bash
# Fails, naming each file, when a C++ source of the repository differs from
# what clang-format makes of it with the repository's .clang-format (dry run:
# nothing is changed).  Third-party code keeps its own layout.
#   scripts/check_format.sh           every source: in a git checkout the
#                                     tracked ones and the untracked ones git
#                                     does not ignore; elsewhere (an unpacked
#                                     archive) every one outside the build
#                                     folders and hidden folders
#   scripts/check_format.sh FILE...   the given files
# Finding no source to check is a failure, never a pass.
# To format a file: clang-format -i FILE.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
cd "$ROOT"
if ! command -v clang-format >/dev/null; then
  echo "[format] clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
files=()
if [ $# -gt 0 ]; then
  files=("$@")
elif command -v git >/dev/null && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$ROOT" ]; then
  mapfile -d '' -t listed < <(git ls-files -z --cached --others --exclude-standard -- \
    '*.h' '*.hpp' '*.cpp' '*.cc' '*.c')
  # A folder holding CMakeCache.txt is a build tree, whatever its name: its
  # generated sources are left out even where git does not ignore it.
  mapfile -d '' -t caches < <(git ls-files -z --others --exclude-standard -- '*CMakeCache.txt')
  for f in "${listed[@]}"; do
    # A tracked file deleted in the working tree has nothing to check.
    keep=1
    if [ ! -f "$f" ] || [[ "$f" == third_party/* ]]; then
      keep=0
    fi
    for c in "${caches[@]}"; do
      if [[ "$c" == */CMakeCache.txt && "$f" == "${c%CMakeCache.txt}"* ]]; then
        keep=0
      fi
    done
    if [ "$keep" -eq 1 ]; then
      files+=("$f")
    fi
  done
else
  # A folder holding CMakeCache.txt is a build tree, whatever its name.
  mapfile -d '' -t files < <(find . -mindepth 1 -type d \( -path ./third_party -o -path ./build \
    -o -path './build-*' -o -name '.*' -o -exec test -e '{}/CMakeCache.txt' ';' \) -prune \
    -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) \
    -printf '%P\0' | sort -z)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "[format] no C++ source found to check in $ROOT" >&2
  exit 1
fi
# One formatter run per batch of files; each difference is reported as
# "<file>:<line>:<column>: error: code should be clang-formatted".
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 || true)
mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "${#bad[@]}" -gt 0 ] && [ -n "${bad[0]}" ]; then
  echo "[format] ${#bad[@]} file(s) differ from .clang-format (clang-format -i FILE formats one):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
if printf '%s\n' "$report" | grep -q "error:"; then
  printf '%s\n' "$report" | grep "error:" | head -5 >&2
  exit 1
fi
echo "[format] ${#files[@]} files as .clang-format has them"
