#!/usr/bin/env bash
# Builds the release and measures orvane against the floor and a peer:
#   bash scripts/bench.sh [--short]
# A whole run's output is also written, as it is, to docs/runs/DATE-HHMM-HOST.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --tests
cmake --preset release
cmake --build --preset release
if [[ " $* " == *" --short "* ]]; then
    exec /usr/bin/python3 bench/run.py build/release "$@"
fi
run=docs/runs/$(date -u +%Y-%m-%d-%H%M)-$(uname -n).txt
status=0
/usr/bin/python3 bench/run.py build/release "$@" | tee "$run" || status=$?
echo "written to $run"
exit "$status"
