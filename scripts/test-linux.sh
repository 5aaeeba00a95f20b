#!/usr/bin/env bash
# Runs the tests on a real Linux desktop (test/linux/, and test/shared/,
# which runs under Wine too) in the machine's own Linux node: each test file
# brings up its own session with scripts/linux-session.sh and stops it
# again. Builds the test programs (the item, the watcher, the bus probe, the
# X client) first.
# Expects the Linux packages of scripts/setup.sh. The TAP report goes to
# QB_TAP_REPORT (build/reports/linux.tap by default).
#
#   scripts/test-linux.sh [node --test arguments...]   (default: test/linux/ test/shared/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

[[ $(uname -s) == Linux ]] || { echo "test-linux: these tests run on Linux only" >&2; exit 1; }

bash scripts/linux-tools.sh

report=${QB_TAP_REPORT:-build/reports/linux.tap}
mkdir -p "$(dirname "$report")"
if (($#)); then set -- "$@"; else set -- test/linux/ test/shared/; fi
exec node --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$report" "$@"
