#!/usr/bin/env bash
# The real program on a virtual display, its port map entries changed while the
# window is open, with receivers behind Debian's ser2net on the loopback
# interface (started here, on ports free now) and one on a local pseudo-terminal:
#   remap_test.sh WINMORVENIX MORVENIX-SIM
# - COM6 is a mistyped server entry at the start: the start-up line says what is
#   wrong with it; corrected, it is connected and its receiver (5) registers.
# - COM10, made after the start as a server entry, is connected; its receiver (4)
#   registers.
# - COM5 names a server (receiver 9), then is linked to the local terminal
#   (receiver 3), then names the server again: each time the port is of the new
#   kind, the probe reaches the receiver the entry names, and the receiver there
#   is told apart from the one before.
# - "Save settings and exit": the three receivers behind the servers take their
#   uploads and report them back (status 0); the local one, mapped away, gets none.
set -euo pipefail
program="$1"
sim="$2"

. "$(dirname "$0")/../common/display.sh"
. "$(dirname "$0")/../common/ser2net.sh"
start_display

# One ser2net offering the remote simulator's COM5, COM6 and COM10, each on a
# port of its own.
export XDG_CONFIG_HOME="$work/config"
map="$XDG_CONFIG_HOME/WinMorvenix/ports"
mkdir -p "$map" "$work/server-map" "$work/local-map"
"$sim" --json --map "$work/server-map" --receiver 9 COM5 --receiver 5 COM6 --receiver 4 COM10 \
    >"$work/remote-sim.log" 2>&1 &
pids+=($!)
"$sim" --json --map "$work/local-map" --receiver 3 COM5 >"$work/local-sim.log" 2>&1 &
pids+=($!)
wait_for 30 test -e "$work/server-map/COM10" || fail "no simulator behind the server"
wait_for 30 test -e "$work/local-map/COM5" || fail "no local simulator"
start_ser2net server "(rfc2217)" "$(readlink "$work/server-map/COM5")" \
    "(rfc2217)" "$(readlink "$work/server-map/COM6")" \
    "(rfc2217)" "$(readlink "$work/server-map/COM10")"
declare -A server_port=([COM5]="${ser2net_ports[0]}" [COM6]="${ser2net_ports[1]}"
    [COM10]="${ser2net_ports[2]}")
local_pts="$(readlink "$work/local-map/COM5")"

# An entry replaced at once, as an editor or "ln -sf" leaves it.
server_entry() {  # COM
    echo "rfc2217://127.0.0.1:${server_port[$1]}" >"$map/.$1.new"
    mv -f "$map/.$1.new" "$map/$1"
}

server_entry COM5
echo "rfc2217://127.0.0.1" >"$map/COM6"
log="$work/program.log"
"$program" --verbose 2>"$log" &
pid=$!
pids+=("$pid")
com5_server="COM5 (rfc2217://127.0.0.1:${server_port[COM5]})"
wait_for 60 grep -qF "$com5_server: registered" "$log" ||
    fail "the receiver behind the server did not register on COM5"
grep -qF "COM6 ($map/COM6): could not be opened: not a server address: \"rfc2217://127.0.0.1\" has no port; a server is named by a first line rfc2217://HOST:PORT" \
    "$log" || fail "the mistyped COM6 is not diagnosed"
window="$(find_window "WinMorvenix Version")"
[ -n "$window" ] || fail "no window"

# COM6 corrected; COM10 made.
server_entry COM6
server_entry COM10
wait_for 60 grep -qF "COM6 (rfc2217://127.0.0.1:${server_port[COM6]}): registered" "$log" ||
    fail "the corrected COM6 did not register"
wait_for 60 grep -qF "COM10 (rfc2217://127.0.0.1:${server_port[COM10]}): registered" "$log" ||
    fail "the COM10 made later did not register"
! grep -q "No such file or directory" "$log" || fail "a server entry was opened as a device"

# COM5 from the server to the local terminal ...
ln -s "$local_pts" "$map/.COM5.new"
mv -fT "$map/.COM5.new" "$map/COM5"
wait_for 60 grep -qF "COM5 ($local_pts): registered: another receiver" "$log" ||
    fail "the local receiver on COM5 was not told apart"
grep -qF "COM5 ($local_pts): probed, waiting for a reply" "$log" || fail "COM5 local: not probed"
grep -q '"event":"request"' "$work/local-sim.log" || fail "the local receiver was not asked"

# ... and back to the server.
server_entry COM5
wait_for 60 grep -qF "$com5_server: registered: another receiver" "$log" ||
    fail "the receiver behind the server was not told apart on its return"

xdotool mousemove --window "$window" "${save_button[@]}" click 1
question save
timeout 30 xdotool windowfocus --sync "$dialog" key Return || fail "the question took no key"
expect_end save 0

run_log="$work/state/WinMorvenix/WinMorvenix.log"
for com in COM5 COM6 COM10; do
    grep -q "$com: read back .*: verified" "$run_log" || fail "$com did not verify"
done
# The simulators write their last events once the ports have closed.
wait_for 30 grep -q '"port":"COM10".*"event":"upload"\|"event":"upload".*"port":"COM10"' \
    "$work/remote-sim.log" || fail "no upload reached COM10's receiver"
# U12 is the receiver number: COM5's upload is for receiver 9, behind the server.
upload="$(grep '"event":"upload"' "$work/remote-sim.log" | grep '"port":"COM5"' | head -1)"
[ -n "$upload" ] || fail "no upload reached the receiver behind COM5's server"
IFS=, read -r -a u <<<"$(sed -n 's/.*"bytes":\[\([^]]*\)\].*/\1/p' <<<"$upload")"
[ "${u[11]}" = 57 ] || fail "COM5's upload carries receiver byte ${u[11]}, not '9'"
! grep -q '"event":"upload"' "$work/local-sim.log" || fail "the receiver mapped away took an upload"
echo "1 passed, 0 failed"
