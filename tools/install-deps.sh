#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing need and the
# machine lacks. Does nothing when everything is there.
#   bash tools/install-deps.sh [windows]
set -euo pipefail

# `windows`: also the cross-compiler and wine, for the Windows leg.
packages=(cmake g++ make libgtest-dev clang-format clang-tidy cppcheck valgrind
  clang libclang-rt-14-dev libbenchmark-dev)
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
