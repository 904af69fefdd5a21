#!/usr/bin/env bash
# Formatting, clang-tidy and cppcheck over the project's own code. Needs the
# compile commands of a configured build (build/default by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/default}

tool_sources=$(git ls-files 'app/*.cpp' 'bridge/*.cpp' 'launcher/*.cpp' 'link/*.cpp' 'platform/posix/*.cpp' 'sim/*.cpp')
all_code=$(git ls-files '*.cpp' '*.h')

echo "== clang-format"
# shellcheck disable=SC2086
clang-format --dry-run --Werror $all_code

echo "== clang-tidy"
# shellcheck disable=SC2086
printf '%s\n' $tool_sources |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build_dir" --quiet 2>&1 |
  { grep -v -E '^[0-9]+ warnings? generated\.$' || true; } > "$build_dir/clang-tidy.log" ||
  true
if grep -q -E '(warning|error):' "$build_dir/clang-tidy.log"; then
  cat "$build_dir/clang-tidy.log"
  exit 1
fi

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++17 \
  --error-exitcode=1 --inline-suppr --quiet -I . \
  app bridge launcher link platform sim
cppcheck --enable=warning,style,performance,portability --std=c++17 \
  --error-exitcode=1 --inline-suppr --quiet -I . \
  --library=googletest --library=posix \
  --suppress=unusedStructMember tests

echo "static checks: clean"
