#!/usr/bin/env bash
# The Windows packages of a Windows build (scripts/windows-package makes them),
# used as an operator would, under Wine in a private prefix on a display of the
# test's own:
# 1. The installer, run silently (/S), puts exactly the package's files into
#    Program Files\WinMorvenix, a Start-menu entry "WinMorvenix" and an entry in
#    Add/Remove Programs. The installed program, with nothing of the Qt it was
#    built with on its path, prints its help, opens its window through the
#    Start-menu entry, where the simulated receiver on COM5 registers, and ends
#    when it is closed, and reads that receiver's settings with --read, with its
#    exit status in the run log.
# 2. The uninstaller from Add/Remove Programs, run silently, takes all of that
#    away again and nothing of the user's: the last-setup file C:\Morvenix.cfg,
#    the port map file in %APPDATA%\WinMorvenix and the run log in
#    %LOCALAPPDATA%\WinMorvenix stay as they were, and nothing else is left.
# 3. Installed elsewhere with /D=, into a folder of the user's: the files go
#    there, an install over it (a new version) goes there too, and the
#    uninstaller, found through Add/Remove Programs, removes them from there,
#    keeping a file of the user's beside them.
# 4. The ZIP unpacks into one folder with the same files, whose program starts
#    where it was unpacked.
# No COM name leads anywhere but to the test's own receiver or to nothing.
#   windows_package_test.sh VERSION MORVENIX-SIM CMAKE [WINDOWS_BUILD]
# Without WINDOWS_BUILD, the environment's MORVENIX_WINDOWS_BUILD; without
# either, or without its packages, Wine, Xvfb or xdotool the test is skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
version="$1"
sim="$2"
cmake="$3"
build="${4:-${MORVENIX_WINDOWS_BUILD:-}}"
skip() {
    echo "SKIP: $*"
    exit 77
}
[ -n "$build" ] || skip "no Windows build: configure with -DMORVENIX_WINDOWS_BUILD=FOLDER or set it in the environment"
installer="$build/WinMorvenix-$version-win64.exe"
zip="$build/WinMorvenix-$version-win64.zip"
for package in "$installer" "$zip"; do
    [ -f "$package" ] || skip "$package is not there: scripts/windows-package makes it"
done
for tool in wine wineserver winepath Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

. "$here/../common/display.sh"
. "$here/../wine/prefix.sh"

# What the package holds, beside the uninstaller that the installer writes.
package_files=(GPL-3.0.txt LGPL-3.0.txt LICENSE.txt README.md THIRD-PARTY.txt WinMorvenix.exe
    Qt6Core.dll Qt6Gui.dll Qt6Network.dll Qt6SerialPort.dll Qt6Widgets.dll
    libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll
    platforms/qwindows.dll styles/qmodernwindowsstyle.dll)
# files_of FOLDER: its files, one a line, sorted.
files_of() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
expect_files() {  # expect_files CASE FOLDER [EXTRA FILE]...
    local name="$1" folder="$2"
    shift 2
    printf '%s\n' "${package_files[@]}" "$@" | LC_ALL=C sort >"$work/expected"
    files_of "$folder" >"$work/found"
    diff "$work/expected" "$work/found" >"$work/files.diff" ||
        fail "$name: the folder does not hold the package's files: $(cat "$work/files.diff")"
}

# Wine's own chatter (fixme lines, the missing 32-bit part) goes to the logs.
start_display
# The program is a Windows one: none of the Linux program's platform or paths.
unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH

# The receiver first: its terminal is the device COM5 is given.
export XDG_CONFIG_HOME="$work/config"
"$sim" --json --receiver 5 COM5 >"$work/sim.log" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
wait_for 30 test -L "$XDG_CONFIG_HOME/WinMorvenix/ports/COM5" || fail "no simulator"
terminal="$(readlink "$XDG_CONFIG_HOME/WinMorvenix/ports/COM5")"

