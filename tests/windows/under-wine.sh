#!/bin/sh
# Runs a test's Windows program under Wine, as ctest's emulator, and tells
# how a run that failed ended: a program that ends before writing a line
# leaves nothing else to go by.
wine "$@"
status=$?
[ "$status" -eq 0 ] || echo "under-wine: $1 ended with status $status" >&2
exit "$status"
