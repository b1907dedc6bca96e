# Shared by the tests that run the real program on a virtual display (sourced): a work
# folder, the processes started there (ended when the test ends), failing with
# the logs, polling, and the display itself.

work="$(mktemp -d)"
pids=()
cleanup() {
    local pid deadline=$((SECONDS + 10))
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    # Within bounds: one that does not end on its own is killed.
    for pid in "${pids[@]}"; do
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    local log
    while IFS= read -r log; do
        echo "--- $log" >&2
        tail -20 "$log" >&2
    done < <(find "$work" -name '*.log' | sort)
    exit 1
}
# A process that has ended and been waited for is no longer ours to signal.
forget() {
    local kept=() p
    for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
    pids=("${kept[@]}")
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

ended() { ! kill -0 "$1" 2>/dev/null; }

# expect_end CASE STATUS: waits for the program in $pid to end, at most a minute,
# and checks its exit status.
expect_end() {
    wait_for 60 ended "$pid" || fail "$1: the program did not end"
    local status=0
    wait "$pid" || status=$?
    forget "$pid"
    [ "$status" = "$2" ] || fail "$1: exit status $status, not $2"
}

# question CASE: the "Confirm" question's window in $dialog, once it is up.
question() {
    dialog="$(find_window "^Confirm$")"
    [ -n "$dialog" ] || fail "$1: no question"
}

# "ADEMCO 685" in the settings page, at its place in the layout.
a685=(290 277)

# start_receiver SIMULATOR CASE OPTION...: a simulated receiver on COM3 in the
# port map of $XDG_CONFIG_HOME, its events in CASE-sim.log; sets sim_pid once
# the map holds it.
start_receiver() {
    local sim="$1" name="$2"
    shift 2
    "$sim" --json "$@" COM3 >"$work/$name-sim.log" 2>&1 &
    sim_pid=$!
    pids+=("$sim_pid")
    wait_for 30 test -e "$XDG_CONFIG_HOME/WinMorvenix/ports/COM3" || fail "$name: no simulator"
}

# gone_reported COMn: waits for the program's log ($log) to say that the port's
# receiver went. The simulator leaves the port map and closes its terminal, in
# that order but without waiting for the program: it may see the map entry go
# while the terminal is still there ("no longer mapped") or both gone ("its
# device is gone"); either is a right report of an unplug.
gone_reported() {
    wait_for 30 grep -Eq "$1: (its device .* is gone|no longer mapped to )" "$log"
}

# The id of the visible window whose title matches, waiting at most 60 seconds;
# empty when none appeared. xdotool's complaints go to a log shown on failure.
find_window() {
    local found="" deadline=$((SECONDS + 60))
    until found="$(xdotool search --onlyvisible --name "$1" 2>>"$work/xdotool.log" | head -1)"
        [ -n "$found" ]; do
        ((SECONDS < deadline)) || break
        sleep 0.1
    done
    echo "$found"
}

# A display of our own, no window manager: the window stands where it centres
# itself, without a frame. Its server's process in $xvfb. The display takes
# clients before anything is started on it, and the program goes to it whatever
# platform the caller's environment names. start_display [WIDTHxHEIGHT]
start_display() {
    # A display started before left its number here: not to be read for this one.
    rm -f "$work/display"
    # -noreset: by default the server resets when its last client leaves, and a
    # program that connects meanwhile (right after the readiness check below, or
    # between two programs of one test) finds no display.
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    pids+=("$xvfb")
    wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
    wait_for 30 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "the display takes no clients"
    export QT_QPA_PLATFORM=xcb
}

# The program's run log stays in here too, and its instance lock: not the one of
# the session that runs the tests.
export XDG_STATE_HOME="$work/state"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Client coordinates of the buttons' centres, from the layout.
save_button=(148 502)     # ExitSaveButton: 16, 490, 265 x 25
no_save_button=(428 502)  # NoSaveExit: 296, 490, 265 x 25
reset_button=(336 456)    # ResetButton: 256, 434, 129 x 20 in SetupBox at 16, 12
