#!/usr/bin/env bash
# The real program on a virtual display, with receivers that leave and come back
# while its window is open:
#   hotplug_test.sh WINMORVENIX MORVENIX-SIM
# 1. Swapped: receiver 7 with one ring, its format changed on the page, leaves
#    COM3; another receiver 7 takes its place, alike but for its four rings, the
#    last byte of its reply. Saved without an edit of its own, it gets exactly
#    what it reported, not the first one's settings or edits, and the status is 0.
# 2. Unplugged before the save, with a change on its page: the save question
#    lists it as gone, nothing is sent to it, the notice names it and the status
#    is 3.
# 3. Restarted at once (the simulator ended and started again on COM3): it is
#    seen to go and come back, asked again, and takes its whole upload.
set -euo pipefail
program="$1"
sim="$2"

. "$(dirname "$0")/../common/display.sh"
start_display

# start CASE SIMULATOR-OPTION...: a receiver on COM3, then the program, up to its
# registration; sets sim_pid, pid, log and window.
start() {
    name="$1"
    shift
    export XDG_CONFIG_HOME="$work/$name/config"
    log="$work/$name-program.log"
    mkdir -p "$XDG_CONFIG_HOME/WinMorvenix/ports"
    start_receiver "$sim" "$name" "$@"
    "$program" --verbose 2>"$log" &
    pid=$!
    pids+=("$pid")
    window="$(find_window "WinMorvenix Version")"
    [ -n "$window" ] || fail "$name: no window"
    wait_for 60 grep -q "COM3 (.*): registered" "$log" || fail "$name: no registration"
}

# replace CASE LOG-NAME SIMULATOR-OPTION...: ends the receiver and starts another
# on COM3 at once.
replace() {
    local name="$1" second="$2"
    shift 2
    kill -TERM "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    forget "$sim_pid"
    start_receiver "$sim" "$second" "$@"
}

# save CASE: "Save settings and exit", confirmed with Enter.
save() {
    xdotool mousemove --window "$window" "${save_button[@]}" click 1
    question "$1"
    timeout 30 xdotool windowfocus --sync "$dialog" key Return || fail "$1: the question took no key"
}


# The bytes of the first upload in a simulator's log, as "b1,b2,...".
upload_of() {
    grep '"event":"upload"' "$1" | head -1 | sed -n 's/.*"bytes":\[\([^]]*\)\].*/\1/p'
}

run_log="$work/state/WinMorvenix/WinMorvenix.log"

# 1. Swapped. The edit is on the first one's page once the exit question, asked
#    after it, is up; the question is answered No before the swap.
start swap --receiver 7 --rings 1
xdotool mousemove --window "$window" "${a685[@]}" click 1
xdotool mousemove --window "$window" "${no_save_button[@]}" click 1
question swap
timeout 30 xdotool windowfocus --sync "$dialog" key n || fail "swap: the question took no key"
wait_for 30 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Confirm\$' 2>/dev/null)\" ]" ||
    fail "swap: No did not answer the question"
replace swap swap-new --receiver 7 --rings 4
wait_for 60 grep -q "COM3 (.*): registered: another receiver" "$log" ||
    fail "swap: the new receiver was not told apart"
save swap
expect_end swap 0
bytes="$(upload_of "$work/swap-new-sim.log")"
[ -n "$bytes" ] || fail "swap: no upload reached the new receiver"
# U12 is the receiver number, U18 the rings: what the new one reported.
IFS=, read -r -a u <<<"$bytes"
[ "${#u[@]}" = 18 ] || fail "swap: the upload has ${#u[@]} bytes"
# U8..U18 are P1..P11 as the new one sent them, but for its listen-in code: none
# goes as a space, as the page collects it.
reply="$(grep '"event":"sent"' "$work/swap-new-sim.log" | head -1 |
    sed -n 's/.*"bytes":\[6,\([^]]*\)\].*/\1/p' | sed 's/,0,\([0-9]*\)$/,32,\1/')"
[ "$(IFS=,; echo "${u[*]:7}")" = "$reply" ] || fail "swap: uploaded ${u[*]:7}, not its reply $reply"
[ "${u[17]}" = 4 ] || fail "swap: ${u[17]} rings, not 4"
grep -q "COM3: changes confirmed: no change" "$run_log" || fail "swap: the log says otherwise"
grep -q "COM3: reported settings: .*; Number of ring 4;" "$run_log" ||
    fail "swap: the new receiver's settings are not in the run log"
! grep -q "COM3: no reply" "$log" || fail "swap: said 'no reply' to a receiver that replied"

# 2. Unplugged before the save, with a change made on its page.
start unplugged --format kova
xdotool mousemove --window "$window" "${a685[@]}" click 1
kill -TERM "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
forget "$sim_pid"
gone_reported COM3 || fail "unplugged: its going not reported"
save unplugged
notice="$(find_window "^Winmorvenix$")"
[ -n "$notice" ] || fail "unplugged: no notice"
timeout 30 xdotool windowfocus --sync "$notice" key Return || fail "unplugged: the notice took no key"
expect_end unplugged 3
grep -q "COM3: changes confirmed: gone, nothing is sent to it; its changes are not sent: " \
    "$run_log" || fail "unplugged: the save question's list is not in the log"
grep -q "COM3: gone before the save: nothing was sent to it" "$run_log" ||
    fail "unplugged: the log does not say it got nothing"
! grep -q "TransmitCommChar" "$log" "$run_log" || fail "unplugged: a byte was sent to it"
grep -q "exit status 3" "$run_log" || fail "unplugged: the log's status is not 3"

# 3. Restarted at once.
start replug --receiver 5
replace replug replug-again --receiver 5
wait_for 60 grep -q "COM3 (.*): registered again" "$log" || fail "replug: not asked again"
save replug
expect_end replug 0
bytes="$(upload_of "$work/replug-again-sim.log")"
IFS=, read -r -a u <<<"$bytes"
[ "${#u[@]}" = 18 ] || fail "replug: the restarted receiver took ${#u[@]} bytes, not 18"
! grep -q "could not be reached" "$run_log" || fail "replug: the save did not reach it"

echo "3 passed, 0 failed"
