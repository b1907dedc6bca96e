# A private Wine prefix for the tests, sourced by under-wine and by the tests that
# drive the real program under Wine. Nothing of the user's own Wine setup (their
# C: drive, their registry) is read or written, and no COM name leads to a device
# of the machine:
#   morvenix_wine_prefix                  makes the prefix in a temporary folder,
#                                          removed when the shell exits
#   morvenix_wine_ports [COMn=DEVICE]...  gives COM1..COM16 the devices named and
#                                          no port to the other names
#   morvenix_wine_check_ports             before each start: each COM name leads
#                                          where the test said, and nowhere else
#   morvenix_wine_windows_path PATH       PATH as a Windows program names it

export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A zone far from UTC, with minutes, so local time read as UTC shows.
export TZ="${MORVENIX_WINE_TZ:-NPT-5:45}"

MORVENIX_WINE_COM_COUNT=16

morvenix_wine_prefix() {
    WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/morvenix-wine.XXXXXX")"
    export WINEPREFIX MORVENIX_WINE_PRIVATE="$WINEPREFIX"
    trap morvenix_wine_remove_prefix EXIT
    trap 'exit 1' INT TERM
    local started=$SECONDS
    # One server for the whole run: the registry's volatile keys live as long as
    # it does, and Wine's own services are already up when the programs start. It
    # ends by itself shortly after the last program even if this shell is killed.
    wineserver -p30
    if ! wine wineboot --init >"$WINEPREFIX/wineboot.log" 2>&1; then
        cat "$WINEPREFIX/wineboot.log" >&2
        echo "wine prefix: could not be made" >&2
        return 1
    fi
    # Until the test says otherwise, no COM name leads anywhere: Wine gives the
    # machine's serial devices (/dev/ttyS0, often the system console) COM names
    # of its own.
    morvenix_wine_ports
    echo "wine prefix: ready in $((SECONDS - started)) s"
}

morvenix_wine_remove_prefix() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}

# Every COM name of the probe gets the device given, or none: an empty entry,
# which Wine takes for "no port of that name". The machine's own devices then go
# to names beyond COM16, whose links are removed before every start.
morvenix_wine_ports() {
    local wanted=() n entry
    for ((n = 1; n <= MORVENIX_WINE_COM_COUNT; n++)); do wanted[n]=""; done
    for entry in "$@"; do
        n="${entry%%=*}"
        n="${n#COM}"
        if ! [[ "$n" =~ ^[1-9][0-9]?$ ]] || ((n > MORVENIX_WINE_COM_COUNT)); then
            echo "wine prefix: $entry is no COM1..COM$MORVENIX_WINE_COM_COUNT=DEVICE" >&2
            return 1
        fi
        wanted[n]="${entry#*=}"
    done
    local file="$WINEPREFIX/ports.reg"
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for ((n = 1; n <= MORVENIX_WINE_COM_COUNT; n++)); do
            printf '"COM%d"="%s"\r\n' "$n" "${wanted[n]}"
        done
    } >"$file"
    wine regedit /S "$(morvenix_wine_windows_path "$file")"
    # Wine reads the port list when its services start.
    wineserver -k
    wineserver -w
    wineserver -p30
    wine cmd /c exit
    MORVENIX_WINE_WANTED_PORTS="$(for ((n = 1; n <= MORVENIX_WINE_COM_COUNT; n++)); do
        echo "com$n=${wanted[n]}"
    done)"
    export MORVENIX_WINE_WANTED_PORTS
    morvenix_wine_check_ports
}

# Fails unless each of COM1..COM16 leads to the device the test gave it (or to
# nothing), and removes every other COM name, so that a program started now
# reaches no port the test did not make.
morvenix_wine_check_ports() {
    local devices="$WINEPREFIX/dosdevices" link name target wanted
    # First, as it starts Wine's server if it had ended, which maps the machine's
    # devices anew.
    morvenix_wine_prune_port_list
    for link in "$devices"/com*; do
        [ -L "$link" ] || [ -e "$link" ] || continue
        name="$(basename "$link")"
        wanted="$(grep -x "$name=.*" <<<"$MORVENIX_WINE_WANTED_PORTS" | cut -d= -f2- || true)"
        target="$(readlink "$link" || true)"
        if [ -z "$wanted" ]; then
            rm -f "$link"
            [ -e "$link" ] || [ -L "$link" ] || continue
            echo "wine prefix: $name leads to ${target:-?}, which the test did not make" >&2
            return 1
        fi
        if [ "$target" != "$wanted" ]; then
            echo "wine prefix: $name leads to ${target:-?}, not to $wanted" >&2
            return 1
        fi
    done
    while IFS='=' read -r name wanted; do
        [ -z "$wanted" ] || [ -L "$devices/$name" ] || {
            echo "wine prefix: $name does not lead to $wanted" >&2
            return 1
        }
    done <<<"$MORVENIX_WINE_WANTED_PORTS"
}

# The system's list of serial ports names only the ports given: a name Wine
# keeps without a device, or gave to a device of the machine, is no port. Wine
# makes the list anew whenever its server starts again, so this runs before
# every start.
morvenix_wine_prune_port_list() {
    local listed value name n drop=() file="$WINEPREFIX/serialcomm.reg" wanted
    # An empty list is no list to Wine's reg tool: it fails.
    listed="$(wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null | tr -d '\r' || true)"
    while read -r value _ name; do
        [[ "$value" == \\Device\\* && "$name" == COM* ]] || continue
        n="${name#COM}"
        wanted="$(grep -x "com$n=.*" <<<"$MORVENIX_WINE_WANTED_PORTS" | cut -d= -f2- || true)"
        [ -n "$wanted" ] || drop+=("\"${value//\\/\\\\}\"=-")
    done <<<"$listed"
    [ ${#drop[@]} -gt 0 ] || return 0
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n'
        printf '%s\r\n' "${drop[@]}"
    } >"$file"
    wine regedit /S "$(morvenix_wine_windows_path "$file")"
}

# Every prefix has the Unix root as Z:, so an absolute path needs no Wine process
# to be named (winepath can fail on a loaded machine, leaving a program no path).
morvenix_wine_windows_path() {
    case "$1" in
        /*) printf 'Z:%s\n' "${1//\//\\}" ;;
        *) winepath -w "$1" 2>/dev/null ;;
    esac
}
