#!/usr/bin/env bash
# The links of README.md, CONTRIBUTING.md and docs/ that stay in the tree lead
# to a file that is there and to a heading it has (links.py).
#   links_test.sh SOURCE_FOLDER
set -euo pipefail
if ! command -v python3 >/dev/null; then
    echo "SKIP: python3 is not installed, the documents' links are not checked"
    exit 77
fi
exec python3 "$(dirname "$0")/links.py" "$1"
