#!/usr/bin/env bash
# Fails, naming each file, when a C++ source of the repository differs from
# what clang-format makes of it with the repository's .clang-format (dry run:
# nothing is changed).  Third-party code keeps its own layout.
#   scripts/check_format.sh           every tracked source
#   scripts/check_format.sh FILE...   the given files
# To format a file: clang-format -i FILE.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
if ! command -v clang-format >/dev/null; then
  echo "[format] clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' | grep -v '^third_party/')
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
