#!/usr/bin/env bash
# The Windows tests under Wine 10, in the root scripts/wine10-root.sh makes
# (scripts/setup.sh makes it and its prefix, .cache/wineprefix10): the host
# tests (test/host/) in node.exe 24 and the shared tests (test/shared/) in
# node.exe 26, on one desktop of Wine 10's. Each writes a TAP report beside
# its readable log:
#
#   build/reports/host-wine10.tap     build/reports/shared-wine10.tap
#
#   scripts/test-wine10.sh                      both
#   QB_HOST_TESTS="test/host/popup.test.js" scripts/test-wine10.sh
#
# Wine 8 cannot start node.exe 24 or later; Wine 8's runs (scripts/test.sh)
# keep the versions before. The exit code is 0 when both runners passed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
host_version=${QB_WINE10_HOST_NODE:-24.24.0}
shared_version=${QB_WINE10_SHARED_NODE:-26.15.0}
reports=$root/build/reports
mkdir -p "$reports"

if [[ ${QB_IN_WINE10_ROOT:-0} != 1 ]]; then
  exec bash scripts/wine10-root.sh run env QB_IN_WINE10_ROOT=1 \
    QB_HOST_TESTS="${QB_HOST_TESTS:-}" QB_HOST_TEST_TIMEOUT="${QB_HOST_TEST_TIMEOUT:-2400}" \
    bash scripts/test-wine10.sh
fi

export QB_WINEPREFIX=$root/.cache/wineprefix10
export QB_SESSION_DIR=$root/.cache/session10
# shellcheck source=wine-session.sh
source scripts/wine-session.sh

# node.exe cannot write to a pipe, so both reports go to files. node.exe 22
# and later take only files after --test, not a folder.
wine10_run() {
  local name=$1 version=$2 report=$3
  shift 3
  QB_NODE_EXE=$QB_CACHE/node-win-x64/$version/node.exe QB_NODE_LOG=$QB_SESSION_DIR/$name.log \
    run_node "${QB_HOST_TEST_TIMEOUT:-2400}" \
    --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$report" \
    "$@"
}

# Each runner first asks its node.exe for its version, so that a run in any
# other version than the one named cannot pass for it.
wine10_version_is() {
  local version=$1 log=$QB_SESSION_DIR/version-$1.log
  QB_NODE_EXE=$QB_CACHE/node-win-x64/$version/node.exe QB_NODE_LOG=$log run_node 120 -p process.version >/dev/null
  [[ $(tr -d '\r\n' <"$log") == "v$version" ]] && return 0
  echo "test-wine10: node.exe $version says it is $(tr -d '\r' <"$log")" >&2
  return 1
}

session_start || exit 1
# shellcheck disable=SC2086 # QB_HOST_TESTS may name several files.
wine10_version_is "$host_version" &&
  wine10_run host-tests "$host_version" "$reports/host-wine10.tap" ${QB_HOST_TESTS:-test/host/*.test.js}
host_rc=$?
wine10_version_is "$shared_version" &&
  wine10_run shared-tests "$shared_version" "$reports/shared-wine10.tap" test/shared/*.test.js
shared_rc=$?
session_stop
((host_rc == 0 && shared_rc == 0))
