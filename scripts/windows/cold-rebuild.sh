#!/usr/bin/env bash
# Rebuilds the Windows release from its sources archive with an empty library
# cache of its own, so Qt and PortAudio are built again in another directory,
# and compares: the release byte for byte (scripts/test-reproducible.sh) and
# the two caches' libraries file by file. The run is written, as printed, to
# docs/runs/DATE-HHMM-cold-rebuild-HOST.txt.
#   bash scripts/windows/cold-rebuild.sh [--cache DIR]
# With --cache DIR, the rebuild takes its libraries from DIR (as
# XDG_CACHE_HOME), a cache that a build of its own filled there, so that two
# cold builds can run side by side; DIR is kept.
set -euo pipefail
cd "$(dirname "$0")/../.."
[[ -f build/windows/SHA256SUMS ]] || bash scripts/build-windows.sh
warm=$(ls -d "${XDG_CACHE_HOME:-$HOME/.cache}"/orvane/windows-qt*)
if [[ ${1:-} == --cache ]]; then
    cold=$(cd "$2" && pwd)
else
    cold=$(mktemp -d /tmp/orvane-cold-cache-XXXXXX)
    trap 'rm -rf "$cold"' EXIT
fi
run=docs/runs/$(date -u +%Y-%m-%d-%H%M)-cold-rebuild-$(uname -n).txt
status=0
{
    failed=0
    echo "scripts/windows/cold-rebuild.sh: $(python3 bench/machine.py)"
    echo "release: $(stat -c '%s bytes' build/windows/orvane.exe) orvane.exe, cache $warm"
    started=$SECONDS
    XDG_CACHE_HOME=$cold bash scripts/test-reproducible.sh || failed=1
    echo "rebuild with the cache in $cold: $((SECONDS - started)) s in all"
    bash scripts/windows/compare-libraries.sh "$warm" "$cold"/orvane/windows-qt* || failed=1
    exit "$failed"
} 2>&1 | tee "$run" || status=$?
echo "written to $run"
exit "$status"
