#!/usr/bin/env bash
# Runs the program on a virtual X display with two simulated receivers and saves
# its settings page as docs/screenshot.png.
#   scripts/screenshot.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target WinMorvenix morvenix-sim window-screengrab >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A folder of its own: the simulated ports and the last-setup file go there.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
"$build/morvenix-sim" --receiver 3 --handshake 3 --listen-in 7 COM3 \
    --format surgard-datetime --receiver 5 --rings 3 COM5 >"$work/sim.log" 2>&1 &
pids+=($!)

wait_for() {  # wait_for PATH: up to 10 seconds for it to appear
    for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
    echo "screenshot: $1 did not appear" >&2
    exit 1
}
wait_for "$XDG_CONFIG_HOME/WinMorvenix/ports/COM3"
wait_for "$XDG_CONFIG_HOME/WinMorvenix/ports/COM5"

for display in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for "/tmp/.X11-unix/X$display"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

"$build/WinMorvenix" >"$work/program.log" 2>&1 &
pids+=($!)
# Probes, replies, registration: the page is up well within this.
sleep 3
mkdir -p docs
# Without a window manager the window has no frame and lies centred.
"$build/tests/window/window-screengrab" docs/screenshot.png 566 517
echo "saved docs/screenshot.png"
