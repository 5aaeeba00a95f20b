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

# The test programs are rebuilt whenever their source is newer than the
# program.
mkdir -p build/linux-tools
build_tool() {
    local name=$1 package=$2
    local program=build/linux-tools/$name source=test/tools/linux/$name.c
    if [[ ! -x $program || $source -nt $program ]]; then
        # shellcheck disable=SC2046 # pkg-config's flags are separate words.
        cc -std=c11 -D_GNU_SOURCE -O2 -Wall -Wextra -Werror -o "$program" "$source" \
            $(pkg-config --cflags --libs "$package")
    fi
}
build_tool sni-item libsystemd
build_tool sni-watcher libsystemd
build_tool bus-probe libsystemd
build_tool x-window x11
# QB_TOOLS_ONLY=1 stops here, for a run that only needs the programs.
[[ ${QB_TOOLS_ONLY:-} != 1 ]] || exit 0

report=${QB_TAP_REPORT:-build/reports/linux.tap}
mkdir -p "$(dirname "$report")"
if (($#)); then set -- "$@"; else set -- test/linux/ test/shared/; fi
exec node --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$report" "$@"
