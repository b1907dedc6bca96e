#!/usr/bin/env bash
# The serial layer of the Windows build under Wine, against the receiver simulator
# on pseudo-terminals of its own:
#   serial_under_wine.sh WINDOWS_SERIAL_TESTS.EXE MORVENIX-SIM [test arguments]
# The simulator's terminals are COM5..COM9 and /dev/null is COM4, as the test
# program's cases expect them; no other COM name leads to any device.
set -euo pipefail
program="$1"
sim="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"

. "$here/../common/display.sh"
. "$here/prefix.sh"
morvenix_wine_prefix
trap 'morvenix_wine_remove_prefix; cleanup' EXIT

receivers=(COM5 COM6 COM7 COM8 COM9)
mkdir -p "$work/sim-map"
"$sim" --json --map "$work/sim-map" --receiver 7 COM5 --defaults --vanish-after 1 COM6 \
    --defaults --waiting "06 06 01 02" COM7 --defaults --split 1,1,1,1 --pause 150 COM8 \
    --defaults --delay 300 COM9 >"$work/events" 2>"$work/sim.log" &
pids+=($!)
ports=(COM4=/dev/null)
for port in "${receivers[@]}"; do
    wait_for 30 test -e "$work/sim-map/$port" || fail "the simulator did not publish $port"
    ports+=("$port=$(readlink "$work/sim-map/$port")")
done
morvenix_wine_ports "${ports[@]}"

MORVENIX_SIM_EVENTS="$(morvenix_wine_windows_path "$work/events")" MORVENIX_WINE_QTEST=1 \
    "$here/under-wine" "$program" "$@"
