#!/usr/bin/env bash
# The real WinMorvenix.exe of a Windows build under Wine, on a virtual display,
# with simulated receivers on pseudo-terminals behind its COM names:
#   program_test.sh WINDOWS_BUILD WINDOWS_QT MORVENIX-SIM SETUP-CHECK
# WINDOWS_BUILD is the folder holding WinMorvenix.exe, WINDOWS_QT the Qt for
# Windows it was built with (holding bin/ and plugins/); without either the test
# says what is missing and is skipped (77). One private prefix serves every
# case; each of COM1..COM16 leads to a terminal of the test's own simulator or to
# nothing (COM4 to /dev/null, a device that is no serial port), checked before
# every start. The cases, by the program's runs:
#   none   no receiver: COM4 fails to open and nothing is probed; after five
#          seconds the window says "No Morvenix Found or no port available" (the
#          label's tooltip, the start-up lines, appears under the pointer); a
#          second start brings the window to the front, opens no port and ends
#          with status 0; "Exit without saving" asks, Enter ends it with 0 and no
#          last-setup file; the run log keeps each port's start-up line as
#          standard error said it, the second start and the exit status.
#   save   a receiver on COM5: 0xF8 at 2400 baud, then 0xFD at 1200, 8N1; it
#          registers and its page takes clicks (ADEMCO 685, Active buzzer); "Save
#          settings and exit", Enter: the last-setup file of 2160 bytes holds,
#          byte for byte, what the receiver reported with those edits, the upload
#          carries them after the local time, the read-back verifies them, 0.
#   modes  --read prints what the receiver now holds; --write FILE changes it,
#          loads the last setup the window saved, writes the file anew, verified.
#   fault  a second receiver, on COM6, stops acknowledging its upload: "Some
#          Morvenix Not Found" after ten seconds, Enter, status 3; the run log
#          says which receiver took its whole upload and which did not.
set -euo pipefail
windows_build="$1"
windows_qt="$2"
sim="$3"
setup_check="$4"
here="$(cd "$(dirname "$0")" && pwd)"

skip() {
    echo "SKIPPED: $*"
    exit 77
}
[ -n "$windows_build" ] || skip "no Windows build: set MORVENIX_WINDOWS_BUILD to the folder holding WinMorvenix.exe"
[ -f "$windows_build/WinMorvenix.exe" ] || skip "no WinMorvenix.exe in $windows_build (MORVENIX_WINDOWS_BUILD)"
[ -n "$windows_qt" ] || skip "no Qt for Windows: set MORVENIX_WINE_QT to the folder holding its bin/ and plugins/"
[ -f "$windows_qt/bin/Qt6Core.dll" ] && [ -d "$windows_qt/plugins/platforms" ] ||
    skip "no Qt for Windows in $windows_qt (MORVENIX_WINE_QT): bin/Qt6Core.dll or plugins/platforms missing"
command -v wine >/dev/null && command -v wineserver >/dev/null || skip "Wine is not installed"
program="$windows_build/WinMorvenix.exe"

. "$here/../common/display.sh"
start_display
# The display's programs are Linux ones; the Windows Qt has its own platform.
unset QT_QPA_PLATFORM
export MORVENIX_WINE_DISPLAY="$DISPLAY" MORVENIX_WINE_QT="$windows_qt"

# What a failing case shows: the last lines of its run's standard error and
# output, of the receivers' events and of the run log.
fail() {
    echo "FAIL: $*" >&2
    local file
    for file in "$work/$run.err" "$work/$run.out" "$work"/*-sim.log "$(run_log)"; do
        [ -f "$file" ] || continue
        echo "--- $(basename "$file")" >&2
        tail -25 "$file" >&2
    done
    exit 1
}

TMPDIR="$work" . "$here/prefix.sh"
TMPDIR="$work" morvenix_wine_prefix
# The prefix's programs end before the simulators and the display do.
trap 'morvenix_wine_remove_prefix; cleanup' EXIT

# The run log and the last-setup file, where the Windows program keeps them in
# the prefix: C:\Morvenix.cfg, or the user's application data folder where C:\
# cannot be written.
run_log() {
    local log
    for log in "$WINEPREFIX"/drive_c/users/*/AppData/Local/WinMorvenix/WinMorvenix.log; do
        [ -f "$log" ] && echo "$log" && return
    done
    return 0
}
last_setup_file() {
    local file
    for file in "$WINEPREFIX/drive_c/Morvenix.cfg" \
        "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/WinMorvenix/Morvenix.cfg; do
        [ -f "$file" ] && echo "$file" && return
    done
    return 0
}

