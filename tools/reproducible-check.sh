#!/usr/bin/env bash
# Builds the .deb, the tarball and the zip twice, from two clones of the
# last commit at different paths, with umask 022 and 002, different time
# zones and user names, one after the other, and compares their
# SHA256SUMS; where a package differs, diffoscope (when installed) shows
# how. The second clone also shows that the Windows workflow needs nothing
# built before it: it runs every Windows test there and makes the zip.
#   bash tools/reproducible-check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d /tmp/quennwick-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# build CLONE UMASK TZ USER WINDOWS_STEPS
build() {
  local clone=$scratch/$1
  git clone -q "$root" "$clone"
  (
    cd "$clone"
    umask "$2"
    export TZ=$3 USER=$4 LOGNAME=$4
    unset QUENNWICK_HOST_BUILD SOURCE_DATE_EPOCH
    cmake --workflow --preset package >"$scratch/$1.log" 2>&1
    if [ "$5" = all ]; then
      cmake --workflow --preset windows >>"$scratch/$1.log" 2>&1
    else
      { cmake --preset windows && cmake --build --preset windows &&
        cpack --preset windows; } >>"$scratch/$1.log" 2>&1
    fi
  ) || {
    tail -n 40 "$scratch/$1.log" >&2
    echo "reproducible-check: the build in $1 failed" >&2
    exit 1
  }
  cat "$clone/build/package/SHA256SUMS" "$clone/build/windows/SHA256SUMS" >"$scratch/$1.sums"
}

build first 022 UTC builder-one packages-only
build "second clone" 002 Pacific/Auckland builder-two all

if ! diff "$scratch/first.sums" "$scratch/second clone.sums"; then
  while read -r _ name; do
    for dir in build/package build/windows; do
      a=$scratch/first/$dir/$name
      b="$scratch/second clone/$dir/$name"
      if [ -f "$a" ] && ! cmp -s "$a" "$b"; then
        if command -v diffoscope >/dev/null 2>&1; then
          diffoscope "$a" "$b" || true
        else
          echo "reproducible-check: $name differs; install diffoscope to see how" >&2
        fi
      fi
    done
  done <"$scratch/first.sums"
  echo "reproducible-check: the two builds differ" >&2
  exit 1
fi
echo "reproducible-check: the Windows workflow in a fresh clone: $(grep -E 'tests passed' "$scratch/second clone.log" | tail -n 1)"
echo "reproducible-check: both builds give"
cat "$scratch/first.sums"
