#!/usr/bin/env bash
# The Windows examples of the users' docs, as tools/docs-examples.sh says,
# under wine: the bat blocks of README.md, the Quennwick.exe lines of the
# Windows README.txt, and README.md's wrapper script for a Windows
# configuration manager on Linux.
#   bash tools/docs-examples-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
scratch=$(mktemp -d)
wine_run=$root/tools/wine-run.sh
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
# The docs' C:\SATEL\CONFIG MANAGER\MANAGER.EXE, and Quennwick.exe in the
# folder that the examples run in.
mkdir -p "$scratch/SATEL/CONFIG MANAGER"
cp "$windows/tests/quennwick_stand_in_manager.exe" "$scratch/SATEL/CONFIG MANAGER/MANAGER.EXE"
cp "$windows/Quennwick.exe" "$scratch/Quennwick.exe"
export QUENNWICK_STAND_IN_RECORD=$scratch/record

# shellcheck source=tools/simulator.sh
. "$root/tools/simulator.sh"
stop_and_remove_at_exit "$scratch"

address=
start_device() {
  if ! start_simulator_on_a_free_address "$linux/sim/quennwick-sim" \
    "$scratch/sim.out" "$scratch/sim.err"; then
    echo "docs-examples: no device: $(cat "$scratch/sim.err")" >&2
    exit 1
  fi
  address=$sim_address
}

# The Windows name of this scratch folder on wine's Z: drive.
scratch_windows="Z:${scratch//\//\\}"

# Each example: "FILE:LINE<TAB>COMMAND", continuation lines joined.
{
  awk '/^<!-- not run here: .* -->$/ { why = $0; sub(/^<!-- not run here: /, "", why); sub(/ -->$/, "", why); next }
    /^```bat$/ { inside = 1; skip = why; why = ""; next }
    /^```/ { inside = 0; next }
    inside && skip == "" { print FILENAME ":" NR "\t" $0; next }
    inside { print FILENAME ":" NR "\tskip " skip; next }
    { why = "" }' "$root/README.md"
  awk '/^  (\.\\)?Quennwick\.exe / { line = $0; start = NR
      while (line ~ / [\^`]$/ && (getline more) > 0) {
        sub(/ [\^`]$/, "", line); sub(/^ */, " ", more); line = line more }
      if (line ~ /ADDRESS/) { print FILENAME ":" start "\tskip the synopsis"; next }
      print FILENAME ":" start "\t" line }' "$root/packaging/windows/README.txt.in"
} >"$scratch/examples.raw"

failed=0
ran=0
# README.txt is read in a console or Notepad, at 80 columns.
if awk 'length > 80 { print FILENAME ":" FNR ": " length " columns"; wide = 1 } END { exit !wide }' \
  "$root/packaging/windows/README.txt.in" >&2; then
  failed=1
fi
while IFS=$'\t' read -r where command; do
  where=${where#"$root/"}
  case "$command" in
    skip*)
      echo "docs-examples: $where: not run here: ${command#skip }"
      continue
      ;;
    *'.\Quennwick.exe'*)
      echo "docs-examples: $where: not run here: PowerShell, which wine does not have"
      continue
      ;;
  esac
  command=${command#"${command%%[! ]*}"}
  stop_simulator
  start_device
  command=${command//192.0.2.10/$address}
  command=${command//C:\\SATEL/$scratch_windows\\SATEL}
  # A batch file holds the line exactly as typed, quotes and all.
  printf '@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$command" >"$scratch/example.bat"
  status=0
  (cd "$scratch" && timeout 120 "$wine_run" cmd /c example.bat </dev/null >"$scratch/out" 2>&1) || status=$?
  ran=$((ran + 1))
  if [ "$status" -ne 0 ]; then
    echo "docs-examples: $where: failed with status $status: $command" >&2
    tail -n 20 "$scratch/out" | sed 's/^/  | /' >&2
    failed=1
  else
    echo "docs-examples: $where: works as written"
  fi
done <"$scratch/examples.raw"

# README.md's wrapper, with the stand-in's Linux path in place of the
# manager's, as the configuration manager of the Linux tool.
wrapper=$scratch/run-manager
awk '/^#!\/bin\/sh$/ { inside = 1 } inside && /^```$/ { exit } inside { print }' \
  "$root/README.md" |
  sed "s|/opt/satel/CONFIG MANAGER|$scratch/SATEL/CONFIG MANAGER|" >"$wrapper"
chmod +x "$wrapper"
grep -q '^exec wine ' "$wrapper" || { echo "docs-examples: README.md has no wrapper script" >&2; exit 1; }
grep -q "^cd \"$scratch/SATEL/CONFIG MANAGER\"" "$wrapper" ||
  { echo "docs-examples: README.md's wrapper does not go to the manager's folder" >&2; exit 1; }
stop_simulator
start_device
rm -f "$QUENNWICK_STAND_IN_RECORD"
status=0
"$linux/Quennwick" /ip "$address" /reboot y "$wrapper" >"$scratch/out" 2>&1 || status=$?
ran=$((ran + 1))
# The manager's first record line is the folder it runs in: its own.
ran_in=$(head -n 1 "$QUENNWICK_STAND_IN_RECORD" 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ ! -s "$QUENNWICK_STAND_IN_RECORD" ]; then
  echo "docs-examples: README.md's wrapper for a Windows configuration manager failed with status $status" >&2
  tail -n 20 "$scratch/out" | sed 's/^/  | /' >&2
  failed=1
elif [ "$ran_in" != "$scratch_windows\SATEL\CONFIG MANAGER" ]; then
  echo "docs-examples: README.md's wrapper ran the configuration manager in $ran_in, not in its own folder" >&2
  failed=1
else
  echo "docs-examples: README.md's wrapper for a Windows configuration manager: works as written"
fi
[ "$ran" -gt 1 ] || { echo "docs-examples: no example found" >&2; exit 1; }
exit "$failed"
