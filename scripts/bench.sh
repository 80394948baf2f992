#!/usr/bin/env bash
# Builds the release and measures orvane against the floor and a peer:
#   bash scripts/bench.sh [--short]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --tests
cmake --preset release
cmake --build --preset release
exec /usr/bin/python3 bench/run.py build/release "$@"
