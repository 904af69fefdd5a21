#!/usr/bin/env bash
# Runs the tool under valgrind memcheck, for the end-to-end runner's
# --wrapper. Any memory error or leak, and any descriptor that the tool
# itself left open at exit, is written to stderr and turns the exit status
# into 99, so the scenario fails. Descriptors the tool inherited are its
# parent's business and are not counted.
#   memcheck.sh TOOL ARGUMENTS...
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --track-fds=yes \
  --suppressions="$here/memcheck.supp" --log-file="$log" "$@"
status=$?

# Each "Open file descriptor N: ..." or "Open AF_INET socket N: ..." is
# followed by where it came from; only those not "<inherited from parent>"
# are the tool's own.
left_open="$(awk '
  /== Open .*[0-9]+:/ { pending = $0; next }
  pending != "" { if ($0 !~ /<inherited from parent>/) print pending; pending = "" }
' "$log")"
if [ -n "$left_open" ]; then
  echo "memcheck: descriptors left open at exit:" >&2
  echo "$left_open" >&2
  status=99
fi
if [ "$status" -eq 99 ]; then
  grep -v 'FILE DESCRIPTORS\|<inherited from parent>\|^==[0-9]*== *$' "$log" >&2
fi
exit "$status"
