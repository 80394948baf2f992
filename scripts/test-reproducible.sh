#!/usr/bin/env bash
# Rebuilds the Windows release in build/windows from its own sources archive,
# unpacked outside any checkout and with no git to call, by the command of the
# archive's README.txt, and checks that every file comes out the same bytes.
# The libraries come from the cache, as for any build; with XDG_CACHE_HOME
# pointing at an empty folder, the rebuild builds them from the archive too.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/windows/SHA256SUMS ]] || bash scripts/build-windows.sh
ORVANE_RELEASE_DIRECTORY=$PWD/build/windows PYTHONDONTWRITEBYTECODE=1 \
    ORVANE_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt) \
    /usr/bin/python3 tests/windows/archive_rebuild_test.py
