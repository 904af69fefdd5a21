#!/usr/bin/env bash
# Runs every shell example of the users' docs as written, against the
# simulator, and fails when one no longer works: the sh blocks of
# README.md, docs/simulator.md and packaging/README.installed.md, and the
# EXAMPLES of both manual pages. As the scenario runner does, the example
# device's address (192.0.2.10, or 127.0.0.x) becomes a loopback address
# picked here, /opt/satel becomes a scratch folder with the stand-in
# configuration manager in it, and a quennwick-sim without --address gets
# that address. A block that holds only quennwick-sim is a device, which
# the next block talks to; every other block runs in one bash, in the
# scratch folder, against a simulator of its own, and must end with status
# 0 and, where it prints one, "exit code 0". An example that cannot run
# here has a marker in front of it that says why: in Markdown the line
# <!-- not run here: WHY --> before its fence, in a manual page a comment
# line .\" not run here: WHY before its .Bd.
# A Markdown block after a line <!--output--> is what the sh block before
# it prints, 2>&1, its "exit code" line included: the run must print that,
# CRs and the blanks at line ends aside, or the example fails with the
# difference. README.md must have one, for its whole good run.
#   bash tools/docs-examples.sh BUILD_DIR [--only FILE:LINE]
#   bash tools/docs-examples.sh --list
#   bash tools/docs-examples.sh --windows WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# --list names each block that runs, as FILE:LINE, one a line; --only runs
# that block alone (with the device of a device-only block before it, and
# each earlier block that writes the file its device replays), so that
# CTest runs the blocks side by side, one test each.
# With --windows it runs the cmd examples instead, under wine, with the
# Windows build's Quennwick.exe and the Linux build's simulator: the bat
# blocks of README.md and the cmd examples of the Windows README.txt (its
# PowerShell lines are not run: wine has no PowerShell), with C:\SATEL made
# a scratch folder; and the wrapper script for a Windows configuration
# manager on Linux (docs/windows-manager-on-linux.md), run by the Linux
# Quennwick as its configuration manager with the Windows stand-in in its
# place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$1" = --windows ]; then
  exec bash "$root/tools/docs-examples-windows.sh" "$2" "$3"
fi
list=no
build=
if [ "$1" = --list ]; then
  list=yes
else
  build=$(cd "$1" && pwd)
fi
only=
if [ "${2:-}" = --only ]; then
  only=$3
fi
scratch=$(mktemp -d)
examples=$scratch/examples
mkdir "$examples" "$scratch/bin"

# shellcheck source=tools/simulator.sh
. "$root/tools/simulator.sh"
stop_and_remove_at_exit "$scratch"

# Each example block as a file of its own, its first line naming where it
# is: "FILE:LINE" or "FILE:LINE skip WHY".
extract_markdown() {
  awk -v file="$1" -v out="$examples" -v seq="$(find "$examples" -name '*.block' | wc -l)" '
    /^<!-- not run here: .* -->$/ { why = $0; sub(/^<!-- not run here: /, "", why); sub(/ -->$/, "", why); next }
    /^<!--output-->$/ { if (target == "") { print file ":" NR ": an output block with no sh block before it" > "/dev/stderr"; exit 1 }
      marked = 1; next }
    marked && /^```/ { marked = 0; shown = 1; expected = target ".expected"; printf "" > expected; next }
    shown && /^```/ { shown = 0; close(expected); next }
    shown { print > expected; next }
    marked && !/^$/ { print file ":" NR ": <!--output--> is not followed by a block" > "/dev/stderr"; exit 1 }
    /^```sh$/ { inside = 1; target = sprintf("%s/%03d.block", out, ++seq)
      print file ":" NR (why != "" ? " skip " why : "") > target; why = ""; next }
    /^```/ { if (inside) { inside = 0; close(target) } why = ""; next }
    inside { print > target; next }
    { why = "" }
  ' "$2"
}

extract_man() {
  awk -v file="$1" -v out="$examples" -v seq="$(find "$examples" -name '*.block' | wc -l)" '
    /^\.Sh / { examples = ($2 == "EXAMPLES") }
    /^\.\\" not run here: / { why = $0; sub(/^\.\\" not run here: /, "", why); next }
    examples && /^\.Bd -literal/ { inside = 1; target = out "/" sprintf("%03d", ++seq) ".block"
      print file ":" NR (why != "" ? " skip " why : "") > target; why = ""; next }
    inside && /^\.Ed/ { inside = 0; close(target); next }
    inside { line = $0; sub(/^\$ /, "", line); sub(/^    /, "", line); gsub(/\\e$/, "\\", line); print line > target }
  ' "$2"
}

for doc in README.md docs/simulator.md packaging/README.installed.md; do
  extract_markdown "$doc" "$root/$doc"
done
for page in Quennwick quennwick-sim; do
  extract_man "docs/man/$page.1.in" "$root/docs/man/$page.1.in"
done

# The README's whole run is held to a real one; without its marker the
# block would drift unseen.
if ! grep -q -x '<!--output-->' "$root/README.md"; then
  echo "docs-examples: README.md: the whole run's output has no <!--output--> marker" >&2
  exit 1
fi

# A block that holds only quennwick-sim lines is a device for the next.
device_only() { ! grep -q -v '^quennwick-sim' <(tail -n +2 "$1"); }

