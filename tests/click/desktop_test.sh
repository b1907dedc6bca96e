#!/usr/bin/env bash
# The real program as a desktop program, on a virtual display:
#   desktop_test.sh WINMORVENIX MORVENIX-SIM WM-CLOSE
# 1. A close command (WM_DELETE_WINDOW, as a window manager sends it) without an
#    edit ends the program at once with status 0.
# 2. With the format changed, the close command asks "Exit Without Saving" and
#    lists the change; Enter (the question's default, unlike the button's) keeps
#    the window, Y ends it with nothing sent.
# 3. A receiver mapped after the start, while the exit question is open: nothing
#    is probed until the question has its answer; then it registers and takes its
#    whole upload on "Save settings and exit". A mapped port that goes away is
#    reported.
# 4. The keys and Reset: F1 opens the help box; "Reset" sends the receiver its
#    reset and the run log says so; Ctrl+W with an edit asks as the close command
#    does and Enter keeps the window; Ctrl+Q asks "Exit Without Saving" and Y ends.
set -euo pipefail
program="$1"
sim="$2"
wm_close="$3"

. "$(dirname "$0")/../common/display.sh"
start_display

# start CASE [SIMULATOR OPTION]...: a receiver on COM3 (none without options),
# then the program; sets sim_pid, pid and window.
start() {
    name="$1"
    shift
    export XDG_CONFIG_HOME="$work/$name/config"
    log="$work/$name-program.log"
    mkdir -p "$XDG_CONFIG_HOME/WinMorvenix/ports"
    if [ $# -gt 0 ]; then
        start_receiver "$sim" "$name" "$@"
    fi
    "$program" --verbose 2>"$log" &
    pid=$!
    pids+=("$pid")
    window="$(find_window "WinMorvenix Version")"
    [ -n "$window" ] || fail "$name: no window"
    if [ $# -gt 0 ]; then
        wait_for 30 grep -q "COM3.*registered" "$log" || fail "$name: no registration"
    fi
    sleep 0.5
}



# Sends the close command; the program must end or ask.
close_command() {  # CASE
    "$wm_close" "$window" || fail "$1: the close command was not sent"
    # Acted on: the question is up, or the window has gone (the process may take a
    # while longer to end, its leak check on a loaded machine).
    wait_for 20 bash -c "! kill -0 $pid 2>/dev/null ||
        [ -n \"\$(xdotool search --onlyvisible --name '^Confirm\$' 2>/dev/null)\" ] ||
        [ -z \"\$(xdotool search --onlyvisible --name 'WinMorvenix Version' 2>/dev/null)\" ]" ||
        fail "$1: the close command was not acted on"
}

start unedited --format kova
close_command unedited
expect_end unedited 0
[ -z "$(xdotool search --onlyvisible --name "^Confirm$" 2>/dev/null)" ] || fail "unedited: asked"

start edited --format kova
xdotool mousemove --window "$window" "${a685[@]}" click 1
# Waits until the question is answered, then makes sure the program still runs.
kept() {  # CASE HOW
    wait_for 30 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Confirm\$' 2>/dev/null)\" ]" ||
        fail "$1: $2 did not answer the question"
    sleep 1  # an end, had it begun, would have taken the window by now
    ended "$pid" && fail "$1: $2 ended the program"
    [ -n "$(xdotool search --onlyvisible --name 'WinMorvenix Version' 2>/dev/null)" ] ||
        fail "$1: $2 took the window away"
}

close_command edited
question edited
timeout 30 xdotool windowfocus --sync "$dialog" key Return || fail "edited: the question took no key"
kept edited Enter
close_command edited
question edited
timeout 30 xdotool windowfocus --sync "$dialog" key y || fail "edited: the question took no key"
expect_end edited 0
grep -q '"event":"start"\|"event":"upload"' "$work/edited-sim.log" && fail "edited: something was sent"

start late
xdotool mousemove --window "$window" "${no_save_button[@]}" click 1
question late
start_receiver "$sim" late --format kova
sleep 2  # a probe would have reached the simulator by now
grep -q '"event":"probe"' "$work/late-sim.log" && fail "late: probed while the question was open"
timeout 30 xdotool windowfocus --sync "$dialog" key n || fail "late: the question took no key"
wait_for 30 grep -q "COM3 (.*): registered" "$log" || fail "late: the receiver did not register"

"$sim" --json --no-reply COM5 >"$work/gone-sim.log" 2>&1 &
gone_pid=$!
pids+=("$gone_pid")
wait_for 30 grep -q "COM5 (.*): probed" "$log" || fail "late: COM5 was not probed"
# Unplugged once the whole probe has reached it: its request is the probe's last byte.
wait_for 30 grep -q '"event":"request"' "$work/gone-sim.log" || fail "late: COM5 had no request"
kill -TERM "$gone_pid"
wait "$gone_pid" 2>/dev/null || true
forget "$gone_pid"
gone_reported COM5 || fail "late: COM5's going not reported"

xdotool mousemove --window "$window" "${save_button[@]}" click 1
question late
timeout 30 xdotool windowfocus --sync "$dialog" key Return || fail "late: the save question took no key"
expect_end late 0
upload="$(grep '"event":"upload"' "$work/late-sim.log" || true)"
[ -n "$upload" ] || fail "late: no upload reached the receiver"
bytes="$(sed -n 's/.*"bytes":\[\([^]]*\)\].*/\1/p' <<<"$upload" | tr ',' '\n' | grep -c .)"
[ "$bytes" = 18 ] || fail "late: the upload has $bytes bytes"
grep -q "COM3: upload .*: took all 18 bytes" "$XDG_STATE_HOME/WinMorvenix/WinMorvenix.log" ||
    fail "late: the run log does not say COM3 took its upload"

start keys --format kova
run_log="$XDG_STATE_HOME/WinMorvenix/WinMorvenix.log"
timeout 30 xdotool windowfocus --sync "$window" key F1 || fail "keys: F1 not taken"
help="$(find_window "^WinMorvenix help$")"
[ -n "$help" ] || fail "keys: F1 showed no help box"
timeout 30 xdotool windowfocus --sync "$help" key Return || fail "keys: the help box took no key"
wait_for 30 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^WinMorvenix help\$' 2>/dev/null)\" ]" ||
    fail "keys: Enter did not close the help box"
xdotool mousemove --window "$window" "${reset_button[@]}" click 1
wait_for 30 grep -q '"event":"reset"' "$work/keys-sim.log" || fail "keys: Reset sent nothing"
wait_for 30 grep -q "COM3: sent a reset" "$run_log" || fail "keys: the run log does not say Reset"
[ -z "$(xdotool search --onlyvisible --name "^Confirm$" 2>/dev/null)" ] || fail "keys: Reset asked"
xdotool mousemove --window "$window" "${a685[@]}" click 1
timeout 30 xdotool windowfocus --sync "$window" key ctrl+w || fail "keys: Ctrl+W not taken"
question keys
timeout 30 xdotool windowfocus --sync "$dialog" key Return || fail "keys: the question took no key"
kept keys "Ctrl+W, Enter"
timeout 30 xdotool windowfocus --sync "$window" key ctrl+q || fail "keys: Ctrl+Q not taken"
question keys
timeout 30 xdotool windowfocus --sync "$dialog" key y || fail "keys: the question took no key"
expect_end keys 0
grep -q '"event":"start"\|"event":"upload"' "$work/keys-sim.log" && fail "keys: something was uploaded"

echo "4 passed, 0 failed"
