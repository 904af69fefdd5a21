#!/usr/bin/env bash
# Makes the Linux packages and checks them as a packager and a user would:
# their SHA256SUMS, lintian at its pedantic level, the tarball's file list,
# the newest glibc that the programs of both need against the one that
# README.md states, and the libraries they need, the .deb unpacked into a
# scratch directory (nothing is installed on the machine), its Quennwick
# run once against its quennwick-sim, both manual pages formatted without
# a warning by man and by mandoc -Tlint, and install-deps.sh as a user
# with neither root nor sudo. With a Windows build in build/windows, also
# checks the zip: its SHA256SUMS, its file list, CR LF text files, a
# README.txt without README.txt.in's notes for the sources, an exe
# without debug sections (its version resource is read back by the Windows
# leg's tests) that runs from the swap file off removable and network
# media, with the PE checksum of its bytes, and the signing step with a
# throwaway certificate made here: given by relative paths, as the docs
# show, and failing, with the reason, for a wrong key or a missing file.
#   bash tools/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(Quennwick VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
fail() {
  echo "package-check: $*" >&2
  exit 1
}

cmake --workflow --preset package
deb=build/package/quennwick_${version}_amd64.deb
tarball=build/package/quennwick-${version}-linux-x86_64.tar.gz

echo "== SHA256SUMS"
(cd build/package && sha256sum --check --strict SHA256SUMS)

echo "== lintian $deb"
# Every tag above pedantic fails; a kept one is overridden in
# packaging/debian/lintian-overrides, with its reason.
tags=$(lintian --info --display-experimental --pedantic "$deb" 2>&1 | grep -v '^running with root' || true)
[ -z "$tags" ] || fail "lintian: $tags"

echo "== the tarball's files"
top=quennwick-${version}-linux-x86_64
expected="$top/LICENSE
$top/bin/Quennwick
$top/bin/quennwick-sim
$top/share/doc/quennwick/README.md
$top/share/doc/quennwick/changelog.gz
$top/share/doc/quennwick/copyright
$top/share/man/man1/Quennwick.1.gz
$top/share/man/man1/quennwick-sim.1.gz"
actual=$(tar tzf "$tarball" | grep -v '/$' | sort)
[ "$actual" = "$expected" ] || fail "the tarball holds:
$actual"

# shellcheck source=tools/simulator.sh
. tools/simulator.sh
scratch=$(mktemp -d)
stop_and_remove_at_exit "$scratch"
dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
mkdir "$scratch/tarball"
tar xzf "$tarball" -C "$scratch/tarball"

echo "== the glibc that the programs need, against README.md's"
# The newest glibc symbol version that a packaged program takes is the
# oldest glibc it starts on: README.md must name that one, and the .deb
# must depend on it. A program needs nothing beyond glibc and libgcc_s,
# which every Debian and Ubuntu glibc depends on.
# The phrase may wrap: README.md is read as one line.
stated=$(tr '\n' ' ' <README.md | tr -s ' ' |
  sed -n 's/.*Linux on x86_64 with glibc \([0-9][0-9.]*[0-9]\) or later.*/\1/p')
