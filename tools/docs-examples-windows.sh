#!/usr/bin/env bash
# The Windows examples of the users' docs, as tools/docs-examples.sh says,
# under wine: the bat blocks of README.md, the cmd examples of the Windows
# README.txt (its transcript and its batch file checked for what they
# promise), and the docs' wrapper script for a Windows configuration
# manager on Linux.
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
cp "$windows/Recover.cmd" "$scratch/Recover.cmd"
export QUENNWICK_STAND_IN_RECORD=$scratch/record

# shellcheck source=tools/simulator.sh
. "$root/tools/simulator.sh"
stop_and_remove_at_exit "$scratch"

address=
# start_device [OPTIONS...]: a simulator with OPTIONS on an address of its
# own, which is $address.
start_device() {
  if ! start_simulator_on_a_free_address "$linux/sim/quennwick-sim" \
    "$scratch/sim.out" "$scratch/sim.err" "$@"; then
    echo "docs-examples: no device: $(cat "$scratch/sim.err")" >&2
    exit 1
  fi
  address=$sim_address
}

# The Windows name of this scratch folder on wine's Z: drive.
scratch_windows="Z:${scratch//\//\\}"

# Each example is a batch file of its own, example.N.bat, and a line
# "FILE:LINE<TAB>N" (or "FILE:LINE<TAB>skip WHY") in examples.raw. A line of
# README.md's bat blocks is one example. In README.txt, an example is a
# block of lines indented two spaces, after an empty line, that holds a
# Quennwick.exe command: the whole block, as a user types it into cmd or
# puts it in a batch file, where ^ ends a line that goes on in the next.
{
  awk -v dir="$scratch" '/^<!-- not run here: .* -->$/ { why = $0; sub(/^<!-- not run here: /, "", why); sub(/ -->$/, "", why); next }
    /^```bat$/ { inside = 1; skip = why; why = ""; next }
    /^```/ { inside = 0; next }
    inside && skip == "" { n++; print $0 > (dir "/example." n ".bat"); print FILENAME ":" NR "\t" n; next }
    inside { print FILENAME ":" NR "\tskip " skip; next }
    { why = "" }
    END { print n > (dir "/examples.count") }' "$root/README.md"
  awk -v dir="$scratch" -v n="$(cat "$scratch/examples.count")" '
    function flush() {
      if (lines > 0 && command) {
        if (synopsis) { print FILENAME ":" first "\tskip the synopsis" }
        else if (powershell) { print FILENAME ":" first "\tskip PowerShell, which wine does not have" }
        else {
          n++
          for (i = 1; i <= lines; i++) print block[i] > (dir "/example." n ".bat")
          print FILENAME ":" first "\t" n
        }
      }
      lines = 0; command = 0; synopsis = 0; powershell = 0
    }
    /^  / && (lines > 0 || previous == "") {
      if (lines == 0) first = FNR
      block[++lines] = substr($0, 3)
      if ($0 ~ /^  (\.\\)?Quennwick\.exe /) command = 1
      if ($0 ~ /^  \.\\Quennwick\.exe / || $0 ~ / `$/) powershell = 1
      if ($0 ~ /ADDRESS/) synopsis = 1
      previous = $0
      next
    }
    { flush(); previous = $0 }
    END { flush() }' "$root/packaging/windows/README.txt.in"
} >"$scratch/examples.raw"

failed=0
ran=0
# README.txt is read in a console or Notepad, at 80 columns.
if awk 'length > 80 { print FILENAME ":" FNR ": " length " columns"; wide = 1 } END { exit !wide }' \
  "$root/packaging/windows/README.txt.in" >&2; then
  failed=1
fi

# make_batch EXAMPLE BAT [SED]: BAT is the example with the device's and the
# configuration manager's place here, CR LF line ends as a Windows editor
# writes them, and the exit code of its last command as its own; SED, a sed
# script, changes it first.
make_batch() {
  local text
  text=$(sed -e "${3:-}" "$scratch/example.$1.bat")
  text=${text//192.0.2.10/$address}
  text=${text//C:\\SATEL/$scratch_windows\\SATEL}
  { echo '@echo off'; printf '%s\n' "$text"; echo '@exit /b %ERRORLEVEL%'; } |
    sed 's/$/\r/' >"$2"
}

# run_batch BAT OUT: runs BAT in cmd under wine, in the scratch folder, with
# its standard output in OUT and its standard error in OUT.err; its exit
# code is in $status.
run_batch() {
  status=0
  (cd "$scratch" && timeout 120 "$wine_run" cmd /c "$(basename "$1")" </dev/null >"$2" 2>"$2.err") || status=$?
  ran=$((ran + 1))
}

# last_line FILE: FILE's last line, without its CR.
last_line() {
  tail -n 1 "$1" | tr -d '\r'
}

# report_failure WHAT OUT: says WHAT, and shows the end of OUT and OUT.err.
report_failure() {
  echo "docs-examples: $1" >&2
  cat "$2" "$2.err" 2>/dev/null | tail -n 20 | sed 's/^/  | /' >&2
  failed=1
}

# The transcript. run.txt must fill while the run goes, since the second
# window shows it as it grows: with a configuration manager that stays a
# few seconds, the file is read meanwhile for the lines written before it
# started and none after. run.txt must then hold exactly what the same tool
# writes to a file of its own, standard error included: compared with a
# run that writes straight to one, and every reply echo checked for the
# device's reply, its CR LF included.
# Each case: what it is | the device's options | the reply echoed after
# "<<< ", as printf's %b reads it | the exit code shown | how long the
# configuration manager stays, in ms, when the run gets that far.
transcript_cases=(
  'a run that ends 0||%R1P,0,0:0\r\n|0|3000'
  'a device that answers with control bytes and a refusal|--fault 30169#1=raw:\x1b]0;owned\x07%R1P,0,0:9\r\n|\x1b]0;owned\x07%R1P,0,0:9\r\n|-1|'
)
check_transcript() {
  local where=$1 example=$2 case what device reply code stays runner midway requests replies
  for case in "${transcript_cases[@]}"; do
    IFS='|' read -r what device reply code stays <<<"$case"
    stop_simulator
    # shellcheck disable=SC2086 # the options are words
    start_device $device
    rm -f "$scratch/run.txt"
    make_batch "$example" "$scratch/example.bat"
    (
      cd "$scratch" &&
        QUENNWICK_STAND_IN_ACTION=await-death QUENNWICK_STAND_IN_WAIT_MS=${stays:-0} \
          timeout 120 "$wine_run" cmd /c example.bat </dev/null >"$scratch/out" 2>"$scratch/out.err"
    ) &
    runner=$!
    midway=0
    for _ in $(seq 1200); do
      if grep -q '^Starting configuration manager\.\.\.$' "$scratch/run.txt" 2>/dev/null &&
        ! grep -q '^Removing forwarding' "$scratch/run.txt"; then
        midway=1
        break
      fi
      kill -0 "$runner" 2>/dev/null || break
      sleep 0.1
    done
    status=0
    wait "$runner" || status=$?
    ran=$((ran + 1))
    if [ "$status" -ne $(((code + 256) % 256)) ] || [ "$(last_line "$scratch/out")" != "$code" ]; then
      report_failure "$where: $what: status $status, or the exit code $code not shown" "$scratch/out"
      continue
    fi
    if [ -n "$stays" ] && [ "$midway" -ne 1 ]; then
      report_failure "$where: $what: run.txt did not show the preparation while the configuration manager ran" "$scratch/run.txt"
      continue
    fi
    # The same command, writing straight to a file: wine itself, not cmd,
    # gives the tool the file as its output and error.
    stop_simulator
    # shellcheck disable=SC2086 # the options are words
    start_device $device
    make_batch "$example" "$scratch/direct.bat" '/^Quennwick\.exe /,/[^^]$/!d; s/ > run\.txt.*$//'
    status=0
    (cd "$scratch" && QUENNWICK_WINE_ONE_START=1 timeout 120 "$wine_run" cmd /c direct.bat </dev/null >"$scratch/direct.txt" 2>&1) || status=$?
    ran=$((ran + 1))
    # Each reply echo: "<<< ", the reply with its CR LF, and the tool's LF.
    requests=$(LC_ALL=C grep -c '^>>> ' "$scratch/run.txt" || true)
    # The dot keeps the reply's last LF from $( ).
    reply=$(printf '%b.' "$reply")
    replies=$(LC_ALL=C reply=${reply%.} awk '
      after_reply { if ($0 != "") wrong++; after_reply = 0 }
      /^<<< / { n++; if ($0 "\n" != "<<< " ENVIRON["reply"]) wrong++; after_reply = 1 }
      END { print wrong ? -n : n }' "$scratch/run.txt")
    if [ "$status" -ne $(((code + 256) % 256)) ] || ! cmp -s "$scratch/direct.txt" "$scratch/run.txt"; then
      echo "docs-examples: $where: $what: run.txt is not what the tool writes to a file (status $status):" >&2
      cmp "$scratch/direct.txt" "$scratch/run.txt" >&2 || true
      failed=1
    elif [ "$requests" -eq 0 ] || [ "$replies" -ne "$requests" ]; then
      echo "docs-examples: $where: $what: run.txt does not hold, for each of its $requests requests, the device's reply byte for byte" >&2
      failed=1
    else
      echo "docs-examples: $where: $what: works as written; run.txt${stays:+ filled as the run went and} holds the tool's bytes, the $replies replies' CR LF included"
    fi
  done
}

# The batch file of "Exit codes", with a run that ends 0 and one whose
# device refuses its first request, which ends -1: each must take its own
# branch, told by the echo line it ends with. The same batch file tested
# with "if errorlevel 1" would take the failed run for a success, which is
# why README.txt says NEQ 0.
# Each case: what it is | the device's options | a sed script for the
# batch file | the branch it must take (ok or failed) | the exit code.
batch_cases=(
  'a run that ends 0|||ok|0'
  'a run that fails|--fault 30169#1=code:4||failed|1'
  'a run that fails, tested with "if errorlevel 1"|--fault 30169#1=code:4|s/^if %ERRORLEVEL% NEQ 0 (/if errorlevel 1 (/|ok|255'
)
check_batch() {
  local where=$1 example=$2 case what device change branch code says_ok says_failed says
  says_failed=$(sed -n 's/^ *echo //p' "$scratch/example.$example.bat" | head -n 1)
  says_ok=$(sed -n 's/^ *echo //p' "$scratch/example.$example.bat" | tail -n 1)
  for case in "${batch_cases[@]}"; do
    IFS='|' read -r what device change branch code <<<"$case"
    stop_simulator
    # shellcheck disable=SC2086 # the options are words
    start_device $device
    make_batch "$example" "$scratch/example.bat" "$change"
    if [ -n "$change" ] && cmp -s "$scratch/example.$example.bat" <(sed -e "$change" "$scratch/example.$example.bat"); then
      echo "docs-examples: $where: the test for $what is not in the batch file" >&2
      failed=1
      continue
    fi
    run_batch "$scratch/example.bat" "$scratch/out"
    if [ "$branch" = ok ]; then says=$says_ok; else says=$says_failed; fi
    if [ "$status" -ne "$code" ] || [ "$(last_line "$scratch/out")" != "$says" ]; then
      report_failure "$where: $what: status $status, not $code, or the last line is not \"$says\"" "$scratch/out"
    elif [ "$code" -ne 0 ] && ! grep -q '^The configuration could not be done\.' "$scratch/out.err"; then
      report_failure "$where: $what: the run did not fail" "$scratch/out"
    else
      echo "docs-examples: $where: $what: takes the $branch branch (exit code $code)"
    fi
  done
}

while IFS=$'\t' read -r where example; do
  where=${where#"$root/"}
  case "$example" in
    skip*)
      echo "docs-examples: $where: not run here: ${example#skip }"
      continue
      ;;
  esac
  if grep -q '> run\.txt' "$scratch/example.$example.bat"; then
    check_transcript "$where" "$example"
    continue
  fi
  if grep -q '^if ' "$scratch/example.$example.bat"; then
    check_batch "$where" "$example"
    continue
  fi
  stop_simulator
  start_device
  make_batch "$example" "$scratch/example.bat"
  run_batch "$scratch/example.bat" "$scratch/out"
  if [ "$status" -ne 0 ]; then
    report_failure "$where: failed with status $status: $(head -n 1 "$scratch/example.$example.bat")" "$scratch/out"
  else
    echo "docs-examples: $where: works as written"
  fi
done <"$scratch/examples.raw"

# Recover.cmd as README.txt shows it, with the zip's own Recover.cmd beside
# Quennwick.exe: against a device left prepared it must restore and reboot
# it and end 0, and against a device that is gone end -1; its last line
# says which. Each case: what it is | the device's options, or "gone" |
# the exit code | how its last line begins.
recover_cases=(
  'a device left prepared|--left-prepared --connections 2|0|Exit code 0:'
  'a device that is gone|gone|255|Exit code -1:'
)
while IFS= read -r recover; do
  for case in "${recover_cases[@]}"; do
    IFS='|' read -r what device code says <<<"$case"
    stop_simulator
    if [ "$device" = gone ]; then
      start_device
      stop_simulator
    else
      # shellcheck disable=SC2086 # the options are words
      start_device $device
    fi
    printf '%s\r\n' "${recover//192.0.2.10/$address}" '@exit /b %ERRORLEVEL%' >"$scratch/recover.bat"
    run_batch "$scratch/recover.bat" "$scratch/out"
    final=ok
    if [ "$device" != gone ]; then
      wait "$sim_pid" 2>/dev/null || true
      sim_pid=
      grep -q 'device after connection 2: rcl=115200 radio-port=115200 radio=115200 .*service=off forwarding=off reboots=1' "$scratch/sim.out" || final=no
    fi
    if [ "$status" -ne "$code" ] || [[ "$(last_line "$scratch/out")" != "$says"* ]] || [ "$final" != ok ]; then
      report_failure "README.txt: $recover: $what: status $status, not $code, or the last line is not \"$says ...\", or the device is not restored" "$scratch/out"
    else
      echo "docs-examples: README.txt: $recover: $what: exit code $code, \"$(last_line "$scratch/out")\""
    fi
  done
done < <(sed -n 's/^  \(Recover\.cmd .*\)$/\1/p' "$root/packaging/windows/README.txt.in")
grep -q '^  Recover\.cmd ' "$root/packaging/windows/README.txt.in" ||
  { echo "docs-examples: README.txt shows no Recover.cmd line" >&2; failed=1; }

# The docs' wrapper, with the stand-in's Linux path in place of the
# manager's, as the configuration manager of the Linux tool. It is in
# README.md, or in the page of its own that README.md points to.
wrapper=$scratch/run-manager
for wrapper_doc in README.md docs/windows-manager-on-linux.md; do
  [ -f "$root/$wrapper_doc" ] || continue
  awk '/^#!\/bin\/sh$/ { inside = 1 } inside && /^```$/ { exit } inside { print }' \
    "$root/$wrapper_doc" |
    sed "s|/opt/satel/CONFIG MANAGER|$scratch/SATEL/CONFIG MANAGER|" >"$wrapper"
  grep -q '^exec wine ' "$wrapper" && break
done
chmod +x "$wrapper"
grep -q '^exec wine ' "$wrapper" ||
  { echo "docs-examples: neither README.md nor docs/windows-manager-on-linux.md has a wrapper script" >&2; exit 1; }
grep -q "^cd \"$scratch/SATEL/CONFIG MANAGER\"" "$wrapper" ||
  { echo "docs-examples: $wrapper_doc's wrapper does not go to the manager's folder" >&2; exit 1; }
stop_simulator
start_device
rm -f "$QUENNWICK_STAND_IN_RECORD"
status=0
"$linux/Quennwick" /ip "$address" /reboot y "$wrapper" >"$scratch/out" 2>&1 || status=$?
ran=$((ran + 1))
# The manager's first record line is the folder it runs in: its own.
ran_in=$(head -n 1 "$QUENNWICK_STAND_IN_RECORD" 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ ! -s "$QUENNWICK_STAND_IN_RECORD" ]; then
  echo "docs-examples: $wrapper_doc's wrapper for a Windows configuration manager failed with status $status" >&2
  tail -n 20 "$scratch/out" | sed 's/^/  | /' >&2
  failed=1
elif [ "$ran_in" != "$scratch_windows\SATEL\CONFIG MANAGER" ]; then
  echo "docs-examples: $wrapper_doc's wrapper ran the configuration manager in $ran_in, not in its own folder" >&2
  failed=1
else
  echo "docs-examples: $wrapper_doc's wrapper for a Windows configuration manager: works as written"
fi
[ "$ran" -gt 1 ] || { echo "docs-examples: no example found" >&2; exit 1; }
exit "$failed"
