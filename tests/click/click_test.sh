#!/usr/bin/env bash
# The real program on a virtual display, clicked where an operator clicks: the
# buttons at their places in the layout, the confirmation answered with Enter.
#   click_test.sh WINMORVENIX MORVENIX-SIM
# 1. "Save settings and exit" with one simulated receiver: the receiver gets its
#    18-byte upload, the last-setup file is written, the program ends.
# 2. "Exit without saving": nothing is uploaded or written, the program ends.
# Meanwhile, in the first: a second start brings the first one's window to the
#    front and ends with status 0; one that cannot reach the first says in an
#    error box that it runs, under its process number, and ends with status 1.
#    Neither opens a port.
# 3. Keys in the confirmation: "Save settings and exit" answered by Tab to "No" and
#    Enter keeps the program running with nothing sent or written; "Exit without
#    saving" answered by the bare letter Y ends it.
set -euo pipefail
program="$1"
sim="$2"

. "$(dirname "$0")/../common/display.sh"
start_display

# Sets $found to the visible window whose title matches, waiting at most 60
# seconds, and fails at once when the program or the display goes first.
await_window() {  # CASE WHAT TITLE PROGRAM_PID
    local deadline=$((SECONDS + 60))
    until found="$(xdotool search --onlyvisible --name "$3" 2>>"$work/xdotool.log" | head -1)"
        [ -n "$found" ]; do
        kill -0 "$4" 2>/dev/null || fail "$1: the program ended before its $2 appeared"
        kill -0 "$xvfb" 2>/dev/null || fail "$1: the display ended before the $2 appeared"
        ((SECONDS < deadline)) || fail "$1: no $2"
        sleep 0.1
    done
}

# A second start while the first runs brings the first one's window back, even
# one taken off the screen, and ends with status 0; where the first cannot be
# reached (its socket gone), an error box names it and the second ends with
# status 1. Neither opens a port.
second_instance() {
    local first_pid="$1" window="$2" status=0
    xdotool windowunmap --sync "$window"
    [ -z "$(xdotool search --onlyvisible --name "WinMorvenix Version" 2>/dev/null)" ] ||
        fail "second instance: the window could not be taken off the screen"
    timeout 60 "$program" 2>"$work/second-program.log" || status=$?
    [ "$status" = 0 ] || fail "second instance: status $status, not 0"
    grep -q "brought to the front" "$work/second-program.log" || fail "second instance: not said"
    [ -n "$(find_window "WinMorvenix Version")" ] || fail "second instance: no window came back"
    ! grep -q "COM" "$work/second-program.log" || fail "second instance: it went to the ports"

    rm "$XDG_RUNTIME_DIR/WinMorvenix.socket"
    status=0
    "$program" 2>"$work/second-program.log" &
    local second_pid=$!
    pids+=("$second_pid")
    local box
    box="$(find_window "^Winmorvenix$")"
    [ -n "$box" ] || fail "unreachable first instance: no error box"
    timeout 30 xdotool windowfocus --sync "$box" key Return ||
        fail "unreachable first instance: the box took no key"
    wait_for 60 bash -c "! kill -0 $second_pid 2>/dev/null" ||
        fail "unreachable first instance: the second did not end"
    wait "$second_pid" || status=$?
    forget "$second_pid"
    [ "$status" = 1 ] || fail "unreachable first instance: status $status"
    grep -q "already running (process $first_pid)" "$work/second-program.log" ||
        fail "unreachable first instance: its process is not named"
    ! grep -q "COM" "$work/second-program.log" || fail "unreachable first instance: ports opened"
}

# Starts a simulated receiver on COM3 with the options given and the program on it,
# and waits for the receiver's registration; sets sim_pid and program_pid.
start_case() {  # CASE SIMULATOR-OPTION...
    local name="$1"
    shift
    export XDG_CONFIG_HOME="$work/$name"
    mkdir -p "$XDG_CONFIG_HOME"
    start_receiver "$sim" "$name" "$@"

    "$program" --verbose 2>"$work/$name-program.log" &
    program_pid=$!
    pids+=("$program_pid")
    wait_for 60 grep -q "COM3.*registered" "$work/$name-program.log" || fail "$name: no registration"
}

# Waits for the program to end by itself, then ends the simulator.
end_case() {  # CASE
    wait_for 60 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "$1: the program did not end"
    wait "$program_pid" || fail "$1: the program failed"
    kill -TERM "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
}

run_case() {
    local name="$1" button_x="$2" button_y="$3"
    start_case "$name" --receiver 7
    # The settings page is up once the registration is logged: the handler that logs
    # it shows the page, and the program handles the click only after that handler.
    await_window "$name" window "WinMorvenix Version" "$program_pid"
    if [ "$name" = save ]; then second_instance "$program_pid" "$found"; fi
    # The window's icon is drawn from pixels, not read through the image plugins.
    if grep -q '/imageformats/' "/proc/$program_pid/maps"; then
        fail "$name: image format plugins loaded"
    fi
    xdotool mousemove --window "$found" "$button_x" "$button_y" click 1

    await_window "$name" confirmation "^Confirm$" "$program_pid"
    timeout 30 xdotool windowfocus --sync "$found" key Return || fail "$name: the confirmation took no key"
    end_case "$name"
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

# The confirmation's keys, on the save question and then the exit question.
run_keys_case() {
    start_case keys
    await_window keys window "WinMorvenix Version" "$program_pid"
    local window="$found"
    xdotool mousemove --window "$window" "${save_button[@]}" click 1
    await_window keys "save question" "^Confirm$" "$program_pid"
    timeout 30 xdotool windowfocus --sync "$found" key Tab Return || fail "keys: the save question took no key"
    wait_for 30 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Confirm\$' 2>/dev/null)\" ]" ||
        fail "keys: Tab and Enter did not answer"
    sleep 1  # an upload, had one started, would have reached the simulator by now
    kill -0 "$program_pid" 2>/dev/null || fail "keys: Tab to No and Enter ended the program"
    grep -q '"event":"start"\|"event":"upload"' "$work/keys-sim.log" && fail "keys: No uploaded"
    [ ! -e "$work/keys/WinMorvenix/Morvenix.cfg" ] || fail "keys: No wrote the last-setup file"

    xdotool mousemove --window "$window" "${no_save_button[@]}" click 1
    await_window keys "exit question" "^Confirm$" "$program_pid"
    timeout 30 xdotool windowfocus --sync "$found" key y || fail "keys: the exit question took no key"
    end_case keys
    grep -q '"event":"start"\|"event":"upload"' "$work/keys-sim.log" && fail "keys: something was uploaded"
    return 0
}
run_keys_case

echo "3 passed, 0 failed"