TMPDIR="$work" morvenix_wine_prefix >"$work/prefix.log" 2>&1 || fail "no Wine prefix"
trap 'morvenix_wine_remove_prefix; cleanup' EXIT
morvenix_wine_ports COM5="$terminal" >>"$work/prefix.log" 2>&1 || fail "COM5 not given the receiver"
drive="$(readlink -f "$WINEPREFIX/drive_c")"
# folder_of VARIABLE: where the Windows environment's folder is, as a Unix path.
folder_of() { readlink -f "$(winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null)"; }
appdata="$(folder_of APPDATA)"
localappdata="$(folder_of LOCALAPPDATA)"
[ -d "$appdata" ] && [ -d "$localappdata" ] || fail "no APPDATA or LOCALAPPDATA folder in the prefix"
# windows_run LOG PROGRAM [ARGUMENT]...: a Windows program in the prefix, once
# the COM names are checked; its status is the command's.
windows_run() {
    local log="$1"
    shift
    morvenix_wine_check_ports || fail "the COM names lead elsewhere than the test said"
    wine "$@" >"$log.out" 2>"$log.log"
}
# The Linux process of a Windows program of this prefix whose command line holds
# the name given.
running_in_prefix() {
    local process
    for process in /proc/[0-9]*; do
        { tr '\0' '\n' <"$process/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        { tr '\0' ' ' <"$process/cmdline"; } 2>/dev/null | grep -qF "$1" && return 0
    done
    return 1
}
registry_key() { wine reg query "$1" >/dev/null 2>&1; }
registry_value() {  # registry_value KEY NAME: the value's text
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\WinMorvenix'
vendor_key='HKLM\Software\The WinMorvenix developers'
start_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/WinMorvenix"

uninstalled() { ! registry_key "$uninstall_key" && ! running_in_prefix '\Temp\~nsu'; }
# uninstall CASE: runs the uninstaller that Add/Remove Programs names, silently,
# and waits for it: it runs from a copy of itself in the temporary folder and
# the one started hands over to it at once.
uninstall() {
    local command
    command="$(registry_value "$uninstall_key" UninstallString)"
    [ -n "$command" ] || fail "$1: Add/Remove Programs names no uninstaller"
    command="${command#\"}"
    windows_run "$work/$1-uninstall" "${command%\"}" /S || fail "$1: the uninstaller failed"
    wait_for 120 uninstalled || fail "$1: the uninstaller did not end, or left the program in Add/Remove Programs"
    ! registry_key "$vendor_key" || fail "$1: the installer's registry key is left"
    [ ! -e "$start_menu" ] || fail "$1: the Start-menu entry is left: $(ls "$start_menu")"
}

# What the prefix holds before any install; afterwards nothing may differ but the
# user's own files, and the uninstaller's copy of itself in the temporary folder,
# which Windows removes at its next start.
tree_of_prefix() {
    (cd "$drive" && find . | LC_ALL=C sort | grep -v '^\./users/[^/]*/Temp/~nsu[^/]*\.tmp')
}
tree_of_prefix >"$work/before"

# 1. The installer, silently, into Program Files.
windows_run "$work/install" "$installer" /S || fail "the installer failed"
target="$drive/Program Files/WinMorvenix"
expect_files install "$target" Uninstall.exe
[ -f "$start_menu/WinMorvenix.lnk" ] || fail "no Start-menu entry WinMorvenix"
[ "$(registry_value "$uninstall_key" DisplayName)" = WinMorvenix ] || fail "Add/Remove Programs names no WinMorvenix"
[ "$(registry_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "Add/Remove Programs has another version"
[ "$(registry_value "$uninstall_key" UninstallString)" = '"C:\Program Files\WinMorvenix\Uninstall.exe"' ] ||
    fail "the uninstaller named: $(registry_value "$uninstall_key" UninstallString)"
echo "installed: ${#package_files[@]} files, the Start-menu entry and the Add/Remove Programs entry"

program='C:\Program Files\WinMorvenix\WinMorvenix.exe'
windows_run "$work/help" "$program" --help || fail "--help of the installed program failed"
grep -q "^Usage: WinMorvenix" "$work/help.out" || fail "--help printed no usage"

# The window, started as the operator starts it, ends with status 0 when closed.
runlog="$localappdata/WinMorvenix/WinMorvenix.log"
# new_in_log: what the run log got since $logged lines.
new_in_log() { tail -n +$((logged + 1)) "$runlog" 2>/dev/null; }
# open_and_close CASE PROGRAM-OR-SHORTCUT: the window appears, the receiver on COM5
# registers and, closed, the program ends with status 0, which its run log says too.
open_and_close() {
    local name="$1" window
    logged=0
    [ ! -f "$runlog" ] || logged="$(wc -l <"$runlog")"
    morvenix_wine_check_ports || fail "the COM names lead elsewhere than the test said"
    wine start /wait "$2" >"$work/$name.out" 2>"$work/$name.log" &
    pid=$!
    pids+=("$pid")
    window="$(find_window "^WinMorvenix Version")"
    [ -n "$window" ] || fail "$name: no window"
    wait_for 60 eval 'new_in_log | grep -Eq "COM5 \([^)]*\): registered"' ||
        fail "$name: the receiver on COM5 did not register"
    xdotool key --window "$window" alt+F4
    expect_end "$name" 0
    wait_for 30 eval 'new_in_log | grep -q "exit status 0"' || fail "$name: no exit status 0 in the run log"
}
open_and_close start-menu 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\WinMorvenix\WinMorvenix.lnk'
echo "the installed program opened its window from the Start menu and ended"

# --read on COM5 reads the receiver's settings and ends with status 0, in the run
# log too.
status=0
windows_run "$work/read" "$program" --read || status=$?
tail -1 "$runlog" | grep -q "exit status $status" || fail "--read's status $status is not the run log's last line"
grep -q '"event":"request"' "$work/sim.log" || fail "--read did not ask the receiver on COM5"
[ "$status" = 0 ] || fail "--read ended with status $status"
grep -q '^\[COM5\]' "$work/read.out" || fail "--read printed no settings of COM5"
echo "--read on COM5 ended with status $status"

# 2. The user's own files, beside the run log the runs made, outlast the uninstall.
printf 'the last setup, as a save wrote it\r\n' >"$drive/Morvenix.cfg"
mkdir -p "$appdata/WinMorvenix"
printf '# the servers in the cabinet\r\n' >"$appdata/WinMorvenix/ports.txt"
mine=("$drive/Morvenix.cfg" "$appdata/WinMorvenix/ports.txt" "$runlog")
mkdir -p "$work/mine"
for file in "${mine[@]}"; do cp "$file" "$work/mine/$(basename "$file")"; done
uninstall default
for file in "${mine[@]}"; do
    cmp -s "$file" "$work/mine/$(basename "$file")" || fail "the uninstaller took or changed $file"
done
tree_of_prefix >"$work/after"
# Only the user's files and their folders are new.
in_prefix() { echo "./${1#"$drive/"}"; }
comm -13 "$work/before" "$work/after" |
    grep -vxF -e ./Morvenix.cfg -e "$(in_prefix "$appdata/WinMorvenix")" \
        -e "$(in_prefix "$appdata/WinMorvenix/ports.txt")" -e "$(in_prefix "$localappdata/WinMorvenix")" \
        -e "$(in_prefix "$runlog")" >"$work/left" || true
[ ! -s "$work/left" ] || fail "left after the uninstall: $(cat "$work/left")"
comm -23 "$work/before" "$work/after" >"$work/taken"
[ ! -s "$work/taken" ] || fail "taken by the install and the uninstall: $(cat "$work/taken")"
echo "uninstalled: nothing left but the user's own files"

# 3. Into a folder of the user's choice, which keeps the user's own file.
elsewhere="$drive/Alarm tools/WinMorvenix"
mkdir -p "$elsewhere"
printf 'site list\r\n' >"$elsewhere/sites.txt"
# /D= takes the rest of the command line as it stands, spaces and all, which only
# cmd passes on unquoted.
windows_run "$work/install-elsewhere" cmd /c \
    "$(morvenix_wine_windows_path "$installer") /S /D=C:\Alarm tools\WinMorvenix" ||
    fail "the installer failed with /D="
expect_files elsewhere "$elsewhere" Uninstall.exe sites.txt
[ ! -e "$target" ] || fail "/D=: Program Files got a WinMorvenix folder too"
windows_run "$work/help-elsewhere" 'C:\Alarm tools\WinMorvenix\WinMorvenix.exe' --help ||
    fail "--help of the program installed with /D= failed"
# Installed again without /D=, as a new version is: the one there is uninstalled
# first and the new one goes to the same folder.
windows_run "$work/install-again" "$installer" /S || fail "the installer failed over an installed program"
expect_files again "$elsewhere" Uninstall.exe sites.txt
[ ! -e "$target" ] || fail "installed again: Program Files got a WinMorvenix folder"
[ "$(registry_value "$uninstall_key" UninstallString)" = '"C:\Alarm tools\WinMorvenix\Uninstall.exe"' ] ||
    fail "installed again: the uninstaller named is $(registry_value "$uninstall_key" UninstallString)"
uninstall elsewhere
[ "$(files_of "$elsewhere" 2>/dev/null)" = sites.txt ] ||
    fail "/D=: after the uninstall the folder holds \"$(files_of "$elsewhere" 2>/dev/null | tr "\n" " ")\", not the user's sites.txt alone"
echo "installed with /D=, again over it, and uninstalled from there; the user's file kept"

# 4. The ZIP: one folder, the same files, a program that starts where it is.
mkdir -p "$work/zip"
(cd "$work/zip" && "$cmake" -E tar xf "$zip") || fail "the ZIP does not unpack"
[ "$(ls "$work/zip")" = "WinMorvenix-$version-win64" ] || fail "the ZIP holds more than its folder: $(ls "$work/zip")"
unpacked="$work/zip/WinMorvenix-$version-win64"
expect_files zip "$unpacked"
windows_run "$work/zip-help" "$(morvenix_wine_windows_path "$unpacked/WinMorvenix.exe")" --help ||
    fail "--help of the unpacked program failed"
grep -q "^Usage: WinMorvenix" "$work/zip-help.out" || fail "the unpacked program printed no usage"
open_and_close zip-window "$(morvenix_wine_windows_path "$unpacked/WinMorvenix.exe")"
echo "the ZIP's program runs where it was unpacked"
