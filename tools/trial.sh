#!/usr/bin/env bash
# Tries the whole job without hardware: builds the tool and the device
# simulator, starts a simulated device on 127.0.0.1 whose radio port needs
# the radio model and whose radio stays at 115200 baud until it is moved
# with last flag 0, and runs Quennwick against it with a small stand-in
# configuration manager. Shows the device's state before and after, and
# how to run the same again. Needs a C++ compiler, CMake and Ninja only.
# Leaves nothing running behind it, also when interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh trial
build=$PWD/build/release
echo "== building Quennwick and quennwick-sim in $build ..."
cmake --preset release >/dev/null
cmake --build --preset release --parallel --target Quennwick quennwick-sim >/dev/null
echo "== built: $build/Quennwick and $build/sim/quennwick-sim"

# A configuration manager that says where it runs and ends at once; it
# stays in the build directory, so that the command below can be rerun.
manager="$build/trial/config manager/manager"
mkdir -p "$(dirname "$manager")"
cat >"$manager" <<'MANAGER'
#!/bin/sh
echo "(the stand-in configuration manager ran in $(pwd) and ended)"
MANAGER
chmod +x "$manager"

# shellcheck source=tools/simulator.sh
. tools/simulator.sh
work=$(mktemp -d)
stop_and_remove_at_exit "$work"
trap 'exit 130' INT TERM

if ! start_simulator "$build/sim/quennwick-sim" "$work/device.out" "$work/device.err" \
  --address 127.0.0.1 --connections 2 --needs-model --radio-at-115200; then
  echo "trial: the simulated device could not start:" >&2
  cat "$work/device.err" >&2
  exit 1
fi

device_line() { grep "quennwick-sim: device $1" "$work/device.out" | sed 's/^quennwick-sim: //'; }

echo "== $(device_line 'at start')"
echo "\$ Quennwick /ip 127.0.0.1 /reboot y /device oem22 \"$manager\""
status=0
"$build/Quennwick" /ip 127.0.0.1 /reboot y /device oem22 "$manager" || status=$?
echo
echo "== Quennwick exit code: $status"
# The device ends by itself after the tool's two connections; after a
# failed run it is stopped here.
for _ in $(seq 20); do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
stop_simulator
device_line 'after connection' | sed 's/^/== /'
cat <<AGAIN
== to run it again, start the device in one terminal:
"$build/sim/quennwick-sim" --connections 2 --needs-model --radio-at-115200
== and run Quennwick in another:
"$build/Quennwick" /ip 127.0.0.1 /reboot y /device oem22 "$manager"
AGAIN
exit "$status"