# start_receiver NAME COMn OPTION...: a simulator of its own, its events in
# NAME-sim.log; sets the variable NAME to its terminal.
start_receiver() {
    local name="$1" com="$2"
    shift 2
    "$sim" --json --map "$work/map" "$@" "$com" >"$work/$name-sim.log" 2>&1 &
    pids+=("$!")
    wait_for 30 test -L "$work/map/$com" || fail "$name: the simulator did not start"
    printf -v "$name" '%s' "$(readlink "$work/map/$com")"
}

# map COMn=DEVICE...: the prefix's COM names; every other one leads nowhere. A
# run that did not end is ended with the prefix's server.
mapping=()
map() {
    mapping=("$@")
    morvenix_wine_ports "${mapping[@]}" >/dev/null
}

# start_run NAME ARGUMENT...: the program in the prefix (its COM names checked
# first), its standard output and error in NAME.out and NAME.err, its status in
# NAME.status once it ends; the receivers' events count from here.
declare -A mark
start_run() {
    run="$1"
    shift
    local log
    for log in "$work"/*-sim.log; do [ -f "$log" ] && mark[$log]=$(wc -l <"$log"); done
    log="$(run_log)"
    log_mark=0
    [ -z "$log" ] || log_mark=$(wc -l <"$log")
    rm -f "$work/$run".*
    (
        status=0
        # Appended: Wine's server, when this start brings it up, writes there too.
        "$here/under-wine" "$program" "$@" >>"$work/$run.out" 2>>"$work/$run.err" </dev/null || status=$?
        echo "$status" >"$work/$run.status"
    ) &
    pids+=("$!")
}
running() { [ ! -s "$work/$run.status" ]; }
# said RUN PATTERN, wrote RUN PATTERN: a line of the run's standard error or
# output matches (grep -E); a Windows program writes them in text mode, each line
# ending in CR LF.
# (Not through a pipe: grep -q leaves at the first match, and tr's broken pipe
# would fail the pipeline.)
said() { grep -Eq -- "$2" < <(tr -d '\r' <"$work/$1.err"); }
wrote() { grep -Exq -- "$2" < <(tr -d '\r' <"$work/$1.out"); }
# logged PATTERN: a line of the run log since the run began matches (grep -E).
logged() {
    local log
    log="$(run_log)"
    [ -n "$log" ] && grep -Eq -- "$1" < <(tail -n +"$((log_mark + 1))" "$log")
}

# A run that has not ended by itself is ended with every program of the prefix;
# the prefix then starts afresh on the same COM names.
end_run() {
    running || return 0
    echo "$run: still running, ended" >&2
    map "${mapping[@]}"
    wait_for 30 test -s "$work/$run.status" || true
}

# expect_status CASE STATUS: the run ends by itself within a minute, with STATUS.
expect_status() {
    wait_for 60 test -s "$work/$run.status" || fail "$1: the program did not end"
    local status
    status="$(cat "$work/$run.status")"
    [ "$status" = "$2" ] || fail "$1: exit status $status, not $2"
}

# events NAME KIND: the receiver's events of that kind since the run began.
events() {
    local log="$work/$1-sim.log"
    tail -n +"$((${mark[$log]:-0} + 1))" "$log" | grep "\"event\":\"$2\"" || true
}
has_event() { [ -n "$(events "$1" "$2")" ]; }
bytes_of() { sed -n 's/.*"bytes":\[\([0-9,]*\)\].*/\1/p'; }

# await_window CASE WHAT TITLE: sets $found to the visible window whose title
# matches (xdotool ignores case), failing when the run ends first.
await_window() {
    local deadline=$((SECONDS + 60))
    until found="$(xdotool search --onlyvisible --name "$3" 2>>"$work/xdotool.log" | head -1)"
        [ -n "$found" ]; do
        running || fail "$1: the program ended before its $2 appeared"
        ((SECONDS < deadline)) || fail "$1: no $2"
        sleep 0.1
    done
}
main_window() { await_window "$1" window "^WinMorvenix Version" && window="$found"; }

# answer CASE TITLE KEY...: the dialog of that title, once up, takes the keys.
answer() {
    local case="$1" title="$2"
    shift 2
    await_window "$case" "\"$title\" dialog" "^$title\$"
    timeout 30 xdotool windowfocus --sync "$found" key "$@" || fail "$case: the dialog took no key"
}

millis() { date +%s%3N; }

# Each case runs in a subshell of its own, so that a failure ends that case only;
# one that needs another's outcome fails at once when that one failed.
passed=()
failed=()
case_() {
    local name="$1"
    shift
    if ("$@"); then
        passed+=("$name")
        echo "PASS: $name"
    else
        failed+=("$name")
    fi
}
needs() {
    local name
    for name in "${passed[@]}"; do [ "$name" = "$1" ] && return 0; done
    fail "needs \"$1\", which did not pass"
}

# ---- none: no receiver at all ---------------------------------------------------

none_start() {
    main_window "start"
    # Standard error has the lines that need the operator, the run log every one;
    # the ports are gone through once the window is up, COM16 last.
    wait_for 30 said "$run" "^WinMorvenix: COM4 .*could not be opened" ||
        fail "start: COM4, which is no serial port, is not said to be refused"
    wait_for 30 logged " COM16: " || fail "start: COM16 is not said to be looked at"
    logged "probed" && fail "start: a port was probed"
    for n in 1 2 3 5 16; do
        logged " COM$n: not among the system's serial ports" ||
            fail "start: COM$n, which leads nowhere, is not said to be no port"
    done
}

# The not-found label is the one with a tooltip: a window that appears while the
# pointer rests on the label and goes when it leaves. It must not come before the
# five seconds are up, counted from before the program started.
none_notice() {
    main_window "no receivers notice"
    local tip="" deadline=$((SECONDS + 60)) x=200 rest
    # Qt shows a tooltip once the pointer has moved and then rested a while.
    until [ -n "$tip" ]; do
        ((SECONDS < deadline)) || fail "no receivers notice: none within a minute"
        x=$((x == 200 ? 203 : 200))
        xdotool mousemove --window "$window" "$x" 234
        for rest in 1 2 3 4 5; do
            tip="$(xdotool search --onlyvisible --name "^WinMorvenix\$" 2>/dev/null | head -1)"
            [ -z "$tip" ] || break
            sleep 0.2
        done
    done
    local shown=$(($(millis) - started)) height
    height="$(xdotool getwindowgeometry "$tip" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')"
    xdotool mousemove --window "$window" 20 20
    wait_for 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^WinMorvenix\$' 2>/dev/null)\" ]" ||
        fail "no receivers notice: the window under the label stays when the pointer leaves: no tooltip"
    echo "the notice came $shown ms after the start; its port list is $height pixels high"
    ((shown >= 5000)) || fail "no receivers notice: after $shown ms, before the five seconds"
    # The start-up lines: a few at least, of ten pixels or more each.
    ((height >= 30)) || fail "no receivers notice: its tooltip of $height pixels lists no ports"
}

none_second_start() {
    main_window "second start"
    local second_run="$run-second" status=0
    timeout 60 "$here/under-wine" "$program" >"$work/$second_run.out" 2>"$work/$second_run.err" </dev/null ||
        status=$?
    [ "$status" = 0 ] || fail "second start: status $status, not 0"
    said "$second_run" "^WinMorvenix: already running; its window was brought to the front.?$" ||
        fail "second start: not said: $(cat "$work/$second_run.err")"
    ! said "$second_run" "COM" || fail "second start: it went to the ports"
    wait_for 30 logged "a second start asked for the window: brought to the front" ||
        fail "second start: the first did not hear it"
    running || fail "second start: the first ended"
    [ -n "$(xdotool search --onlyvisible --name "^WinMorvenix Version" 2>/dev/null)" ] ||
        fail "second start: the first one's window is gone"
}

none_exit_without_saving() {
    main_window "exit without saving"
    xdotool mousemove --window "$window" "${no_save_button[@]}" click 1
    answer "exit without saving" Confirm Return
    expect_status "exit without saving" 0
    [ -z "$(last_setup_file)" ] || fail "exit without saving: $(last_setup_file) was written"
}

# The run's lines in the log, from its heading on, and on standard error.
none_run_log() {
    local log
    log="$(run_log)"
    [ -n "$log" ] || fail "run log: no %LOCALAPPDATA%\\WinMorvenix\\WinMorvenix.log in the prefix"
    local heading today
    heading="$(grep -m1 '^==== ' "$log")"
    today="$(date +%Y-%m-%d)"
    [[ "$heading" =~ ^====\ $today\ [0-9:]{8}\ WinMorvenix\ [0-9.]+,\ process\ [0-9]+$ ]] ||
        [[ "$heading" =~ ^====\ $(date -d '-10 min' +%Y-%m-%d)\  ]] ||
        fail "run log: the heading \"$heading\" does not give today's local date ($today)"
    local line
    while IFS= read -r line; do
        grep -qF " ${line#WinMorvenix: }" "$log" || fail "run log: \"$line\" of standard error is not in it"
    done < <(tr -d '\r' <"$work/$run.err" | grep "^WinMorvenix: ")
    grep -q " exit status 0: done$" "$log" || fail "run log: no exit status"
}

map COM4=/dev/null
started="$(millis)"
start_run none
case_ "the window starts without receivers" none_start
case_ "no receivers notice after five seconds" none_notice
case_ "a second start raises the first" none_second_start
case_ "exit without saving" none_exit_without_saving
case_ "the run log" none_run_log
end_run

# ---- save: one receiver, the window's save -------------------------------------

start_receiver first COM5
# Five acknowledges, the upload start's and four bytes': it takes five bytes of
# its upload, then is silent.
start_receiver stopping COM6 --ack-limit 5

# The probe's bytes and speeds, in order, as the receiver saw them.
save_probe() {
    wait_for 30 has_event first request || fail "probe: no parameter request reached COM5"
    local seen
    seen="$(tail -n +"$((${mark[$work/first-sim.log]} + 1))" "$work/first-sim.log" |
        sed -n 's/.*"event":"\(lines\|probe\|request\)".*"speed":\([0-9]*\).*/\1 \2/p' | head -4 | tr '\n' ' ')"
    [ "$seen" = "lines 2400 probe 2400 lines 1200 request 1200 " ] ||
        fail "probe: \"$seen\", not 0xF8 at 2400 baud, then 0xFD at 1200"
    events first lines | grep -v -q '"data_bits":8,"parity":"none","stop_bits":1,"flow_control":"none"' &&
        fail "probe: not 8N1 without flow control: $(events first lines)"
    return 0
}

