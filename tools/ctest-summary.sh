#!/usr/bin/env bash
# Sums up a CTest run from the JUnit file it wrote (ctest --output-junit).
# The first line is "N passed, N failed, N skipped", the second how many
# tests ran and how long the test step took; then one line for each
# failed test, and one for each reason a test gave for its skip, with how
# many gave it. As CTest counts them, a test skipped by SKIP_RETURN_CODE or
# SKIP_REGULAR_EXPRESSION is skipped, and one it did not run for a failed
# fixture or a missing program is failed; a disabled test is skipped. A
# skip's reason is what GoogleTest prints after "Skipped", or what the
# scenario runner prints after "skipped: ", or else CTest's own word.
#   bash tools/ctest-summary.sh JUNIT_FILE
set -euo pipefail
if [ "$#" -ne 1 ] || [ ! -r "$1" ]; then
  echo "usage: bash tools/ctest-summary.sh JUNIT_FILE (a readable file)" >&2
  exit 2
fi

awk '
  function attribute(line, name,    found) {
    if (!match(line, " " name "=\"[^\"]*\"")) return ""
    found = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
    return unescaped(found)
  }
  function unescaped(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  # The reason in a skipped test'"'"'s output, or "" when it gives none.
  function reason_in(output,    lines, count, i, reason, inside) {
    count = split(output, lines, "\n")
    for (i = 1; i <= count; i++) {
      if (inside && lines[i] ~ /^\[  SKIPPED \]/) break
      if (inside && lines[i] != "") reason = reason (reason == "" ? "" : " ") lines[i]
      if (lines[i] ~ /: Skipped$/) inside = 1
    }
    if (reason != "") return reason
    for (i = 1; i <= count; i++) {
      if (match(lines[i], /: skipped: /)) return substr(lines[i], RSTART + RLENGTH)
    }
    return ""
  }
  # The test step'"'"'s time, an attribute of the suite on a line of its own.
  !cases && /^[ \t]*time="[0-9.]*"/ { split($0, quoted, "\""); seconds = quoted[2] }
  /<testcase / {
    cases++
    name = attribute($0, "name"); sub(/  # GetParam\(\) = .*/, "", name)
    status = attribute($0, "status"); message = ""; output = ""
  }
  /<skipped message=/ { message = attribute($0, "message") }
  /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
  inside {
    ends = sub(/<\/system-out>.*/, "")
    output = output (output == "" ? "" : "\n") unescaped($0)
    if (ends) inside = 0
    next
  }
  /<\/testcase>/ {
    if (status == "run") {
      passed++
    } else if (status == "disabled" || (status == "notrun" && message ~ /^SKIP_/)) {
      skipped++
      why = status == "disabled" ? "disabled" : reason_in(output)
      if (why == "") why = message
      if (!(why in skips)) { order[++reasons] = why; first[why] = name }
      skips[why]++
    } else {
      failed++
      failures[failed] = name (status == "notrun" ? " (not run: " message ")" : "")
    }
  }
  END {
    printf "%d passed, %d failed, %d skipped\n", passed, failed, skipped
    printf "%d tests, in %s s\n", cases, seconds
    for (i = 1; i <= failed; i++) print "failed: " failures[i]
    for (i = 1; i <= reasons; i++) {
      why = order[i]
      printf "skipped (%d): %s [%s%s]\n", skips[why], why, first[why],
        skips[why] == 1 ? "" : " and " skips[why] - 1 " more"
    }
  }
' "$1"
