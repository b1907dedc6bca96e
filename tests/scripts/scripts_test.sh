#!/usr/bin/env bash
# scripts/deps.sh as ./run, ./test and ./bench use it:
# 1. Without dpkg and apt-get, the package step looks for the tools themselves: it
#    passes when they are there and names the missing ones when not;
#    MORVENIX_NO_PACKAGES=1 skips it.
# 2. On a machine without any of the packages, ./run's step installs only what
#    building and running needs (no test, cross-build or packaging tool), ./test's
#    adds those, and ./bench's the virtual display.
# 3. A build folder made by a plain `cmake -S . -B build` (Makefiles) is configured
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

# A fresh machine: dpkg-query knows no package, apt-get writes down what it is
# asked to install.
fresh="$work/fresh"
mkdir -p "$fresh"
for tool in bash cmake c++ grep id awk; do
    found="$(command -v "$tool" || true)"
    [ -n "$found" ] && ln -sf "$found" "$fresh/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$fresh/dpkg-query"
printf '#!/bin/sh\n[ "$1" = update ] || echo "$@" >>"%s/installed"\n' "$work" >"$fresh/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$fresh/sudo"
chmod +x "$fresh/dpkg-query" "$fresh/apt-get" "$fresh/sudo"
installs() {  # installs SET...: the packages the step asks apt-get for
    rm -f "$work/installed"
    env -i PATH="$fresh" HOME="$work" bash -c \
        ". '$source_folder/scripts/deps.sh'; morvenix_ensure_packages $*" >/dev/null 2>&1 ||
        fail "the package step failed for: $*"
    tr ' ' '\n' <"$work/installed" | grep -v '^-' | sort -u
}
run_set="$(installs)"
for package in qt6-base-dev qt6-serialport-dev libudev-dev cmake g++; do
    grep -qx "$package" <<<"$run_set" || fail "./run does not install $package"
done
for package in wine wine64 g++-mingw-w64-x86-64-posix nsis lintian xvfb libgtest-dev dpkg-dev; do
    ! grep -qx "$package" <<<"$run_set" || fail "./run installs $package"
done
test_set="$(installs test)"
for package in wine g++-mingw-w64-x86-64-posix nsis lintian xvfb xdotool libgtest-dev qt6-base-dev; do
    grep -qx "$package" <<<"$test_set" || fail "./test does not install $package"
done
bench_set="$(installs bench)"
grep -qx xvfb <<<"$bench_set" || fail "./bench does not install xvfb"
! grep -qx wine <<<"$bench_set" || fail "./bench installs wine"

# The plain build's folder, then the scripts' configure of it.
cd "$source_folder"
cmake -S . -B "$work/build" -G "Unix Makefiles" -DMORVENIX_WITH_QT=OFF -DBUILD_TESTING=OFF >/dev/null
. scripts/deps.sh
morvenix_configure "$work/build" -DMORVENIX_WITH_QT=OFF -DBUILD_TESTING=OFF ||
    fail "configuring the plain build's folder again failed"
grep -q "^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$" "$work/build/CMakeCache.txt" ||
    fail "the folder's generator changed"
echo "the package step and the build folders are fine"
