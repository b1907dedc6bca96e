# Installs the Debian packages the project needs, only when one is missing.
# Sourced by ./run, ./test, ./bench and scripts/fuzz. MORVENIX_NO_PACKAGES=1 skips
# the step; where there is no dpkg or apt-get, only the tools are looked for.

# What building and running the program needs: ./run installs only these.
MORVENIX_BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev libudev-dev
)
# What ./test adds: GoogleTest, the virtual display and the tools the tests drive,
# the package checks, and util, link and their tests built for Windows and run
# under Wine, ser2net for the receivers behind a serial device server, the
# format and spelling checks of the tree, and NSIS for the Windows installer.
MORVENIX_TEST_PACKAGES=(
    libgtest-dev libgmock-dev ser2net
    xvfb xauth xdotool libxcb1-dev fonts-dejavu-core
    desktop-file-utils dpkg-dev file lintian appstream man-db
    g++-mingw-w64-x86-64-posix googletest wine wine64
    clang-format codespell nsis
)
# What ./bench adds: the virtual display the real program is measured on, and
# ser2net for the receivers behind a serial device server.
MORVENIX_BENCH_PACKAGES=(
    xvfb xauth xdotool fonts-dejavu-core ser2net
)

# morvenix_ensure_packages [SET | PACKAGE]...: the build packages, each named set
# (build, test, bench) and each other package given.
morvenix_ensure_packages() {
    local wanted=("${MORVENIX_BUILD_PACKAGES[@]}") item
    for item in "$@"; do
        case "$item" in
            build) ;;
            test) wanted+=("${MORVENIX_TEST_PACKAGES[@]}") ;;
            bench) wanted+=("${MORVENIX_BENCH_PACKAGES[@]}") ;;
            *) wanted+=("$item") ;;
        esac
    done
    [ -n "${MORVENIX_NO_PACKAGES:-}" ] && return 0
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        morvenix_check_tools
        return
    fi
    local missing=()
    local pkg
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # Listed in more than one set: once is enough.
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" </dev/null
}

# Without Debian's package tools: the build needs cmake and a C++ compiler (Qt 6
# and GoogleTest are looked for by CMake, which names what it misses).
morvenix_check_tools() {
    local missing=()
    command -v cmake >/dev/null || missing+=(cmake)
    command -v c++ >/dev/null || command -v g++ >/dev/null || command -v clang++ >/dev/null ||
        missing+=("a C++ compiler")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "No dpkg or apt-get here to install what is missing: ${missing[*]}." >&2
    echo "Install it, with Qt 6 (Widgets, SerialPort) and GoogleTest, then run again;" \
        "MORVENIX_NO_PACKAGES=1 skips this check." >&2
    return 1
}

# morvenix_configure FOLDER [CMAKE ARGUMENTS...]: configures a build folder with
# Ninja where it is installed, or keeps the generator the folder was made with
# (a plain `cmake -S . -B build` makes Makefiles).
morvenix_configure() {
    local folder="$1"
    shift
    local generator=()
    if [ ! -f "$folder/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S . -B "$folder" "${generator[@]}" "${MORVENIX_CACHE_ARGS[@]}" "$@" >/dev/null
}

# Builds go through ccache when it is installed; paths relative to the checkout
# let several checkouts of the project share one cache.
MORVENIX_CACHE_ARGS=()
morvenix_compiler_cache() {
    command -v ccache >/dev/null || return 0
    export CCACHE_BASEDIR="$PWD"
    MORVENIX_CACHE_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