if [ "$list" = yes ]; then
  for block in "$examples"/*.block; do
    where=$(head -n 1 "$block")
    if [[ "$where" != *" skip "* ]] && ! device_only "$block"; then
      echo "$where"
    fi
  done
  exit 0
fi

# With --only: the last earlier block that writes the file which the
# block's device replays (a transcript, run.txt); empty when it replays
# none.
writer=
if [ -n "$only" ]; then
  candidate=
  for block in "$examples"/*.block; do
    where=$(head -n 1 "$block")
    if [ "${where%% *}" = "$only" ]; then
      replayed=$(grep -o -e '--replay [^ ]*' "$block" | head -n 1 | cut -d' ' -f2 || true)
      [ -n "$replayed" ] && writer=$candidate
      break
    fi
    if [[ "$where" != *" skip "* ]] && ! device_only "$block" &&
      grep -q -e 'run\.txt' "$block" && ! grep -q -e '--replay' "$block"; then
      candidate=${where%% *}
    fi
  done
fi

ln -s "$build/Quennwick" "$build/sim/quennwick-sim" "$scratch/bin/"
mkdir -p "$scratch/opt/satel/Config Manager"
cp "$build/tests/quennwick_stand_in_manager" "$scratch/opt/satel/Config Manager/manager"

# Output as an output block shows it: no CRs (the device's line ends, which
# a Markdown page cannot hold), no blanks at line ends, no empty lines at
# the end.
as_compared() {
  tr -d '\r' | sed -e 's/[[:blank:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

address=
# The block's text with the docs' addresses and paths made this run's.
localised() {
  sed -e "s/192\.0\.2\.10/$address/g" -e "s/127\.0\.0\.[0-9]*/$address/g" \
    -e "s|/opt/satel|$scratch/opt/satel|g" "$1"
}

# Starts the device that the block's quennwick-sim line describes, or a
# plain one, on an address of this run's, which its own --address gives
# way to.
start_device() {
  local words=() flags=()
  read -r -a words <<<"$(grep '^quennwick-sim' "$1" | head -n 1 || true)"
  for ((at = 1; at < ${#words[@]}; at++)); do
    if [ "${words[at]}" = --address ]; then
      at=$((at + 1))
    else
      flags+=("${words[at]}")
    fi
  done
  start_simulator_on_a_free_address "$build/sim/quennwick-sim" \
    "$scratch/sim.out" "$scratch/sim.err" "${flags[@]}"
}

# Examples run where their files are: run.txt, the manager's folder.
cd "$scratch"
failed=0
ran=0
device_waiting=no
for block in "$examples"/*.block; do
  where=$(head -n 1 "$block")
  tail -n +2 "$block" >"$block.body"
  # With --only, another block is passed over, unless it is the device that
  # the next one may talk to.
  if [ -n "$only" ] && [ "${where%% *}" != "$only" ] &&
    [ "${where%% *}" != "$writer" ] && ! device_only "$block"; then
    device_waiting=no
    continue
  fi
  if [[ "$where" == *" skip "* ]]; then
    if [ -f "$block.expected" ]; then
      echo "docs-examples: ${where%% skip *}: its output block cannot be checked: the block is not run" >&2
      failed=1
      continue
    fi
    echo "docs-examples: ${where%% skip *}: not run here: ${where#* skip }"
    continue
  fi
  # A device of its own replaces one that a device-only block left.
  if [ "$device_waiting" = yes ] && grep -q '^quennwick-sim' "$block.body"; then
    device_waiting=no
  fi
  if [ "$device_waiting" = no ]; then
    stop_simulator
    if ! start_device "$block.body"; then
      echo "docs-examples: $where: its device did not start: $(cat "$scratch/sim.err")" >&2
      failed=1
      continue
    fi
    address=$sim_address
  fi
  body=$(localised "$block.body")
  commands=$(grep -v '^quennwick-sim' <<<"$body" || true)
  if [ -z "$commands" ]; then
    # Only a device: the next block talks to it.
    device_waiting=yes
    echo "docs-examples: $where: the device is listening for the next example"
    continue
  fi
  device_waiting=no
  status=0
  output=$(PATH="$scratch/bin:$PATH" timeout 120 bash -c "$commands" 2>&1) || status=$?
  ran=$((ran + 1))
  if [ "$status" -ne 0 ] || grep -q 'exit code [^0]' <<<"$output"; then
    echo "docs-examples: $where: failed with status $status:" >&2
    while IFS= read -r line; do echo "    $line"; done <<<"$commands" >&2
    tail -n 20 <<<"$output" | sed 's/^/  | /' >&2
    failed=1
  elif [ -f "$block.expected" ] &&
    ! diff -u --label "the output block after it" --label "a run of it" \
      <(as_compared <"$block.expected") <(as_compared <<<"$output") >"$scratch/output.diff"; then
    echo "docs-examples: $where: its output block no longer matches a run:" >&2
    sed 's/^/  | /' "$scratch/output.diff" >&2
    failed=1
  else
    echo "docs-examples: $where: works as written"
  fi
done
[ "$ran" -gt 0 ] || { echo "docs-examples: no example found${only:+ at $only}" >&2; exit 1; }
exit "$failed"
