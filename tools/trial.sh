#!/usr/bin/env bash
# Tries the whole job without hardware: builds the tool, starts a device on
# 127.0.0.1 that accepts every request, and runs Quennwick against it with a
# stand-in configuration manager. Leaves nothing running behind it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --parallel \
  --target Quennwick quennwick_stand_in_manager quennwick_accepting_device >/dev/null

build=build/default
work=$(mktemp -d)
device_pid=
cleanup() {
  if [ -n "$device_pid" ]; then
    kill "$device_pid" 2>/dev/null || true
    wait "$device_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

manager_dir="$work/config manager"
mkdir -p "$manager_dir"
cp "$build/tests/quennwick_stand_in_manager" "$manager_dir/manager"
export QUENNWICK_STAND_IN_RECORD="$work/record"

"$build/tests/quennwick_accepting_device" 127.0.0.1 2 >"$work/device.log" &
device_pid=$!
for _ in $(seq 50); do
  grep -q listening "$work/device.log" 2>/dev/null && break
  kill -0 "$device_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q listening "$work/device.log" 2>/dev/null; then
  echo "trial: the stand-in device could not listen on 127.0.0.1:61969" >&2
  exit 1
fi

echo "\$ Quennwick /ip 127.0.0.1 /reboot y /device oem22 \"$manager_dir/manager\""
status=0
"$build/Quennwick" /ip 127.0.0.1 /reboot y /device oem22 "$manager_dir/manager" || status=$?
echo
echo "Quennwick exit code: $status"
if [ -s "$work/record" ]; then
  echo "The configuration manager ran in: $(head -n 1 "$work/record")"
fi
exit "$status"