[ -n "$stated" ] || fail "README.md has no \"Linux on x86_64 with glibc X.YY or later\""
highest=
libgcc_s=no
for program in "$bin"/* "$scratch/tarball/$top"/bin/*; do
  name=${program#"$scratch"/}
  symbols=$(objdump -T "$program")
  glibc=$(grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' <<<"$symbols" | sed 's/^GLIBC_//' | sort -uV | tail -n 1)
  [ -n "$glibc" ] || fail "objdump -T $name: no GLIBC_ symbol version"
  newest=$(awk -v want="GLIBC_$glibc" '{
      for (i = 1; i < NF; i++) { field = $i; gsub(/[()]/, "", field); if (field == want) print $NF }
    }' <<<"$symbols" | sort -u | tr '\n' ' ')
  libraries=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | tr '\n' ' ')
  for library in $libraries; do
    case "$library" in
      libc.so.6 | ld-linux-x86-64.so.2) ;;
      libgcc_s.so.1) libgcc_s=yes ;;
      *) fail "$name needs $library, beyond glibc and libgcc_s: $libraries" ;;
    esac
  done
  echo "$name: glibc $glibc (${newest% }); needs ${libraries% }"
  highest=$(printf '%s\n' "${highest:-0}" "$glibc" | sort -V | tail -n 1)
done
[ "$highest" = "$stated" ] ||
  fail "the packaged programs need glibc $highest, but README.md states glibc $stated or later"
depends=$(dpkg-deb -f "$deb" Depends)
grep -qE "(^|, )libc6 \(>= $stated\)(,|$)" <<<"$depends" ||
  fail "the .deb's Depends: $depends; README.md states glibc $stated or later"
if [ "$libgcc_s" = yes ]; then
  grep -qE '(^|, )libgcc-s1( |,|$)' <<<"$depends" ||
    fail "the programs need libgcc_s.so.1, which the .deb's Depends lack: $depends"
fi
echo "glibc $highest, as README.md states; Depends: $depends"

echo "== the unpacked Quennwick against the unpacked quennwick-sim"
start_simulator_on_a_free_address "$bin/quennwick-sim" "$scratch/sim.out" \
  "$scratch/sim.err" --connections 2 --left-prepared ||
  fail "the simulator did not start: $(cat "$scratch/sim.err")"
address=$sim_address
status=0
"$bin/Quennwick" /force /reboot y /ip "$address" /bin/true >"$scratch/run.out" || status=$?
wait "$sim_pid" || fail "the simulator failed"
sim_pid=
[ "$status" -eq 0 ] || fail "Quennwick exited with $status"
final="device after connection 2: rcl=115200 radio-port=115200 radio=115200 model=none service=off forwarding=off reboots=1"
grep -qF "$final" "$scratch/sim.out" || fail "the device was not restored: $(cat "$scratch/sim.out")"
echo "Quennwick exited with 0; $final"

echo "== the manual pages"
for page in Quennwick quennwick-sim; do
  file=$scratch/root/usr/share/man/man1/$page.1.gz
  MANWIDTH=80 man --warnings -l "$file" >"$scratch/$page.txt" 2>"$scratch/$page.err"
  [ ! -s "$scratch/$page.err" ] || fail "man $page: $(cat "$scratch/$page.err")"
  grep -q '^NAME' "$scratch/$page.txt" || fail "man $page has no NAME"
  echo "$page(1): $(wc -l <"$scratch/$page.txt") lines, no warning"
done
for page in Quennwick quennwick-sim; do
  zcat "$scratch/root/usr/share/man/man1/$page.1.gz" >"$scratch/$page.1"
  lint=$(mandoc -Tlint -W warning "$scratch/$page.1" 2>&1 || true)
  [ -z "$lint" ] || fail "mandoc $page: $lint"
done
echo "mandoc -Tlint: no warning"

echo "== install-deps.sh with neither root nor sudo"
# A user whose machine lacks a package: the packages are named, and it
# stops. dpkg-query here says that nothing is installed.
fake=$scratch/fake-bin
mkdir "$fake"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
chmod 755 "$fake" "$fake/dpkg-query" "$scratch"
for command in bash apt-get id dirname mktemp cat rm grep sed env; do
  ln -s "$(command -v "$command")" "$fake/$command"
done
status=0
message=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i PATH="$fake" bash tools/install-deps.sh package 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "install-deps.sh as nobody exited with $status: $message"
grep -qF "not root and no sudo here; as root, run: apt-get install cmake g++ ninja-build" <<<"$message" ||
  fail "install-deps.sh as nobody said: $message"
echo "status 1: $(tail -n 1 <<<"$message")"

grep -qF 'Usage: Quennwick [/force] [/device (OEM20|OEM22)]/ip <ip-address> /reboot y|n <path to configuration executable>' \
  "$scratch/Quennwick.txt" || fail "Quennwick(1) lacks the exact usage line"

zip=build/windows/Quennwick-${version}-windows-x86_64.zip
if [ ! -f "$zip" ]; then
  echo "package-check: no $zip; the Windows zip is not checked"
  exit 0
fi
echo "== the Windows zip"
(cd build/windows && sha256sum --check --strict SHA256SUMS)
actual=$(unzip -Z1 "$zip" | sort)
[ "$actual" = "LICENSE.txt
Quennwick.exe
README.txt
Recover.cmd" ] || fail "the zip holds:
$actual"
mkdir "$scratch/zip"
unzip -q "$zip" -d "$scratch/zip"
for text in LICENSE.txt README.txt Recover.cmd; do
  lines=$(wc -l <"$scratch/zip/$text")
  crlf=$(grep -c $'\r$' "$scratch/zip/$text" || true)
  [ "$lines" -eq "$crlf" ] || fail "$text: $crlf of $lines lines end in CR LF"
done
# README.txt.in's notes for the sources stay out of what the engineer reads.
if grep -q -e '^#' -e 'Scenario:' "$scratch/zip/README.txt"; then
  fail "README.txt holds a note for the sources: $(grep -e '^#' -e 'Scenario:' "$scratch/zip/README.txt" | head -n 3)"
fi
if x86_64-w64-mingw32-objdump -h "$scratch/zip/Quennwick.exe" | grep -q '\.debug'; then
  fail "Quennwick.exe has debug sections"
fi
# Windows' own DLLs only, and the hardening that the loader and the linker
# give: ASLR with high-entropy addresses, and no execution of data.
headers=$(x86_64-w64-mingw32-objdump -p "$scratch/zip/Quennwick.exe")
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | LC_ALL=C sort | tr '\n' ' ')
[ "$dlls" = "ADVAPI32.dll KERNEL32.dll SHLWAPI.dll USER32.dll WS2_32.dll msvcrt.dll " ] ||
  fail "Quennwick.exe needs other DLLs than Windows' own: $dlls"
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
  grep -q "^[[:space:]]*$flag\$" <<<"$headers" || fail "Quennwick.exe lacks $flag"
done
# Copied to the swap file before it runs from a USB stick or a network
# share, with the header's checksum still the file's: osslsigncode computes
# it apart from the build's step (tools/pe-run-from-swap.sh).
characteristics=$(sed -n 's/^Characteristics 0x\([0-9a-f]*\)$/\1/p' <<<"$headers")
[ -n "$characteristics" ] || fail "objdump -p Quennwick.exe shows no Characteristics"
echo "Quennwick.exe: Characteristics 0x$characteristics"
for flag in 0x0400:IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP 0x0800:IMAGE_FILE_NET_RUN_FROM_SWAP; do
  (((16#$characteristics & ${flag%%:*}) != 0)) || fail "Quennwick.exe lacks ${flag#*:}"
done
checksum=$(osslsigncode verify -in "$scratch/zip/Quennwick.exe" 2>&1 || true)
if grep -q 'invalid PE checksum' <<<"$checksum" || ! grep -q '^PE checksum *: [0-9A-F]*$' <<<"$checksum"; then
  fail "Quennwick.exe's PE checksum: $checksum"
fi
echo "Quennwick.exe: $(grep '^PE checksum' <<<"$checksum"), the file's"
echo "LICENSE.txt, Quennwick.exe (no debug sections, Windows' DLLs only, ASLR and NX, run from swap), README.txt (CR LF, no notes for the sources), Recover.cmd (CR LF)"

echo "== the signing step, with a throwaway certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quennwick test signing" \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$scratch/other-key.pem" 2>/dev/null
# Relative paths, as the docs give them: cpack --preset packs in the build
# directory, yet they are taken from where cpack was run.
keys=$(realpath --relative-to=. "$scratch")
QUENNWICK_SIGN_CERT=$keys/cert.pem QUENNWICK_SIGN_KEY=$keys/key.pem \
  cpack --preset windows -B "$scratch/signed" >"$scratch/signed.log" 2>&1 ||
  fail "the signed package: $(cat "$scratch/signed.log")"
mkdir "$scratch/signed-zip"
unzip -q "$scratch/signed/$(basename "$zip")" -d "$scratch/signed-zip"
osslsigncode verify -CAfile "$scratch/cert.pem" -in "$scratch/signed-zip/Quennwick.exe" \
  >"$scratch/verify.log" 2>&1 || fail "osslsigncode verify: $(cat "$scratch/verify.log")"
grep -q "Signature verification: ok" "$scratch/verify.log" || fail "$(cat "$scratch/verify.log")"
cmp -s "$scratch/signed-zip/Quennwick.exe" "$scratch/zip/Quennwick.exe" &&
  fail "the signed Quennwick.exe is the unsigned one"
signed_headers=$(x86_64-w64-mingw32-objdump -p "$scratch/signed-zip/Quennwick.exe")
grep -q "^Characteristics 0x$characteristics\$" <<<"$signed_headers" ||
  fail "signing changed Quennwick.exe's Characteristics from 0x$characteristics"
echo "Quennwick.exe signed and verified"

# A failing sign makes no zip, and its reason comes before the line that
# says so.
unsigned() {
  local name=$1 reason=$2
  shift 2
  if "$@" >"$scratch/$name.log" 2>&1; then fail "$name: packaged without a signature"; fi
  [ ! -e "$scratch/$name/$(basename "$zip")" ] || fail "$name: a zip was made"
  awk -v reason="$reason" 'index($0, reason) { seen = 1 }
    seen && /sign-exe: signing Quennwick.exe failed/ { said = 1 }
    END { exit !said }' "$scratch/$name.log" ||
    fail "$name: no \"$reason\" before the failure: $(cat "$scratch/$name.log")"
  echo "$name: $(grep -F 'sign-exe:' "$scratch/$name.log")"
}
# From another directory, with PWD still naming this one as env -C leaves
# it: only if the relative paths are found there can OpenSSL tell that the
# key is not the certificate's.
config=$PWD/build/windows/CPackConfig.cmake
unsigned mismatched "key values mismatch" env -C "$scratch" \
  QUENNWICK_SIGN_CERT=cert.pem QUENNWICK_SIGN_KEY=other-key.pem \
  cpack --config "$config" -B "$scratch/mismatched"
unsigned missing "QUENNWICK_SIGN_KEY=$keys/none.pem: no readable file at $(realpath "$scratch")/none.pem" \
  env QUENNWICK_SIGN_CERT="$keys/cert.pem" QUENNWICK_SIGN_KEY="$keys/none.pem" \
  cpack --preset windows -B "$scratch/missing"
