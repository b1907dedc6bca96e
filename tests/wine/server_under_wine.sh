#!/usr/bin/env bash
# The real Windows program under Wine, with a receiver behind Debian's ser2net on
# the loopback interface, named in the port map file of the user's
# application-data folder:
#   server_under_wine.sh WINMORVENIX.EXE MORVENIX-SIM
# The program's --read finds the receiver there through the Windows sockets and
# the RFC 2217 link, and prints its settings; no COM name of the prefix leads to
# any device, so nothing else is probed.
set -euo pipefail
program="$1"
sim="$2"
here="$(cd "$(dirname "$0")" && pwd)"

. "$here/../common/display.sh"
. "$here/../common/ser2net.sh"
. "$here/prefix.sh"
morvenix_wine_prefix
trap 'morvenix_wine_remove_prefix; cleanup' EXIT

mkdir -p "$work/sim-map"
"$sim" --json --map "$work/sim-map" --receiver 7 COM4 >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 30 test -e "$work/sim-map/COM4" || fail "no simulator"
start_ser2net rfc2217 "(rfc2217)" "$(readlink "$work/sim-map/COM4")"
server="rfc2217://127.0.0.1:${ser2net_ports[0]}"

appdata="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")"
mkdir -p "$appdata/WinMorvenix"
# As Notepad writes it: CR LF, a note.
printf '# the receiver behind the server\r\nCOM4 %s\r\n' "$server" >"$appdata/WinMorvenix/ports.txt"

status=0
"$here/under-wine" "$program" --read --verbose --output "$(winepath -w "$work/settings.txt")" \
    2>"$work/program.log" || status=$?
[ "$status" = 0 ] || fail "--read ended with status $status"
grep -q "COM4 ($server): registered" "$work/program.log" || fail "the receiver did not register"
grep -qx '\[COM4\]' "$work/settings.txt" || fail "no settings of COM4"
grep -qx 'Receiver number = 7' "$work/settings.txt" || fail "not the simulated receiver's settings"
grep -q "# COM4 on $server" "$work/settings.txt" || fail "the settings do not name the server"
echo "server_under_wine: the receiver behind $server was read"
