#!/usr/bin/env bash
# The real program on a virtual display, with ports that cannot be used and a
# receiver unplugged while it is being saved to:
#   fates_test.sh WINMORVENIX MORVENIX-SIM SCREENGRAB [SHOT.png]
# 1. COM3 mapped to a device that is missing, COM4 to /dev/null, COM9 a map entry
#    that is no server's address, COM11 a receiver: once the receiver's page is up,
#    the line above the presets names the three, and pressed, opens a box; Enter
#    closes it and the program goes on. With SHOT.png, the window is saved there
#    with the line.
# 2. The receiver on COM3 unplugged after 7 bytes of its upload: the notice comes
#    as its line goes, long before the 10-second limit, the run log says it went
#    and after how many bytes, and the exit status is 3.
set -euo pipefail
program="$1"
sim="$2"
screengrab="$3"
shot="${4:-}"

. "$(dirname "$0")/../common/display.sh"
start_display

# 1. The ports that cannot be used.
export XDG_CONFIG_HOME="$work/unusable/config"
ports="$XDG_CONFIG_HOME/WinMorvenix/ports"
mkdir -p "$ports"
ln -s "$work/no-such-adapter" "$ports/COM3"
ln -s /dev/null "$ports/COM4"
echo "the station's adapter" >"$ports/COM9"
"$sim" --json --receiver B COM11 >"$work/unusable-sim.log" 2>&1 &
pids+=($!)
wait_for 30 test -e "$ports/COM11" || fail "unusable: no simulator"
log="$work/unusable-program.log"
"$program" --verbose 2>"$log" &
pid=$!
pids+=("$pid")
window="$(find_window "WinMorvenix Version")"
[ -n "$window" ] || fail "unusable: no window"
wait_for 60 grep -q "COM11 (.*): registered" "$log" || fail "unusable: no registration"
for port in COM3 COM4 COM9; do
    grep -q "^WinMorvenix: $port[ :]" "$log" || fail "unusable: standard error says nothing of $port"
done
[ -z "$(xdotool search --onlyvisible --name "^Winmorvenix$" 2>/dev/null)" ] ||
    fail "unusable: a box before the line was pressed"
if [ -n "$shot" ]; then
    sleep 1  # the page painted after its registration
    eval "$(xdotool getwindowgeometry --shell "$window")"
    QT_SCALE_FACTOR=1 "$screengrab" "$shot" "$WIDTH" "$HEIGHT" "$X" "$Y" || fail "no screenshot"
fi
# The line's first words, in the settings group beside "Reset".
xdotool mousemove --window "$window" 438 456 click 1
box="$(find_window "^Winmorvenix$")"
[ -n "$box" ] || fail "unusable: pressing the line opened no box"
timeout 30 xdotool windowfocus --sync "$box" key Return || fail "unusable: the box took no key"
wait_for 30 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Winmorvenix\$' 2>/dev/null)\" ]" ||
    fail "unusable: Enter did not close the box"
kill -0 "$pid" 2>/dev/null || fail "unusable: the program ended"
xdotool mousemove --window "$window" "${no_save_button[@]}" click 1
question unusable
timeout 30 xdotool windowfocus --sync "$dialog" key y || fail "unusable: the question took no key"
expect_end unusable 0

# 2. Unplugged during the save: it takes the probe, the request, the upload start
#    and 7 upload bytes, then its terminal closes.
export XDG_CONFIG_HOME="$work/unplug/config"
mkdir -p "$XDG_CONFIG_HOME/WinMorvenix/ports"
run_log="$work/state/WinMorvenix/WinMorvenix.log"
start_receiver "$sim" unplug --vanish-after 10
log="$work/unplug-program.log"
"$program" --verbose 2>"$log" &
pid=$!
pids+=("$pid")
window="$(find_window "WinMorvenix Version")"
[ -n "$window" ] || fail "unplug: no window"
wait_for 60 grep -q "COM3 (.*): registered" "$log" || fail "unplug: no registration"
xdotool mousemove --window "$window" "${save_button[@]}" click 1
question unplug
timeout 30 xdotool windowfocus --sync "$dialog" key Return || fail "unplug: the question took no key"
saved=$SECONDS
notice="$(find_window "^Winmorvenix$")"
[ -n "$notice" ] || fail "unplug: no notice"
((SECONDS - saved < 10)) || fail "unplug: the notice came only at the limit"
grep -q '"event":"vanish"' "$work/unplug-sim.log" || fail "unplug: the receiver did not vanish"
grep -q "COM3: upload .*: gone during the upload after 7 of 18 bytes: it holds a partial setup; plug it in and save again" \
    "$run_log" || fail "unplug: the run log does not say it went"
timeout 30 xdotool windowfocus --sync "$notice" key Return || fail "unplug: the notice took no key"
expect_end unplug 3
! grep -q "took 7 of its 18 bytes" "$run_log" || fail "unplug: said as a receiver that stalled"

echo "2 passed, 0 failed"