save_registration() {
    wait_for 30 logged " COM5( \(.*\))?: registered" ||
        fail "registration: COM5 did not register within 30 seconds"
    logged "COM5: reported settings: Receiver number 1;" ||
        fail "registration: the run log has not the reported settings"
    main_window "registration"
    # The page is up once the registration is said; the clicks are handled after it.
    xdotool mousemove --window "$window" "${a685[@]}" click 1
    xdotool mousemove --window "$window" "${buzzer_box[@]}" click 1
}
buzzer_box=(50 420)  # ActiveBuzzer: 8, 48 in GroupBoxOption at 16, 352 in SetupBox at 16, 12

save_verified() {
    needs "registration and the page"
    main_window "save"
    xdotool mousemove --window "$window" "${save_button[@]}" click 1
    answer save Confirm Return
    expect_status save 0
    local file reply upload
    file="$(last_setup_file)"
    [ -n "$file" ] || fail "save: no last-setup file"
    reply="$(events first sent | bytes_of | awk -F, 'NF == 12' | head -1)"
    upload="$(events first upload | bytes_of | head -1)"
    [ -n "$upload" ] || fail "save: no upload reached the receiver"
    printf '[COM5]\nOutput To PC format = ADEMCO 685\nActive buzzer = yes\n' >"$work/clicked.txt"
    "$setup_check" "$file" COM5 "$reply" "$upload" "$work/clicked.txt" || fail "save: see above"
    # Read back: asked again after the upload, and what came back is what was sent.
    [ "$(events first request | wc -l)" -ge 2 ] || fail "save: the receiver was not asked again"
    logged "COM5: upload .*: took all 18 bytes" || fail "save: the upload is not logged"
    logged "COM5: read back .*: verified" || fail "save: the read-back did not verify"
}

