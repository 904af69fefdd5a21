#!/usr/bin/env bash
# Tries the whole job without hardware: builds the tool and the device
# simulator, starts a simulated device on 127.0.0.1 that takes 38400 baud
# at once and passes its first connection test, and runs Quennwick against
# it with a small stand-in configuration manager. Shows the device's state
# before and after and how to run the same again, and ends with the signs
# of a restored device that step 7 of the README's field procedure names.
# Needs a C++ compiler, CMake and Ninja only. Leaves nothing running
# behind it, also when interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=tools/simulator.sh
. tools/simulator.sh
work=$(mktemp -d)
stop_and_remove_at_exit "$work"
trap 'exit 130' INT TERM

bash tools/install-deps.sh trial
build=$PWD/build/release
echo "== building Quennwick and quennwick-sim in $build ..."
# Quiet when it works; the compiler's own words when it does not.
if ! { cmake --preset release &&
  cmake --build --preset release --parallel --target Quennwick quennwick-sim; } \
  >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "trial: the build failed (its output is above)" >&2
  exit 1
fi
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

if ! start_simulator "$build/sim/quennwick-sim" "$work/device.out" "$work/device.err" \
  --address 127.0.0.1 --connections 2; then
  echo "trial: the simulated device could not start:" >&2
  cat "$work/device.err" >&2
  exit 1
fi

device_line() { grep "quennwick-sim: device $1" "$work/device.out" | sed 's/^quennwick-sim: //'; }

echo "== $(device_line 'at start')"
echo "\$ Quennwick /ip 127.0.0.1 /reboot y /device oem22 \"$manager\""
# Its error lines, if any, come after its output, where the tool ends with
# them anyway.
set +e
"$build/Quennwick" /ip 127.0.0.1 /reboot y /device oem22 "$manager" 2>"$work/tool.err" |
  tee "$work/tool.out"
status=${PIPESTATUS[0]}
set -e
cat "$work/tool.err" >&2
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
"$build/sim/quennwick-sim" --connections 2
== and run Quennwick in another:
"$build/Quennwick" /ip 127.0.0.1 /reboot y /device oem22 "$manager"
== a device that needs the radio model and fails its first test: docs/simulator.md
AGAIN

# The signs of a restored device, as the engineer reads them on site.
restore=$(sed -n '/^Removing forwarding/,$p' "$work/tool.out" | tr -d '\r')
missing=()
grep -q '^Deactivating SERVICE mode' <<<"$restore" || missing+=('no "Deactivating SERVICE mode"')
if grep '^<<< ' <<<"$restore" | grep -qv '^<<< %R1P,0,0:0$' ||
  grep -q '^--- Response timed out' <<<"$restore"; then
  missing+=('a restore reply other than "<<< %R1P,0,0:0"')
fi
[ -s "$work/tool.err" ] && missing+=('an error line')
[ "$status" -eq 0 ] || missing+=("exit code $status")
if [ "${#missing[@]}" -eq 0 ]; then
  echo "== restored, as step 7 of the README's field procedure reads it:"
  echo "== \"Deactivating SERVICE mode\", every restore reply \"<<< %R1P,0,0:0\", no error line, exit code 0"
  exit 0
fi
echo "== NOT restored, as step 7 of the README's field procedure reads it:" >&2
printf '== %s\n' "${missing[@]}" >&2
[ "$status" -ne 0 ] || status=1
exit "$status"
