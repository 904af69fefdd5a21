#!/usr/bin/env bash
# Formatting, clang-tidy and cppcheck over the project's own code. Needs the
# compile commands of a configured build (build/default by default), and of
# the Windows cross-build for the Win32 layer (second argument, optional).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/default}
# A configured Windows cross-build, when there is one, for the Win32 layer.
windows_build_dir=${2:-}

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

if [ -n "$windows_build_dir" ]; then
  echo "== clang-tidy (Win32 layer, with the MinGW-w64 headers)"
  mingw=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
  git ls-files 'platform/win32/*.cpp' |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$windows_build_dir" --quiet \
      --extra-arg=--target=x86_64-w64-mingw32 \
      --extra-arg=-isystem"$mingw" \
      --extra-arg=-isystem"$mingw/x86_64-w64-mingw32" \
      --extra-arg=-isystem/usr/x86_64-w64-mingw32/include 2>&1 |
    { grep -v -E '^[0-9]+ warnings? generated\.$' || true; } > "$windows_build_dir/clang-tidy.log" ||
    true
  if grep -q -E '(warning|error):' "$windows_build_dir/clang-tidy.log"; then
    cat "$windows_build_dir/clang-tidy.log"
    exit 1
  fi
fi

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++17 \
  --error-exitcode=1 --inline-suppr --quiet -I . \
  app bridge launcher link platform sim
cppcheck --enable=warning,style,performance,portability --std=c++17 \
  --error-exitcode=1 --inline-suppr --quiet -I . \
  --library=googletest --library=posix \
  --suppress=unusedStructMember tests bench

echo "static checks: clean"