map COM4=/dev/null COM5="$first"
start_run save
case_ "the probe: 0xF8 at 2400 baud, 0xFD at 1200" save_probe
case_ "registration and the page" save_registration
case_ "a save that ends verified" save_verified
end_run

# ---- modes: --read and --write on the same receiver ------------------------------

modes_read() {
    expect_status "--read" 0
    wrote "$run" "\[COM5\]" || fail "--read: no section for COM5"
    # What the window's save left on the receiver.
    for line in "Output To PC format = ADEMCO 685" "Active buzzer = yes" "Receiver number = 1"; do
        wrote "$run" "$line" || fail "--read: no \"$line\""
    done
}

modes_write() {
    expect_status "--write" 0
    logged "the last setup was not loaded" &&
        fail "--write: the last setup the window saved was not loaded"
    wrote "$run" "COM5: verified" ||
        fail "--write: COM5 not said verified"
    local reply upload
    reply="$(events first sent | bytes_of | awk -F, 'NF == 12' | head -1)"
    upload="$(events first upload | bytes_of | head -1)"
    [ -n "$upload" ] || fail "--write: no upload reached the receiver"
    "$setup_check" "$(last_setup_file)" COM5 "$reply" "$upload" "$work/changes.txt" ||
        fail "--write: see above"
}

