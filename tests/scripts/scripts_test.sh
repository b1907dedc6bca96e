#!/usr/bin/env bash
# scripts/deps.sh as ./run, ./test and ./bench use it:
# 1. Without dpkg and apt-get, the package step looks for the tools themselves: it
#    passes when they are there and names the missing ones when not;
#    MORVENIX_NO_PACKAGES=1 skips it.
# 2. A build folder made by a plain `cmake -S . -B build` (Makefiles) is configured
#    again with its own generator, not with Ninja.
#   scripts_test.sh SOURCE_FOLDER
set -euo pipefail
source_folder="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A PATH of the commands the step may use, without dpkg-query and apt-get.
tools="$work/bin"
mkdir -p "$tools"
for tool in bash cmake c++ grep id sudo ninja; do
    found="$(command -v "$tool" || true)"
    [ -n "$found" ] && ln -s "$found" "$tools/$tool"
done
step() {  # step PATH [VARIABLE=VALUE...]: the package step's status and words
    local path="$1"
    shift
    env -i PATH="$path" HOME="$work" "$@" bash -c \
        ". '$source_folder/scripts/deps.sh'; morvenix_ensure_packages" >"$work/out" 2>&1
}
step "$tools" || { cat "$work/out" >&2; fail "the tools are there, yet the step failed"; }
rm "$tools/cmake"
if step "$tools"; then fail "the step passed without cmake"; fi
grep -q "missing: cmake" "$work/out" || { cat "$work/out" >&2; fail "cmake not named as missing"; }
grep -q "MORVENIX_NO_PACKAGES=1" "$work/out" || fail "the way to skip the step is not named"
step "$tools" MORVENIX_NO_PACKAGES=1 || fail "MORVENIX_NO_PACKAGES=1 did not skip the step"

# The plain build's folder, then the scripts' configure of it.
cd "$source_folder"
cmake -S . -B "$work/build" -G "Unix Makefiles" -DMORVENIX_WITH_QT=OFF -DBUILD_TESTING=OFF >/dev/null
. scripts/deps.sh
morvenix_configure "$work/build" -DMORVENIX_WITH_QT=OFF -DBUILD_TESTING=OFF ||
    fail "configuring the plain build's folder again failed"
grep -q "^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$" "$work/build/CMakeCache.txt" ||
    fail "the folder's generator changed"
echo "the package step and the build folders are fine"
