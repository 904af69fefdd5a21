#!/usr/bin/env bash
# Shows that pe-run-from-swap.sh gives the built executable its bytes from
# any earlier state of its two flags and its checksum, leaves a marked one
# as it is, and refuses, unchanged and with its reason, files that are not
# PE images:
#   bash tools/pe-run-from-swap-test.sh Quennwick.exe
# The executable is one the build has marked; it is only read.
set -euo pipefail
built=${1:?names the marked executable}
marker=$(dirname "$0")/pe-run-from-swap.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# shellcheck disable=SC2046 # the four bytes, little-endian
set -- $(od -An -tu1 -j 60 -N 4 "$built")
pe=$(($1 + 256 * $2 + 65536 * $3 + 16777216 * $4))
characteristics_at=$((pe + 22))
checksum_at=$((pe + 88))
# Writes the octal-escaped BYTES at OFFSET of FILE.
put() {
  # shellcheck disable=SC2059 # the format is the bytes' octal escapes
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
flags_byte=$(od -An -tu1 -j $((characteristics_at + 1)) -N 1 "$built" | tr -d ' ')
[ $((flags_byte & 12)) -eq 12 ] || fail "$built lacks the flags: byte $flags_byte"
unmarked_byte=$(printf '\\%03o' $((flags_byte & ~12)))

# NAME EXPECTED SETUP: a copy of the built file, changed by SETUP (a
# function given the copy), must come out of the marker as EXPECTED.
marks() {
  local name=$1 expected=$2 copy=$scratch/$1.exe
  cp "$built" "$copy"
  "$3" "$copy"
  if ! bash "$marker" "$copy" 2>"$scratch/$name.err"; then
    fail "$name: $(cat "$scratch/$name.err")"
  elif ! cmp -s "$copy" "$expected"; then
    fail "$name: $(cmp -l "$copy" "$expected" | head -n 4 | tr '\n' ' ')"
  else
    echo "ok: $name"
  fi
}
already_marked() { :; }
unmarked() { put "$1" $((characteristics_at + 1)) "$unmarked_byte"; }
# The checksum of other bytes than these: the marker must compute it anew.
unmarked_with_a_stale_checksum() {
  unmarked "$1"
  put "$1" "$checksum_at" '\001\000\001\000'
}
# A checksum of 0, which says there is none, stays 0.
unmarked_without_checksum() {
  unmarked "$1"
  put "$1" "$checksum_at" '\0\0\0\0'
}
marks already_marked "$built" already_marked
marks unmarked "$built" unmarked
marks unmarked_with_a_stale_checksum "$built" unmarked_with_a_stale_checksum
cp "$built" "$scratch/without-checksum.exe"
put "$scratch/without-checksum.exe" "$checksum_at" '\0\0\0\0'
marks unmarked_without_checksum "$scratch/without-checksum.exe" unmarked_without_checksum

# NAME REASON SETUP: a file that is not a PE image fails, says why, and is
# left as it was.
refuses() {
  local name=$1 reason=$2 file=$scratch/$1 status=0
  "$3" "$file"
  cp "$file" "$file.before"
  bash "$marker" "$file" 2>"$file.err" || status=$?
  if [ "$status" -ne 1 ]; then
    fail "$name: exited with $status"
  elif ! grep -qF "not a PE image: $reason" "$file.err"; then
    fail "$name: said $(cat "$file.err")"
  elif ! cmp -s "$file" "$file.before"; then
    fail "$name: the file was changed"
  else
    echo "ok: $name refused: $(cat "$file.err")"
  fi
}
text() { head -c 200 "$(dirname "$0")/../LICENSE" >"$1"; }
# Text that starts as an MZ header does.
mz_text() { printf 'MZ%0200d\n' 0 >"$1"; }
empty() { : >"$1"; }
headers_cut_short() { head -c $((checksum_at + 2)) "$built" >"$1"; }
no_pe_signature() {
  cp "$built" "$1"
  put "$1" "$pe" 'NE'
}
a_rom_image_magic() {
  cp "$built" "$1"
  put "$1" $((pe + 24)) '\007\001'
}
refuses text "no MZ header" text
refuses mz-text "the PE header is not within the file" mz_text
refuses empty "no MZ header" empty
refuses headers-cut-short "the PE header is not within the file" headers_cut_short
refuses no-pe-signature "no PE signature" no_pe_signature
refuses unknown-optional-header "optional header magic 0x107" a_rom_image_magic

[ "$failures" -eq 0 ] || exit 1
