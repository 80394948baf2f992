#!/usr/bin/env bash
# The Windows executable, cross-built, and its tests under Wine: the unit
# tests, the .exe as a file, and the whole program on an X server of its own.
# With --built, what `bash scripts/build-windows.sh --tests` built is tested
# as it is. The arguments after go to ctest (scripts/test.sh gives it
# --output-junit FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == --built ]]; then
    shift
else
    bash scripts/build-windows.sh --tests
fi

# The unit tests run in a Wine prefix of the build's own.
export WINEPREFIX=$PWD/build/windows-tests/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine without address randomisation, as in every test (tests/windows/wine.py).
[[ -f $WINEPREFIX/system.reg ]] || env -u DISPLAY setarch -R wineboot -i >/dev/null 2>&1
wineserver -w
# Each unit test is a Wine process of its own, and between them the prefix's
# server ends 3 s after its last process; one that starts as it ends cannot
# reach it and fails at once. The server is kept for the whole run (the trap
# above ends it), and Wine's own services are started here, on the null
# device, so that none of them holds a test's output open and keeps ctest
# waiting.
wineserver -p
env -u DISPLAY setarch -R wine cmd /c exit </dev/null >/dev/null 2>&1
ctest --preset windows-cross-tests --output-on-failure "$@"
