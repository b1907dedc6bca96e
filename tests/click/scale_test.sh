#!/usr/bin/env bash
# The real program at twice the scale on a 1280 x 1024 screen, where the window's
# designed size (1132 x 1034 pixels then) does not fit:
#   scale_test.sh WINMORVENIX MORVENIX-SIM SCREENGRAB [SHOT.png]
# The window lies wholly on the screen, the settings page reaches every control
# by scrolling, and "Save settings and exit", reached by the keyboard alone,
# uploads to the receiver. With SHOT.png, the screen is saved there once the
# page is up.
set -euo pipefail
program="$1"
sim="$2"
screengrab="$3"
shot="${4:-}"

. "$(dirname "$0")/../common/display.sh"
start_display 1280x1024

export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/WinMorvenix/ports"
start_receiver "$sim" scale --format kova
QT_SCALE_FACTOR=2 "$program" --verbose 2>"$work/program.log" &
pid=$!
pids+=("$pid")
window="$(find_window "WinMorvenix Version")"
[ -n "$window" ] || fail "no window"
wait_for 60 grep -q "COM3.*registered" "$work/program.log" || fail "no registration"

eval "$(xdotool getwindowgeometry --shell "$window")"
((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 1024)) ||
    fail "the window ${WIDTH}x${HEIGHT} at $X,$Y is not on the 1280x1024 screen"
((WIDTH >= 1132 || HEIGHT < 1034)) || fail "the window is narrower than it need be: $WIDTH"
echo "window ${WIDTH}x${HEIGHT} at $X,$Y"

if [ -n "$shot" ]; then
    sleep 1  # the page painted after its registration
    QT_SCALE_FACTOR=1 "$screengrab" "$shot" 1280 1024 0 0 || fail "no screenshot"
fi

# The keyboard's way to the save button, which lies below the window's bottom
# edge: the focus starts on "Exit without saving", Tab goes on to it, the area
# scrolls it into view, and Enter presses it.
timeout 30 xdotool windowfocus --sync "$window" key Tab || fail "Tab not taken"
if [ -n "$shot" ]; then
    sleep 1
    QT_SCALE_FACTOR=1 "$screengrab" "${shot%.png}-save-focused.png" 1280 1024 0 0 ||
        fail "no screenshot"
fi
timeout 30 xdotool windowfocus --sync "$window" key Return || fail "Enter not taken"
dialog="$(find_window "^Confirm$")"
[ -n "$dialog" ] || fail "Tab and Enter asked nothing"
timeout 30 xdotool windowfocus --sync "$dialog" key Return || fail "the question took no key"
wait_for 60 bash -c "! kill -0 $pid 2>/dev/null" || fail "the program did not end"
status=0
wait "$pid" || status=$?
forget "$pid"
[ "$status" = 0 ] || fail "exit status $status"
grep -q '"event":"upload"' "$work/scale-sim.log" || fail "the save question was not the one asked"
echo "1 passed, 0 failed"
