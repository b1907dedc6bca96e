#!/usr/bin/env bash
# The real program on a virtual display, with receivers behind Debian's ser2net on
# the loopback interface (started here, each on a port free now, its
# configuration in the test's folder).
#   server_test.sh WINMORVENIX MORVENIX-SIM
# One run with four ports: COM3 a receiver on a local pseudo-terminal, COM4 the
# same receiver behind ser2net, COM5 a server nobody answers for, COM6 a server
# that refuses the COM-PORT-OPTION.
# - The start-up lines give COM5's and COM6's reasons, and the window is usable
#   meanwhile: both receivers register and the page is shown.
# - "Save settings and exit": both take their upload and report it back (status
#   0, "verified" in the run log), and the receiver behind the server saw the
#   same line settings, bytes and speeds, in the same order, as the local one.
# - The run log names the server's address.
set -euo pipefail
program="$1"
sim="$2"

. "$(dirname "$0")/../common/display.sh"
. "$(dirname "$0")/../common/ser2net.sh"
start_display

# What a receiver saw, one event a line, without its port, times and bytes.
seen() {  # SIMULATOR-LOG PORT
    grep "\"port\":\"$2\"" "$1" | grep -v '"event":"ready"\|"event":"sent"' |
        sed 's/"port":"[^"]*",//; s/,"us":[0-9]*//; s/,"bytes":\[[^]]*\]//'
}

export XDG_CONFIG_HOME="$work/config"
map="$XDG_CONFIG_HOME/WinMorvenix/ports"
mkdir -p "$map" "$work/server-map"

start_receiver "$sim" local --receiver 7
"$sim" --json --map "$work/server-map" --receiver 7 COM4 COM6 >"$work/remote-sim.log" 2>&1 &
pids+=($!)
wait_for 30 test -e "$work/server-map/COM6" || fail "no simulator behind the servers"

start_ser2net rfc2217 "(rfc2217)" "$(readlink "$work/server-map/COM4")"
rfc2217_port="${ser2net_ports[0]}"
echo "rfc2217://127.0.0.1:$rfc2217_port" >"$map/COM4"
echo "rfc2217://127.0.0.1:$(free_port)" >"$map/COM5"
start_ser2net plain "" "$(readlink "$work/server-map/COM6")"
plain_port="${ser2net_ports[0]}"
echo "rfc2217://127.0.0.1:$plain_port" >"$map/COM6"

"$program" --verbose 2>"$work/program.log" &
program_pid=$!
pids+=("$program_pid")
wait_for 60 grep -q "COM5 (rfc2217://127.0.0.1:[0-9]*): could not be opened: .*Connection refused" \
    "$work/program.log" || fail "no reason for the server nobody answers for"
wait_for 60 grep -q "COM6 (rfc2217://127.0.0.1:$plain_port): could not be opened: .*does not take the COM-PORT-OPTION" \
    "$work/program.log" || fail "no reason for the server that refuses the option"
wait_for 60 grep -q "COM3.*registered" "$work/program.log" || fail "the local receiver did not register"
wait_for 60 grep -q "COM4 (rfc2217://127.0.0.1:$rfc2217_port): registered" "$work/program.log" ||
    fail "the receiver behind the server did not register"
grep -q "COM6 ([^)]*): probed" "$work/program.log" && fail "the port without the option was probed"

window="$(find_window "WinMorvenix Version")"
[ -n "$window" ] || fail "no window"
xdotool mousemove --window "$window" "${save_button[@]}" click 1
box="$(find_window "^Confirm$")"
[ -n "$box" ] || fail "no confirmation"
timeout 30 xdotool windowfocus --sync "$box" key Return || fail "the confirmation took no key"
wait_for 60 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "the program did not end"
status=0
wait "$program_pid" || status=$?
forget "$program_pid"
[ "$status" = 0 ] || fail "the save ended with status $status"

log="$(find "$XDG_STATE_HOME" -type f -name '*.log' | head -1)"
[ -n "$log" ] || fail "no run log"
grep -q "COM4: read back .*: verified" "$log" || fail "the receiver behind the server did not verify"
grep -q "COM3: read back .*: verified" "$log" || fail "the local receiver did not verify"
grep -q "rfc2217://127.0.0.1:$rfc2217_port" "$log" || fail "the run log does not name the server"

# The simulators write their last events once the ports have closed.
[ -z "$(seen "$work/remote-sim.log" COM6)" ] || fail "the receiver behind the refusing server got bytes"
local_seen="$(seen "$work/local-sim.log" COM3)"
remote_seen="$(seen "$work/remote-sim.log" COM4)"
grep -q '"event":"upload"' <<<"$remote_seen" || fail "no upload reached the receiver behind the server"
[ "$local_seen" = "$remote_seen" ] || {
    diff <(echo "$local_seen") <(echo "$remote_seen") >&2 || true
    fail "the receiver behind the server saw something else than the local one"
}
echo "1 passed, 0 failed"
