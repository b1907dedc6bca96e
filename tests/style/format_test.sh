#!/usr/bin/env bash
# Every C++ source of the tree is as clang-format makes it with the .clang-format
# at the root; the ones that are not are named with the first place that differs.
#   format_test.sh SOURCE_FOLDER
set -euo pipefail
cd "$1"
if ! command -v clang-format >/dev/null; then
    echo "SKIP: clang-format is not installed, the sources' format is not checked"
    exit 77
fi
mapfile -d '' sources < <(find src tools tests benchmarks fuzz -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
[ ${#sources[@]} -gt 0 ] || { echo "FAIL: no C++ source found" >&2; exit 1; }
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "FAIL: run clang-format -i on the files named above" >&2
    exit 1
fi
echo "${#sources[@]} sources formatted"
