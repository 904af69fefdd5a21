#!/usr/bin/env bash
# Installs, from Debian's packages, what a task needs and the machine lacks.
# Does nothing when everything is there.
#   bash tools/install-deps.sh [trial|test|ci|windows]
#     trial    a C++ compiler, CMake and make: building the tool and the
#              simulator
#     test     the trial's, and GoogleTest (the default)
#     ci       the tests', and the static checks, valgrind, clang with its
#              sanitizer and fuzzer runtime, Google Benchmark, and what
#              makes and checks the packages
#     windows  CI's, and MinGW-w64 and wine for the Windows leg
# Without apt-get it names what is missing and stops.
set -euo pipefail

need=${1:-test}
case "$need" in
  trial | test | ci | windows) ;;
  *)
    echo "usage: bash tools/install-deps.sh [trial|test|ci|windows]" >&2
    exit 2
    ;;
esac

packages=(cmake g++ make)
if [ "$need" != trial ]; then
  packages+=(libgtest-dev)
fi
if [ "$need" = ci ] || [ "$need" = windows ]; then
  packages+=(clang-format clang-tidy cppcheck valgrind clang libbenchmark-dev
    dpkg-dev lintian man-db)
fi
if [ "$need" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
fi

# Whether a package's part is there: by dpkg where there is one, otherwise
# by the command or header that the build uses.
present() {
  if command -v dpkg-query >/dev/null 2>&1; then
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
    return
  fi
  case "$1" in
    g++) command -v g++ >/dev/null 2>&1 ;;
    libgtest-dev) [ -f /usr/include/gtest/gtest.h ] || [ -f /usr/local/include/gtest/gtest.h ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

# The sanitizer and fuzzer runtime must match the installed clang.
clang_runtime() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

missing_of() {
  local package
  for package in "$@"; do
    present "$package" || echo "$package"
  done
}

install() {
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "tools/install-deps.sh: missing: $*" >&2
    echo "tools/install-deps.sh: there is no apt-get here; install these (Debian's package names) with this system's package manager, then run it again." >&2
    exit 1
  fi
  echo "Installing: $*"
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$@"
}

mapfile -t missing < <(missing_of "${packages[@]}")
if [ "${#missing[@]}" -gt 0 ]; then
  install "${missing[@]}"
fi
if [ "$need" = ci ] || [ "$need" = windows ]; then
  runtime=$(clang_runtime) || true
  if [ -n "$runtime" ] && ! present "$runtime"; then
    install "$runtime"
  fi
fi
