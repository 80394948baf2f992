#!/usr/bin/env bash
# Installs what is missing, builds the packaged release and starts orvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake --preset release
cmake --build --preset release
exec build/release/orvane
