#!/usr/bin/env bash
# The real program asked to end from outside, on a virtual display:
#   ending_test.sh WINMORVENIX MORVENIX-SIM
# 1. Started with standard error closed, the window appears and the receiver
#    registers; SIGTERM, SIGINT and SIGHUP then close it with exit status 0 and
#    its ports' lock files gone. A SIGHUP ignored from the start stays ignored.
# 2. SIGTERM during a save to a slow receiver: the upload finishes, then the
#    program ends (0).
# 3. SIGTERM during a save to a receiver that stops acknowledging: the run ends
#    at its 10-second limit, with no box left waiting for an answer (3).
# 4. A receiver silent after its upload: the read-back's notice, answered with
#    Enter, and status 5; with --no-read-back it is not asked, and the status is 0.
# 5. The display server killed under the program: the lock files are gone; during
#    a save, the run log holds each upload from before its first byte and what
#    the receiver took, and the exit status is that of an unfinished upload (3).
set -euo pipefail
program="$1"
sim="$2"

. "$(dirname "$0")/../common/display.sh"
running() { kill -0 "$1" 2>/dev/null; }

# The serial lock files a process holds: Qt's, in the first of these folders it
# may write, each holding the process number on its first line.
locks_of() {
    local file
    for file in /var/lock/LCK..* /run/lock/LCK..* /etc/locks/LCK..* /var/spool/locks/LCK..* \
        /var/spool/uucp/LCK..* /tmp/LCK..* /var/tmp/LCK..* "${TMPDIR:-/tmp}"/LCK..*; do
        [ -f "$file" ] && [ "$(head -1 "$file" 2>/dev/null)" = "$1" ] && echo "$file"
    done
    return 0
}

start_display

# start CASE [SIMULATOR OPTION]... -- [COMMAND]...: a simulated receiver on COM3,
# then the program (behind COMMAND, as in "env --ignore-signal=HUP", with the
# options in program_args), in a config and state home of the case's own;
# returns once the receiver registered.
program_args=()
start() {
    name="$1"
    shift
    local options=()
    while [ "$1" != "--" ]; do options+=("$1"); shift; done
    shift
    export XDG_CONFIG_HOME="$work/$name/config" XDG_STATE_HOME="$work/$name/state"
    runlog="$XDG_STATE_HOME/WinMorvenix/WinMorvenix.log"
    mkdir -p "$XDG_CONFIG_HOME"
    start_receiver "$sim" "$name" --listen-in 5 "${options[@]}"
    if [ "$name" = closed-stderr ]; then
        "$@" "$program" "${program_args[@]}" 2>&- &
    else
        "$@" "$program" "${program_args[@]}" 2>"$work/$name-program.log" &
    fi
    pid=$!
    pids+=("$pid")
    wait_for 20 grep -q "COM3.*registered" "$runlog" 2>/dev/null || fail "$name: no registration"
    [ -n "$(locks_of "$pid")" ] || fail "$name: no lock file to look for"
}

# Waits at most $1 seconds for the program to end; its status in $status.
finish() {
    wait_for "$1" ended "$pid" || fail "$name: the program did not end"
    status=0
    wait "$pid" || status=$?
    forget "$pid"
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    forget "$sim_pid"
}

expect_clean_end() {
    [ "$status" = "$1" ] || fail "$name: exit status $status, not $1"
    [ -z "$(locks_of "$pid")" ] || fail "$name: lock files left: $(locks_of "$pid")"
    grep -q "exit status $1" "$runlog" || fail "$name: no exit status in the run log"
}

# "Save settings and exit" clicked at its place in the layout, confirmed with Enter.
save() {
    local window dialog
    window="$(find_window "WinMorvenix Version")"
    [ -n "$window" ] || fail "$name: no window"
    sleep 0.5
    xdotool mousemove --window "$window" "${save_button[@]}" click 1
    dialog="$(find_window "^Confirm$")"
    [ -n "$dialog" ] || fail "$name: no confirmation"
    xdotool windowfocus --sync "$dialog" key Return
    wait_for 10 grep -q '"event":"start"' "$work/$name-sim.log" || fail "$name: no upload started"
}

start closed-stderr --
[ -n "$(find_window "WinMorvenix Version")" ] || fail "closed-stderr: no window"
kill -TERM "$pid"
finish 10
expect_clean_end 0

for signal in INT HUP; do
    # Background commands of a script start with SIGINT ignored.
    start "sig$signal" -- env --default-signal="$signal"
    kill -"$signal" "$pid"
    finish 10
    expect_clean_end 0
done

start nohup -- env --ignore-signal=HUP
kill -HUP "$pid"
sleep 1
running "$pid" || fail "nohup: an ignored SIGHUP ended the program"
kill -TERM "$pid"
finish 10
expect_clean_end 0

start slow --ack-wait 200 --
save
kill -TERM "$pid"
finish 20
expect_clean_end 0
grep -q '"event":"upload",' "$work/slow-sim.log" || fail "slow: the upload was cut short"

start stalled --ack-limit 5 --
save
kill -TERM "$pid"
sleep 2
running "$pid" || fail "stalled: the run did not wait for its limit"
finish 20
expect_clean_end 3
grep -q 'COM3: upload .*: took 5 of its 18 bytes' "$runlog" || fail "stalled: not in the run log"

start silent-after-upload --silent-after-upload --
save
notice="$(find_window "^Winmorvenix$")"
[ -n "$notice" ] || fail "$name: no notice"
xdotool windowfocus --sync "$notice" key Return
finish 20
expect_clean_end 5
grep -q 'COM3: read back: no answer to the read-back' "$runlog" || fail "$name: not in the run log"
[ "$(grep -c '"event":"request"' "$work/$name-sim.log")" = 3 ] || fail "$name: not asked twice"

program_args=(--no-read-back)
start no-read-back --silent-after-upload --
save
finish 20
expect_clean_end 0
grep -q 'COM3: read back: not read back (turned off)' "$runlog" || fail "$name: not in the run log"
[ "$(grep -c '"event":"request"' "$work/$name-sim.log")" = 1 ] || fail "$name: asked again"
program_args=()

start lost-display-saving --ack-wait 300 --
save
sleep 1.5
kill -TERM "$xvfb"
wait "$xvfb" 2>/dev/null || true
forget "$xvfb"
finish 15
expect_clean_end 3
grep -q 'COM3: upload .*: about to be sent' "$runlog" || fail "$name: the upload was not logged first"
grep -q 'ended from outside during the save run' "$runlog" || fail "$name: the end is not logged"
grep -Eq 'COM3: upload .*: took ([1-9]|1[0-7]) of its 18 bytes' "$runlog" ||
    fail "$name: what the receiver took is not logged"
start_display

start lost-display --
kill -TERM "$xvfb"
wait "$xvfb" 2>/dev/null || true
forget "$xvfb"
finish 10
[ -z "$(locks_of "$pid")" ] || fail "lost-display: lock files left: $(locks_of "$pid")"
grep -q "ended from outside" "$runlog" || fail "lost-display: not in the run log"

echo "11 passed, 0 failed"
