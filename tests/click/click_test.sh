#!/usr/bin/env bash
# The real program on a virtual display, clicked where an operator clicks: the
# buttons at their places in the layout, the confirmation answered with Enter.
#   click_test.sh WINMORVENIX MORVENIX-SIM
# 1. "Save settings and exit" with one simulated receiver: the receiver gets its
#    18-byte upload, the last-setup file is written, the program ends.
# 2. "Exit without saving": nothing is uploaded or written, the program ends.
set -euo pipefail
program="$1"
sim="$2"

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do echo "--- $log" >&2; tail -20 "$log" >&2; done
    exit 1
}
# Polls for a condition, at most $1 seconds by the clock: under load every try
# takes longer, so a number of tries would not bound the wait.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Sets $found to the visible window whose title matches, waiting at most 60
# seconds, and fails at once when the program or the display goes first.
find_window() {  # CASE WHAT TITLE PROGRAM_PID
    local deadline=$((SECONDS + 60))
    until found="$(xdotool search --onlyvisible --name "$3" 2>>"$work/xdotool.log" | head -1)"
        [ -n "$found" ]; do
        kill -0 "$4" 2>/dev/null || fail "$1: the program ended before its $2 appeared"
        kill -0 "$xvfb_pid" 2>/dev/null || fail "$1: the display ended before the $2 appeared"
        ((SECONDS < deadline)) || fail "$1: no $2"
        sleep 0.1
    done
}

# A display of our own, no window manager: the window stands where it centres
# itself, without a frame.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
# The display takes clients before the program is started on it; and the program
# goes to it whatever platform the caller's environment names.
wait_for 30 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "the display takes no clients"
export QT_QPA_PLATFORM=xcb

# Client coordinates of the buttons' centres, from the layout.
save_button=(148 502)     # ExitSaveButton: 16, 490, 265 x 25
no_save_button=(428 502)  # NoSaveExit: 296, 490, 265 x 25

run_case() {
    local name="$1" button_x="$2" button_y="$3"
    export XDG_CONFIG_HOME="$work/$name"
    mkdir -p "$XDG_CONFIG_HOME"
    "$sim" --json --receiver 7 COM3 >"$work/$name-sim.log" 2>&1 &
    local sim_pid=$!
    pids+=("$sim_pid")
    wait_for 30 test -e "$XDG_CONFIG_HOME/WinMorvenix/ports/COM3" || fail "$name: no simulator"

    "$program" 2>"$work/$name-program.log" &
    local program_pid=$!
    pids+=("$program_pid")
    wait_for 60 grep -q "COM3.*registered" "$work/$name-program.log" || fail "$name: no registration"
    # The settings page is up once the registration is logged: the handler that logs
    # it shows the page, and the program handles the click only after that handler.
    local found
    find_window "$name" window "WinMorvenix Version" "$program_pid"
    xdotool mousemove --window "$found" "$button_x" "$button_y" click 1

    find_window "$name" confirmation "^Confirm$" "$program_pid"
    timeout 30 xdotool windowfocus --sync "$found" key Return || fail "$name: the confirmation took no key"

    wait_for 60 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "$name: the program did not end"
    wait "$program_pid" || fail "$name: the program failed"
    kill -TERM "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
}

run_case save "${save_button[@]}"
upload="$(grep '"event":"upload"' "$work/save-sim.log" || true)"
[ -n "$upload" ] || fail "save: no upload reached the receiver"
bytes="$(sed -n 's/.*"bytes":\[\([^]]*\)\].*/\1/p' <<<"$upload" | tr ',' '\n' | grep -c .)"
[ "$bytes" = 18 ] || fail "save: the upload has $bytes bytes"
size="$(stat -c %s "$work/save/WinMorvenix/Morvenix.cfg" 2>/dev/null || echo none)"
[ "$size" = 2160 ] || fail "save: the last-setup file has $size bytes"

run_case nosave "${no_save_button[@]}"
grep -q '"event":"start"\|"event":"upload"' "$work/nosave-sim.log" && fail "nosave: something was uploaded"
[ ! -e "$work/nosave/WinMorvenix/Morvenix.cfg" ] || fail "nosave: a last-setup file was written"

echo "2 passed, 0 failed"
