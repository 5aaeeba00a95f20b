#!/usr/bin/env bash
# Runs the benchmarks (bench/) in one Wine session of their own and prints
# the figures: quillbox's start-up, click, menu, event-rate, construct and
# memory figures, side by side with the npm package systray2 and with the
# bare Win32 floor. They print figures and never fail on a slow machine.
# Expects scripts/setup.sh and scripts/build.sh to have run.
#
#   scripts/bench.sh                   the full run (a few minutes)
#   QB_BENCH_SCALE=0.3 scripts/bench.sh    fewer samples, for a quick look
#
# The figures are also written to build/bench/results.md, and the raw
# samples to build/bench/results.json.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# The add-on, the Win32 floor (a plain window procedure with nothing of
# quillbox in it) and the helper programs all come from scripts/build.sh.
for built in build/Release/quillbox.node build/bench/floor.exe build/bench/benchtool.exe build/tools/traytool.exe; do
    [[ -f $built ]] || { echo "bench: $built is missing; build first (scripts/build.sh)" >&2; exit 1; }
done

# The peer is installed into the build folder with npm and never committed;
# without it the run still gives quillbox's own figures.
peer=build/bench/peer
if [[ ! -f $peer/node_modules/systray2/package.json ]]; then
    mkdir -p "$peer"
    [[ -f $peer/package.json ]] || echo '{ "name": "quillbox-bench-peer", "private": true }' >"$peer/package.json"
    echo "bench: installing systray2 into $peer"
    (cd "$peer" && timeout 300 npm install --no-audit --no-fund --ignore-scripts systray2@2.1.4 >/dev/null) ||
        echo "bench: systray2 could not be installed; measuring quillbox alone" >&2
fi

# shellcheck source=wine-session.sh
source scripts/wine-session.sh
session_start || exit 1
QB_NODE_LOG=$QB_SESSION_DIR/bench.log run_node "${QB_BENCH_TIMEOUT:-900}" bench/run.js
rc=$?
session_stop
exit $rc