start_run read --read
case_ "--read" modes_read
end_run
printf '[COM5]\nReceiver number = 7\nNumber of ring = 3\n' >"$work/changes.txt"
start_run write --write "$(morvenix_wine_windows_path "$work/changes.txt")"
case_ "--write" modes_write
end_run

# ---- fault: a receiver that stops in the middle of its upload -------------------

fault_not_found() {
    wait_for 30 logged " COM5( \(.*\))?: registered" && wait_for 30 logged " COM6( \(.*\))?: registered" ||
        fail "stopping receiver: COM5 and COM6 did not both register"
    main_window "stopping receiver"
    xdotool mousemove --window "$window" "${save_button[@]}" click 1
    answer "stopping receiver" Confirm Return
    wait_for 30 has_event stopping start || fail "stopping receiver: no upload began on COM6"
    # The notice, a box titled as the program, comes at the ten-second limit.
    local began
    began="$(millis)"
    answer "stopping receiver" Winmorvenix Return
    local waited=$(($(millis) - began))
    echo "the notice came $waited ms after the upload began"
    ((waited >= 8000)) || fail "stopping receiver: the notice came after $waited ms, not ten seconds"
    expect_status "stopping receiver" 3
    [ -z "$(events stopping upload)" ] || fail "stopping receiver: COM6 took its whole upload"
    logged "COM5: upload .*: took all 18 bytes" || fail "stopping receiver: COM5 not whole"
    logged "COM6: upload .*: took 5 of its 18 bytes" ||
        fail "stopping receiver: the run log does not say that COM6 fell short"
}

map COM4=/dev/null COM5="$first" COM6="$stopping"
start_run fault
case_ "a receiver that stops mid-upload: Some Morvenix Not Found" fault_not_found
end_run

echo "${#passed[@]} passed, ${#failed[@]} failed"
for name in "${failed[@]}"; do echo "FAILED: $name"; done
[ ${#failed[@]} -eq 0 ]
