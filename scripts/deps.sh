# Installs the Debian packages the project needs, only when one is missing.
# Sourced by ./run and ./test.

MORVENIX_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    libgtest-dev libgmock-dev
    xvfb xauth xdotool fonts-dejavu-core desktop-file-utils
)

morvenix_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "${MORVENIX_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" </dev/null
}

# Builds go through ccache when it is installed; paths relative to the checkout
# let several checkouts of the project share one cache.
MORVENIX_CACHE_ARGS=()
morvenix_compiler_cache() {
    command -v ccache >/dev/null || return 0
    export CCACHE_BASEDIR="$PWD"
    MORVENIX_CACHE_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
