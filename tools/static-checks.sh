#!/usr/bin/env bash
# Formatting, clang-tidy and cppcheck over the project's own code, and a
# lint of its scripts (shellcheck). Needs the compile commands of a
# configured build (build/default by default), and of the Windows
# cross-build for the Win32 layer (second argument, optional).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/default}
# A configured Windows cross-build, when there is one, for the Win32 layer.
windows_build_dir=${2:-}

missing=()
for tool in clang-format clang-tidy cppcheck shellcheck; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "static-checks: missing: ${missing[*]}; 'bash tools/install-deps.sh ci' installs them" >&2
  exit 1
fi

tool_sources=$(git ls-files 'app/*.cpp' 'bridge/*.cpp' 'launcher/*.cpp' 'link/*.cpp' 'platform/posix/*.cpp' 'sim/*.cpp')
all_code=$(git ls-files '*.cpp' '*.h')

echo "== layer direction"
# Every include line of the tool and the simulator, by the direction of
# the layers (docs/layout.md); the build's link order does not catch a call
# against the direction once the program links everything, so this does.
# The second script shows that the first catches each kind of wrong
# include.
bash tools/include-check.sh
bash tools/include-check-test.sh

echo "== shellcheck"
# shellcheck disable=SC2046
shellcheck -x $(git ls-files 'tools/*.sh') .ci/run

echo "== clang-format"
# shellcheck disable=SC2086
clang-format --dry-run --Werror $all_code

# clang-tidy over FILES with the compile commands in BUILD_DIR, and any
# further clang arguments; fails on any finding.
tidy() {
  local build="$1" files="$2"
  shift 2
  local extra=()
  for argument in "$@"; do
    extra+=("--extra-arg=$argument")
  done
  # shellcheck disable=SC2086
  printf '%s\n' $files |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet "${extra[@]}" 2>&1 |
    { grep -v -E '^[0-9]+ warnings? generated\.$' || true; } >"$build/clang-tidy.log" ||
    true
  if grep -q -E '(warning|error):' "$build/clang-tidy.log"; then
    cat "$build/clang-tidy.log"
    exit 1
  fi
}

echo "== clang-tidy"
tidy "$build_dir" "$tool_sources"

if [ -n "$windows_build_dir" ]; then
  echo "== clang-tidy (Win32 layer, with the MinGW-w64 headers)"
  # The cross-compiler's own C++ library and Windows headers, as it lists
  # them; its compiler-internal headers are left to clang's own.
  mingw_includes=()
  while read -r directory; do
    mingw_includes+=("-isystem$directory")
  done < <(x86_64-w64-mingw32-g++-posix -E -x c++ -v - </dev/null 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list./p' |
    grep -E '/include/c\+\+|x86_64-w64-mingw32/include$' | sed 's/^ *//')
  tidy "$windows_build_dir" "$(git ls-files 'platform/win32/*.cpp')" \
    --target=x86_64-w64-mingw32 "${mingw_includes[@]}"
fi

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++20 \
  --error-exitcode=1 --inline-suppr --quiet -I . \
  app bridge launcher link platform sim
cppcheck --enable=warning,style,performance,portability --std=c++20 \
  --error-exitcode=1 --inline-suppr --quiet -I . \
  --library=googletest --library=posix \
  --suppress=unusedStructMember tests bench

echo "static checks: clean"
