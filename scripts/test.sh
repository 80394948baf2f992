#!/usr/bin/env bash
# Installs what is missing, builds with tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --tests
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
