#!/usr/bin/env bash
# The direction of the layers (docs/layout.md), read from every include
# line of the tool's and the simulator's code, however it is spaced or
# commented: each folder includes only the layers below it; outside
# platform/ and sim/ only the C++ standard library comes in angle
# brackets, so that the layers reach the system through platform.h alone;
# platform.h itself includes the standard library only. An include line
# that cannot be read fails too.
#   bash tools/include-check.sh [TREE]   (the checkout this is in by default)
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$tree"

may_include() {
  case "$1" in
    platform/platform.h) echo "" ;;
    link/*) echo "link/ platform/platform.h" ;;
    launcher/*) echo "launcher/ platform/platform.h" ;;
    app/* | bridge/*) echo "app/ bridge/ link/ launcher/ platform/platform.h" ;;
    platform/*/entry.cpp) echo "platform/platform.h ${1%/*}/ app/entry_point.h" ;;
    platform/test_hooks.h) echo "" ;;
    platform/*) echo "platform/platform.h platform/test_hooks.h ${1%/*}/" ;;
    sim/*) echo "sim/" ;;
  esac
}

# Folders whose angle-bracket includes may only be the standard library's.
standard_only() {
  case "$1" in
    platform/platform.h | app/* | bridge/* | link/* | launcher/*) return 0 ;;
    *) return 1 ;;
  esac
}

include_line='^[[:space:]]*#[[:space:]]*include'
readable='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"][[:space:]]*(//.*|/\*.*)?$'
against=0
while IFS= read -r file; do
  while IFS= read -r line; do
    if ! [[ "$line" =~ $readable ]]; then
      echo "$file: cannot read the include line: $line"
      against=1
      continue
    fi
    bracket=${BASH_REMATCH[1]}
    included=${BASH_REMATCH[2]}
    if [ "$bracket" = "<" ]; then
      # The standard library's headers have plain names: <string>,
      # <cstdint>; the system's have a .h or a folder.
      if standard_only "$file" && ! [[ "$included" =~ ^[a-z_]+$ ]]; then
        echo "$file includes <$included>: outside platform/ and sim/, the system is reached through platform.h"
        against=1
      fi
      continue
    fi
    allowed=no
    for prefix in $(may_include "$file"); do
      case "$included" in "$prefix"*) allowed=yes ;; esac
    done
    if [ "$allowed" = no ]; then
      echo "$file includes \"$included\", against the direction of the layers"
      against=1
    fi
  done < <(grep -E "$include_line" "$file" || true)
done < <(find app bridge launcher link platform sim -name '*.cpp' -o -name '*.h' | sort)
exit "$against"
