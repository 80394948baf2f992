#!/usr/bin/env bash
# The Windows executable, cross-built, and its tests under Wine: the unit
# tests, the .exe as a file, and the whole program on an X server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh --tests

# The unit tests run in a Wine prefix of the build's own.
export WINEPREFIX=$PWD/build/windows-tests/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
trap 'wineserver -k 2>/dev/null || true' EXIT
[[ -f $WINEPREFIX/system.reg ]] || env -u DISPLAY wineboot -i >/dev/null 2>&1
wineserver -w
ctest --preset windows-cross-tests
