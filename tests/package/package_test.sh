#!/usr/bin/env bash
# Makes the Debian packages of a build with `cpack -G DEB` and checks them: every
# file in its place, dependencies worked out from the binaries, no lintian error,
# metainfo, desktop entry and manual pages valid, and the window of the packaged
# program belonging to its desktop entry. A check whose tool is missing is skipped
# and says so; without dpkg-deb the whole test is.
#   package_test.sh BUILD_FOLDER CPACK
set -euo pipefail
build="$1"
cpack="$2"
if ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: dpkg-deb is not installed"
    exit 77
fi

. "$(dirname "$0")/../common/display.sh"
skipped() { echo "skipped: $* is not installed"; }
has() { command -v "$1" >/dev/null; }

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1 || fail "cpack"
program="$(ls "$work"/out/winmorvenix_*.deb)"
simulator="$(ls "$work"/out/winmorvenix-simulator_*.deb)"
echo "made $(basename "$program") and $(basename "$simulator")"

# Every file in its place.
dpkg-deb -c "$program" | awk '{print $6}' | sed 's|^\./|/|' >"$work/program.files"
dpkg-deb -c "$simulator" | awk '{print $6}' | sed 's|^\./|/|' >"$work/simulator.files"
expect() {
    local list="$1"
    shift
    for path in "$@"; do grep -qx "$path" "$work/$list.files" || fail "$list package lacks $path"; done
}
icons=()
for size in 16 32 48 128 256; do icons+=("/usr/share/icons/hicolor/${size}x${size}/apps/winmorvenix.png"); done
expect program /usr/bin/WinMorvenix /usr/share/man/man1/WinMorvenix.1.gz \
    /usr/share/applications/winmorvenix.desktop \
    /usr/share/metainfo/org.winmorvenix.WinMorvenix.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/winmorvenix.svg "${icons[@]}" \
    /usr/share/doc/winmorvenix/copyright /usr/share/doc/winmorvenix/changelog.Debian.gz \
    /usr/share/doc/winmorvenix/README.md
expect simulator /usr/bin/morvenix-sim /usr/share/man/man1/morvenix-sim.1.gz \
    /usr/share/doc/winmorvenix-simulator/copyright \
    /usr/share/doc/winmorvenix-simulator/changelog.Debian.gz
! grep -q morvenix-sim "$work/program.files" || fail "the simulator is in the program's package"

depends="$(dpkg-deb -f "$program" Depends)"
for library in libqt6widgets6 libqt6serialport6 libc6; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
echo "depends: $depends"

root="$work/root"
dpkg-deb -x "$program" "$root"
dpkg-deb -x "$simulator" "$root"
grep -q "MIT License" "$root/usr/share/doc/winmorvenix/copyright" || fail "copyright is not the licence"

if has file; then
    for size in 16 32 48 128 256; do
        file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/winmorvenix.png" |
            grep -q "PNG image data, $size x $size" || fail "the ${size}-pixel icon is not $size pixels"
    done
else
    skipped file
fi

if has lintian; then
    # Errors fail the test; warnings are shown.
    lintian --fail-on error --tag-display-limit 0 "$program" "$simulator" || fail "lintian"
else
    skipped lintian
fi

if has appstreamcli; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.winmorvenix.WinMorvenix.metainfo.xml" ||
        fail "appstreamcli validate"
else
    skipped appstreamcli
fi

entry="$root/usr/share/applications/winmorvenix.desktop"
if has desktop-file-validate; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
else
    skipped desktop-file-validate
fi
grep -qx "Keywords=serial;alarm;receiver;" "$entry" || fail "the desktop entry lacks its keywords"

if has man; then
    for page in WinMorvenix morvenix-sim; do
        text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man.err")"
        [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns about $page.1"; }
        grep -q "^EXIT STATUS" <<<"$text" || fail "$page.1 has no EXIT STATUS"
    done
else
    skipped man
fi

# The packaged program's window has the class that the desktop entry names, so
# that the desktop puts them together.
if has Xvfb && has xdotool; then
    start_display
    mkdir -p "$work/config/WinMorvenix/ports"
    class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
        "$root/usr/bin/WinMorvenix" 2>"$work/program.log" &
    pids+=($!)
    has_window() { found="$(xdotool search --class "^$class\$" 2>/dev/null)"; }
    wait_for 60 has_window || fail "no window of class $class"
else
    skipped "Xvfb or xdotool"
fi
echo "packages and metadata are fine"
