#!/usr/bin/env bash
# Marks a Windows executable in place to run from the swap file when it
# lies on removable media or a network share:
#   bash tools/pe-run-from-swap.sh Quennwick.exe
# Windows pages an image's code in from its file as it runs. With
# IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP (0x0400) and
# IMAGE_FILE_NET_RUN_FROM_SWAP (0x0800) in the file header's
# Characteristics it copies the image to the swap file first, so a USB
# stick or a share that goes away while the tool waits for the
# configuration manager (or while its hand-over copy does) no longer ends
# the run, and the stick is not held in use. GNU ld has no option for
# them, so the MinGW build runs this on Quennwick.exe after it links it
# (CMakeLists.txt). The header's checksum, which ld fills in, is computed
# again over the changed file; a checksum of 0, which says there is
# none, stays 0. Running it again leaves the same bytes, and the size
# never changes. A file that is not a PE image fails, with the reason.
set -euo pipefail
exe=${1:?names the executable}
fail() {
  echo "pe-run-from-swap: $exe: $*" >&2
  exit 1
}
if ! [ -f "$exe" ] || ! [ -r "$exe" ] || ! [ -w "$exe" ]; then
  fail "no readable and writable file"
fi
size=$(wc -c <"$exe")

# The little-endian number of COUNT bytes at OFFSET.
number_at() {
  od -An -v -tu1 -j "$1" -N "$2" "$exe" |
    awk -v count="$2" '{ for (i = 1; i <= NF; i++) bytes[n++] = $i }
      END { if (n != count) exit 1
            for (i = n - 1; i >= 0; i--) value = value * 256 + bytes[i]
            printf "%.0f\n", value }'
}
# Writes VALUE as COUNT little-endian bytes at OFFSET, in place.
write_at() {
  local offset=$1 count=$2 value=$3 escapes="" i
  for ((i = 0; i < count; i++)); do
    escapes+=$(printf '\\%03o' $((value >> (8 * i) & 255)))
  done
  # shellcheck disable=SC2059 # the format is the bytes' octal escapes
  printf "$escapes" | dd of="$exe" bs=1 seek="$offset" count="$count" conv=notrunc 2>/dev/null ||
    fail "could not write $count bytes at offset $offset"
}

if [ "$size" -lt 64 ] || [ "$(number_at 0 2)" -ne $((0x5a4d)) ]; then
  fail "not a PE image: no MZ header"
fi
pe=$(number_at 60 4)
# The file header follows the signature; the optional header, where the
# checksum is 64 bytes in for PE32 and PE32+ alike, follows the file header.
characteristics_at=$((pe + 22))
checksum_at=$((pe + 88))
[ $((checksum_at + 4)) -le "$size" ] ||
  fail "not a PE image: the PE header is not within the file"
[ "$(number_at "$pe" 4)" -eq $((0x4550)) ] || fail "not a PE image: no PE signature"
magic=$(number_at $((pe + 24)) 2)
[ "$magic" -eq $((0x10b)) ] || [ "$magic" -eq $((0x20b)) ] ||
  fail "not a PE image: optional header magic $(printf '%#x' "$magic")"
[ "$(number_at $((pe + 20)) 2)" -ge 68 ] || fail "not a PE image: no checksum in its optional header"

characteristics=$(number_at "$characteristics_at" 2)
write_at "$characteristics_at" 2 $((characteristics | 0x0400 | 0x0800))

# The PE checksum: the file's 16-bit little-endian words, the checksum
# field read as 0 and an odd last byte as a word of its own, added with
# the carries folded back in, plus the file's length.
if [ "$(number_at "$checksum_at" 4)" -ne 0 ]; then
  checksum=$(od -An -v -tu1 "$exe" | awk -v skip="$checksum_at" -v size="$size" '
    { for (i = 1; i <= NF; i++) {
        if (n < skip || n >= skip + 4) {
          if (n % 2) sum += $i * 256; else sum += $i
        }
        n++
      } }
    END { while (sum > 65535) sum = sum % 65536 + int(sum / 65536)
          printf "%.0f\n", sum + size }')
  write_at "$checksum_at" 4 "$checksum"
fi
