#!/usr/bin/env bash
# Runs the tests on a real Linux desktop (test/linux/) in the machine's own
# Linux node: each test file brings up its own session with
# scripts/linux-session.sh and stops it again. Builds the test item and
# the bus probe first.
# Expects the Linux packages of scripts/setup.sh. The TAP report goes to
# QB_TAP_REPORT (build/reports/linux.tap by default).
#
#   scripts/test-linux.sh [node --test arguments...]   (default: test/linux/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

[[ $(uname -s) == Linux ]] || { echo "test-linux: these tests run on Linux only" >&2; exit 1; }

# The test item and the bus probe are rebuilt whenever their source is
# newer than the program.
mkdir -p build/linux-tools
for tool in sni-item bus-probe; do
    program=build/linux-tools/$tool
    if [[ ! -x $program || test/tools/linux/$tool.c -nt $program ]]; then
        # shellcheck disable=SC2046 # pkg-config's flags are separate words.
        cc -std=c11 -D_GNU_SOURCE -O2 -Wall -Wextra -Werror -o "$program" "test/tools/linux/$tool.c" \
            $(pkg-config --cflags --libs libsystemd)
    fi
done

report=${QB_TAP_REPORT:-build/reports/linux.tap}
mkdir -p "$(dirname "$report")"
if (($#)); then set -- "$@"; else set -- test/linux/; fi
exec node --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$report" "$@"
