#!/usr/bin/env bash
# Runs the Linux benchmarks (bench/linux/) on a Linux desktop session of
# their own (Xvfb, a session bus, xfce4-panel) and prints the figures:
# quillbox's new → icon, click → listener and memory per tray, side by side
# with the bare sd-bus floor and with the npm package systray2. They print
# figures and never fail on a slow machine. Expects scripts/setup.sh and
# scripts/build-linux.sh to have run.
#
#   scripts/bench-linux.sh                   the full run (about a minute)
#   QB_BENCH_SCALE=0.3 scripts/bench-linux.sh    fewer samples, for a quick look
#
# The figures are also written to build/bench-linux/results.md, and the raw
# samples to build/bench-linux/results.json.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1

[[ -f build-linux/Release/quillbox.node ]] ||
  { echo "bench-linux: build-linux/Release/quillbox.node is missing; build first (scripts/build-linux.sh)" >&2; exit 1; }

# The floor and the X helper are rebuilt whenever their source is newer.
out=build/bench-linux
mkdir -p "$out"
# The floor shares tools/linux/bus_tool.c with the test programs.
# shellcheck source=linux/stale.sh
source scripts/linux/stale.sh
build_tool() {
  local name=$1 packages=$2
  shift 2
  if stale "$out/$name" "bench/linux/$name.c" "$@" ${1:+tools/linux/bus_tool.h}; then
    # shellcheck disable=SC2046,SC2086 # pkg-config's flags are separate words.
    cc -std=c11 -O2 -Wall -Wextra -Werror -pthread -I tools/linux -o "$out/$name" "bench/linux/$name.c" \
      "$@" $(pkg-config --cflags --libs $packages) || exit 1
  fi
}
build_tool floor libsystemd tools/linux/bus_tool.c
build_tool burst libsystemd
build_tool xbench "x11 xtst"

# The peer is installed into the build folder with npm and never committed,
# the same copy the Windows benchmarks use; without it the run still gives
# quillbox's own figures.
peer=build/bench/peer
if [[ ! -f $peer/node_modules/systray2/package.json ]]; then
  mkdir -p "$peer"
  [[ -f $peer/package.json ]] || echo '{ "name": "quillbox-bench-peer", "private": true }' >"$peer/package.json"
  echo "bench-linux: installing systray2 into $peer"
  (cd "$peer" && timeout 300 npm install --no-audit --no-fund --ignore-scripts systray2@2.1.4 >/dev/null) ||
    echo "bench-linux: systray2 could not be installed; measuring quillbox alone" >&2
fi
# npm unpacks its Linux helper without the executable bit, and systray2's own
# attempt to set it (fs.chmod with the mode '+x') fails in silence.
helper=$peer/node_modules/systray2/traybin/tray_linux_release
[[ ! -f $helper || -x $helper ]] || chmod 755 "$helper"

export QB_LINUX_SESSION_DIR=$root/build/bench-linux/session
# shellcheck source=linux-session.sh
source scripts/linux-session.sh
lx_session_start || exit 1
(lx_session_env && exec timeout "${QB_BENCH_TIMEOUT:-600}" node bench/linux/run.js)
rc=$?
lx_session_stop || rc=1
exit $rc
