#!/usr/bin/env bash
# A long fuzz run of both targets: bash scripts/fuzz.sh [seconds each, default 600]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
bash scripts/install-dependencies.sh --tests
cmake --preset fuzz
cmake --build --preset fuzz
for fuzzer in name_repair_fuzzer quoting_fuzzer; do
    corpus=build/fuzz/tests/${fuzzer}_corpus
    mkdir -p "$corpus"
    "build/fuzz/tests/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build/fuzz/ "$corpus" tests/devices/fuzz_seeds
done
