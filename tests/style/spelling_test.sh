#!/usr/bin/env bash
# No common misspelling in the tree's sources, scripts and documents. What is
# checked and the words of the system that are right as they are (protocol words,
# names) are in .codespellrc at the root, so that `codespell` run there by hand
# reports the same.
#   spelling_test.sh SOURCE_FOLDER
set -euo pipefail
cd "$1"
if ! command -v codespell >/dev/null; then
    echo "SKIP: codespell is not installed, the spelling is not checked"
    exit 77
fi
if ! codespell; then
    echo "FAIL: correct the words above, or name a word of the system in" \
         "tests/style/words.txt" >&2
    exit 1
fi
echo "no misspelling found"
