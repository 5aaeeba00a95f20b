#!/usr/bin/env bash
# Runs every test: the native tests of the call queue and text helpers on
# Linux (plain, ThreadSanitizer, AddressSanitizer), a short fuzz run, a
# check of the built DLL's exports and imports, then the tests of the
# add-on in the real Windows node.exe under Wine. Expects scripts/setup.sh
# and scripts/build.sh to have run (npm test does both first).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

passed=0
failed=0

# Runs a check that closes with "<word>: N passed, M failed" and counts it.
counted() {
  local log rc p f
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  read -r p f < <(sed -n 's/^[a-z]*: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  if ((rc != 0 && ${f:-0} == 0)); then failed=$((failed + 1)); fi
}

native_log=$(mktemp)
bash scripts/test-native.sh 2>&1 | tee "$native_log"
native_rc=${PIPESTATUS[0]}
# ctest closes each run with "N% tests passed, F tests failed out of T".
while read -r f t; do
  passed=$((passed + t - f))
  failed=$((failed + f))
done < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$native_log")
rm -f "$native_log"
if ((native_rc != 0 && failed == 0)); then failed=$((failed + 1)); fi

if bash scripts/fuzz.sh "${QB_FUZZ_SECONDS:-15}"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

counted bash scripts/check-binary.sh

# shellcheck source=wine-session.sh
source scripts/wine-session.sh
session_start || exit 1
host_log=$QB_SESSION_DIR/host-tests.log
QB_NODE_LOG=$host_log run_node "${QB_HOST_TEST_TIMEOUT:-2400}" \
  --test --test-concurrency=1 --test-reporter=spec \
  ${QB_HOST_TESTS:-test/host/}
host_rc=$?
host_pass=$(sed -n 's/^ℹ pass \([0-9]*\).*/\1/p' "$host_log" | tail -n 1)
host_fail=$(sed -n 's/^ℹ fail \([0-9]*\).*/\1/p' "$host_log" | tail -n 1)
passed=$((passed + ${host_pass:-0}))
failed=$((failed + ${host_fail:-0}))
if ((host_rc != 0 && ${host_fail:-0} == 0)); then failed=$((failed + 1)); fi
session_stop

if npx --no-install tsc --noEmit -p test/types; then
  echo "types: 1 passed, 0 failed"
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi
counted bash scripts/test-matrix.sh
counted bash scripts/test-package.sh

echo "tests: $passed passed, $failed failed"
((failed == 0))
