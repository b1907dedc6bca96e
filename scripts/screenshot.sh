#!/usr/bin/env bash
# Runs the program on a virtual X display with two simulated receivers and saves
# its settings page as docs/screenshot.png, then, after the Central Works preset on
# the page shown, the save question with what each receiver would get as
# docs/save-question.png (this one needs xdotool), and last the page once the
# receivers have gone, as docs/gone-receiver.png.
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

# A folder of its own: the simulated ports, the last-setup file and the run log go
# there.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_CONFIG_HOME"
"$build/morvenix-sim" --json --receiver 3 --handshake 3 --listen-in 7 COM3 \
    --format surgard-datetime --receiver 5 --rings 3 COM5 >"$work/sim.log" 2>&1 &
sim=$!
pids+=("$sim")

wait_for() {  # wait_for PATH: up to 10 seconds for it to appear
    for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
    echo "screenshot: $1 did not appear" >&2
    exit 1
}
wait_for "$XDG_CONFIG_HOME/WinMorvenix/ports/COM3"
wait_for "$XDG_CONFIG_HOME/WinMorvenix/ports/COM5"

# Xvfb picks a free display and writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display="$(head -n1 "$work/display")"
[ -n "$display" ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

"$build/WinMorvenix" --verbose >"$work/program.log" 2>&1 &
pids+=($!)
# Both receivers asked for their settings; a moment more to register and paint.
for _ in $(seq 100); do
    [ "$(grep -c '"event":"request"' "$work/sim.log")" -ge 2 ] && break
    sleep 0.1
done
sleep 1
mkdir -p docs
# Without a window manager the window has no frame and lies centred.
"$build/tests/window/window-screengrab" docs/screenshot.png 566 517
echo "saved docs/screenshot.png"

if command -v xdotool >/dev/null; then
    window="$(xdotool search --onlyvisible --name "WinMorvenix Version" | head -1)"
    # Client coordinates of the buttons' centres, from the layout.
    xdotool mousemove --window "$window" 144 107 click 1  # CWSettingButton
    xdotool mousemove --window "$window" 148 502 click 1  # ExitSaveButton
    for _ in $(seq 100); do
        dialog="$(xdotool search --onlyvisible --name "^Confirm$" 2>/dev/null | head -1 || true)"
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || { echo "screenshot: no save question" >&2; exit 1; }
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    "$build/tests/window/window-screengrab" docs/save-question.png "$WIDTH" "$HEIGHT" "$X" "$Y"
    xdotool windowfocus --sync "$dialog" key Escape  # No: nothing is sent
    echo "saved docs/save-question.png"
else
    echo "screenshot: no xdotool, no save question" >&2
fi

# The receivers unplugged: the simulator ends, its terminals close and its port
# map entries go, and the program marks both receivers gone.
kill "$sim"
for _ in $(seq 100); do
    [ "$(grep -c ' is gone' "$work/program.log")" -ge 2 ] && break
    sleep 0.1
done
[ "$(grep -c ' is gone' "$work/program.log")" -ge 2 ] ||
    { echo "screenshot: the receivers were not marked gone" >&2; exit 1; }
sleep 1
"$build/tests/window/window-screengrab" docs/gone-receiver.png 566 517
echo "saved docs/gone-receiver.png"

# The page with the line of the ports that cannot be used, made by the test that
# checks it.
tests/click/fates_test.sh "$build/WinMorvenix" "$build/morvenix-sim" \
    "$build/tests/window/window-screengrab" docs/unusable-ports.png >/dev/null
echo "saved docs/unusable-ports.png"
