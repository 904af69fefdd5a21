#!/usr/bin/env bash
# Makes the Linux packages and checks them as a packager and a user would:
# lintian with no error or warning, the tarball's file list, the .deb
# unpacked into a scratch directory (nothing is installed on the machine),
# its Quennwick run once against its quennwick-sim, and both manual pages
# formatted without a warning. With a Windows build in build/windows, also
# checks the zip: its file list, CR LF text files and an exe without debug
# sections (its version resource is read back by the Windows leg's tests).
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

echo "== lintian $deb"
lintian --fail-on error,warning "$deb"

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
cleanup() {
  stop_simulator
  rm -rf "$scratch"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin

echo "== the unpacked Quennwick against the unpacked quennwick-sim"
# A loopback address of its own, so that runs side by side do not meet.
for _ in $(seq 20); do
  address=127.$((RANDOM % 200 + 16)).$((RANDOM % 256)).$((RANDOM % 254 + 1))
  start_simulator "$bin/quennwick-sim" "$scratch/sim.out" "$scratch/sim.err" \
    --address "$address" --connections 2 --left-prepared && break
  grep -q 'Address already in use' "$scratch/sim.err" || fail "$(cat "$scratch/sim.err")"
done
[ -n "$sim_pid" ] || fail "no free loopback address for the simulator"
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
grep -qF 'Usage: Quennwick [/force] [/device (OEM20|OEM22)]/ip <ip-address> /reboot y|n <path to configuration executable>' \
  "$scratch/Quennwick.txt" || fail "Quennwick(1) lacks the exact usage line"

zip=build/windows/Quennwick-${version}-windows-x86_64.zip
if [ ! -f "$zip" ]; then
  echo "package-check: no $zip; the Windows zip is not checked"
  exit 0
fi
echo "== the Windows zip"
actual=$(unzip -Z1 "$zip" | sort)
[ "$actual" = "LICENSE.txt
Quennwick.exe
README.txt" ] || fail "the zip holds:
$actual"
mkdir "$scratch/zip"
unzip -q "$zip" -d "$scratch/zip"
for text in LICENSE.txt README.txt; do
  lines=$(wc -l <"$scratch/zip/$text")
  crlf=$(grep -c $'\r$' "$scratch/zip/$text" || true)
  [ "$lines" -eq "$crlf" ] || fail "$text: $crlf of $lines lines end in CR LF"
done
if x86_64-w64-mingw32-objdump -h "$scratch/zip/Quennwick.exe" | grep -q '\.debug'; then
  fail "Quennwick.exe has debug sections"
fi
echo "LICENSE.txt, Quennwick.exe (no debug sections), README.txt (CR LF)"
