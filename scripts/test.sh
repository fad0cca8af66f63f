#!/usr/bin/env bash
# Sets up, builds and runs every test suite: the format check, the C++ tests
# (CTest, inside a session bus with an unlocked keyring), the interface's
# unit tests (Vitest) and the end-to-end tests of the desktop app. Ends with
# "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh || { echo "set-up failed"; echo "0 passed, 1 failed"; exit 1; }
. scripts/node_path.sh
bash scripts/build.sh || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
logs=$(mktemp -d)

# Format check: one test, failing on any file clang-format or Prettier would
# change.
if bash scripts/format.sh --check >"$logs/format.log" 2>&1; then
  passed=$((passed + 1))
else
  cat "$logs/format.log"
  echo "format check failed: bash scripts/format.sh formats the files above"
  failed=$((failed + 1))
fi

# C++ tests.
jobs=$(nproc)
bash tests/run_with_keyring.sh ctest --test-dir "$root/build" --output-on-failure -j"$jobs" 2>&1 | tee "$logs/ctest.log"
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/ctest.log" | tail -n 1)
if [ -n "$summary" ]; then
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  t=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  passed=$((passed + t - f))
  failed=$((failed + f))
else
  echo "ctest did not report a summary"
  failed=$((failed + 1))
fi

# Interface unit tests and type check.
if [ -f ui/package.json ]; then
  if (cd ui && npm run --silent check) >"$logs/ui-check.log" 2>&1; then
    passed=$((passed + 1))
  else
    cat "$logs/ui-check.log"
    echo "interface type check failed"
    failed=$((failed + 1))
  fi
  (cd ui && npx vitest run --reporter=default --reporter=json --outputFile="$logs/vitest.json") 2>&1 | tail -n 15
  if [ -f "$logs/vitest.json" ]; then
    p=$(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests)' "$logs/vitest.json")
    f=$(node -e 'const r=require(process.argv[1]);console.log(r.numFailedTests + (r.success ? 0 : (r.numFailedTests ? 0 : 1)))' "$logs/vitest.json")
    passed=$((passed + p))
    failed=$((failed + f))
  else
    echo "vitest did not report results"
    failed=$((failed + 1))
  fi
fi

# End-to-end tests of the desktop app.
if [ -x tests/e2e_gui/run.sh ] || [ -f tests/e2e_gui/run.sh ]; then
  bash tests/e2e_gui/run.sh "$root/build" 2>&1 | tee "$logs/e2e.log"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$logs/e2e.log" | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
  else
    echo "end-to-end tests did not report a summary"
    failed=$((failed + 1))
  fi
fi

rm -rf "$logs"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
