#!/usr/bin/env bash
# The Linux suites of what the dev, asan and tsan presets have built, as
# scripts/test.sh runs them with 8 cores or more: side by side, then the
# tests on named JACK servers one preset at a time. For rounds of them:
#   ../shared/tools/series.sh rounds 10 -- bash scripts/test-linux-suites.sh
# Each suite's output goes to build/test-logs/rounds/PRESET.log, and a failed
# suite's is printed too; the last line says which failed.
set -uo pipefail
cd "$(dirname "$0")/.."
named_servers='^(program_faults_test|KilledPacedDevice\.)'  # as in scripts/test.sh
logs=build/test-logs/rounds
mkdir -p "$logs"
failed=()
declare -A pids
for preset in tsan asan dev; do
    ctest --preset "$preset" -E "$named_servers" >"$logs/$preset.log" 2>&1 &
    pids[$preset]=$!
done
for preset in tsan asan dev; do
    wait "${pids[$preset]}" || failed+=("$preset")
done
for preset in tsan asan dev; do
    ctest --preset "$preset" -R "$named_servers" >"$logs/$preset-named.log" 2>&1 ||
        failed+=("$preset-named")
done
for log in "$logs"/*.log; do
    echo "$(basename "$log" .log): $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)"
done
if ((${#failed[@]})); then
    # The next round writes over these logs; a failed suite's stays in this output.
    for suite in "${failed[@]}"; do
        echo "--- $logs/$suite.log"
        cat "$logs/$suite.log"
    done
    echo "failed: ${failed[*]}"
    exit 1
fi
echo "every suite passed"
