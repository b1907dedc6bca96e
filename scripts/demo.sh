#!/usr/bin/env bash
# Shows the program with two simulated receivers, COM3 and COM5, with different
# settings. Everything lives under a temporary config home, so the user's own
# port map and last-setup file are never touched; the simulators stop when the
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

home="$(mktemp -d "${TMPDIR:-/tmp}/winmorvenix-demo.XXXXXX")"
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
    rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export XDG_CONFIG_HOME="$home"

echo "Demo: two simulated receivers; what they receive is shown here."
"$sim" --receiver 3 --line1 4 --line2 5 COM3 \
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
