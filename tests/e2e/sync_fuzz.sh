#!/usr/bin/env bash
# The randomized sync test (sync_fuzz.py) on a fixed set of seeds, and every
# sequence it found breaking an invariant, replayed as it was found
# (sync_fuzz_cases/; a case marked "disabled" says why it is not run). Any
# number of other seeds: python3 tests/e2e/sync_fuzz.py build --seeds 1-10000 --jobs 3 --quiet
set -euo pipefail
INVOKE="$1"
HERE="$(dirname "$0")"
# About two minutes on a quiet machine: each sequence runs some 15 steps and a
# quiet settling in one long-running core, and meets some six faults.
SEEDS="1-70"
CASE_ARGS=()
for c in "$HERE"/sync_fuzz_cases/*.json; do [ -e "$c" ] && CASE_ARGS+=(--case "$c"); done
exec python3 "$HERE/sync_fuzz.py" "$(dirname "$INVOKE")" --seeds "$SEEDS" --jobs 2 --quiet "${CASE_ARGS[@]}"
