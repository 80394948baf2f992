#!/bin/sh
# Runs a test's Windows program under Wine, as ctest's emulator, and tells
# how a run that failed ended: a program that ends before writing a line
# leaves nothing else to go by but its status and the state of the prefix's
# wineserver, which every program of the prefix reaches first.
server_state() {
    prefix=${WINEPREFIX:-$HOME/.wine}
    # The server works in a directory named after the prefix's device and inode.
    dir=$(stat -c '%d %i' "$prefix" 2>/dev/null | { read -r dev ino && printf 'server-%x-%x' "$dev" "$ino"; })
    for pid in $(pgrep wineserver); do
        if [ "$(basename "$(readlink "/proc/$pid/cwd")")" = "$dir" ]; then
            echo "the prefix's wineserver is process $pid, started $(ps -o lstart= -p "$pid")"
            return
        fi
    done
    echo "no wineserver runs for the prefix"
}

# Without address randomisation, as every Wine program of the tests
# (tests/windows/wine.py says why).
setarch -R wine "$@"
status=$?
[ "$status" -eq 0 ] && exit 0
echo "under-wine: $1 ended with status $status at $(date '+%T.%N'); $(server_state)" >&2
exit "$status"
