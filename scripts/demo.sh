#!/usr/bin/env bash
# Shows the program with two simulated receivers, COM3 and COM5, with different
# settings. Everything lives under a config home of the demo's own in the user's
# cache folder ($XDG_CACHE_HOME/WinMorvenix/demo, ~/.cache/WinMorvenix/demo), so
# the user's own port map and last-setup file are never touched. It is kept
# between runs, and so are the settings the simulated receivers were sent: a
# second demo shows what the first one saved, and "Restore Last Setup" has a
# file to read. Remove the folder to start afresh. The simulators stop when the
# program ends.
# Usage: scripts/demo.sh [BUILD_FOLDER [PROGRAM ARGUMENTS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ $# -gt 0 ] && shift
sim="$build/morvenix-sim"
program="$build/WinMorvenix"
for file in "$sim" "$program"; do
    if [ ! -x "$file" ]; then
        echo "demo: $file is missing; ./run --demo builds it" >&2
        exit 1
    fi
done

cache="${XDG_CACHE_HOME:-}"
[ -n "$cache" ] || cache="${HOME:?demo: neither XDG_CACHE_HOME nor HOME is set}/.cache"
home="$cache/WinMorvenix/demo"
mkdir -p "$home"
sim_pid=""
program_pid=""
cleanup() {
    if [ -n "$program_pid" ]; then
        kill -TERM "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export XDG_CONFIG_HOME="$home"
export XDG_STATE_HOME="$home/state"

echo "Demo: two simulated receivers; what they receive is shown here."
echo "Demo: kept in $home; remove that folder to start afresh."
"$sim" --state "$home/receivers" --receiver 3 --line1 4 --line2 5 COM3 \
       --preset central --receiver 5 --listen-in 7 --rings 3 COM5 &
sim_pid=$!
for _ in $(seq 1 100); do
    [ -e "$home/WinMorvenix/ports/COM3" ] && [ -e "$home/WinMorvenix/ports/COM5" ] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "demo: the simulator did not start" >&2
        exit 1
    fi
    sleep 0.1
done

"$program" "$@" &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
