#!/usr/bin/env bash
# Runs every test: the tests of the report reader and the native tests of
# the call queue and text helpers on Linux (plain, ThreadSanitizer,
# AddressSanitizer), a short fuzz run, a check of the built DLL's exports and
# imports, the tests of the add-on in the real Windows node.exe under Wine,
# the tests of the Linux desktop the Linux backend runs on, the tests shared
# by both platforms (under Wine and on Linux, each with its report, on Linux
# under xfce4-panel and again under lxqt-panel, GNOME, Plasma and sway), a
# part of the Linux tests on the add-on built under AddressSanitizer, the
# package under each runtime on Linux, the Windows tests under Wine 10
# (node.exe 24 and 26), the type test, the version matrix and the package
# test. Expects scripts/setup.sh and
# scripts/build.sh to have run (npm test does both first).
#
# Every runner writes a machine-readable report into build/reports or its
# build folder (TAP from node:test and the check scripts, JUnit from ctest),
# and the closing line adds up what those reports say. A runner that leaves
# no complete report, or that fails while its report shows no failure,
# counts as one failure more.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

reports=$root/build/reports
# A report left by an earlier run would count for a runner that never ran.
rm -rf "$reports"
mkdir -p "$reports"

passed=0
failed=0

# tally_reports <label> <exit code> <report>...
# Adds up the reports of one runner. A report that cannot be read whole is
# one failure, whatever the runner's exit code says.
tally_reports() {
  local label=$1 rc=$2 report counts p f s run_failed=0
  shift 2
  for report in "$@"; do
    if counts=$(node scripts/test-report.js count "$report"); then
      read -r p f s <<<"$counts"
      passed=$((passed + p))
      failed=$((failed + f))
      run_failed=$((run_failed + f))
    else
      echo "test: $label: no complete report in $report; counted as a failure" >&2
      failed=$((failed + 1))
      run_failed=$((run_failed + 1))
    fi
  done
  if ((rc != 0 && run_failed == 0)); then
    echo "test: $label exited with $rc while its reports show no failure; counted as a failure" >&2
    failed=$((failed + 1))
  fi
}

# A check that is a single command counts as one.
tally_command() {
  local label=$1
  shift
  if "$@"; then
    echo "$label: 1 passed, 0 failed"
    passed=$((passed + 1))
  else
    echo "$label: 0 passed, 1 failed"
    failed=$((failed + 1))
  fi
}

# The reader's own tests run in Linux's node, which may write to a pipe, so
# people get the readable report on stdout beside the TAP file.
node --test --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$reports/report-reader.tap" test/scripts/
tally_reports "report reader tests" $? "$reports/report-reader.tap"

bash scripts/test-native.sh plain tsan asan
tally_reports "native tests" $? build/native/{plain,tsan,asan}/ctest.xml

tally_command fuzz bash scripts/fuzz.sh "${QB_FUZZ_SECONDS:-15}"

QB_TAP_REPORT=$reports/binary.tap bash scripts/check-binary.sh
tally_reports "binary check" $? "$reports/binary.tap"

# The host tests need the spy (built with the add-on) and a desktop; without
# either they count as one failure and the checks after them still run. The
# shared tests (test/shared/, which run on Linux below as well) run in the
# same desktop, after the host tests, with a report of their own.
host_report=$reports/host.tap
shared_windows_report=$reports/shared-windows.tap
# node.exe cannot write to a pipe, so both reports go to files: the readable
# one for people to the log that run_node shows as it grows, the TAP report
# for the count beside it.
host_run() {
  local name=$1 report=$2
  shift 2
  QB_NODE_LOG=$QB_SESSION_DIR/$name.log run_node "${QB_HOST_TEST_TIMEOUT:-2400}" \
    --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$report" \
    "$@"
}
if [[ -f build/tools/spy.node ]]; then
  # shellcheck source=wine-session.sh
  source scripts/wine-session.sh
  if session_start; then
    # shellcheck disable=SC2086 # QB_HOST_TESTS may name several files.
    host_run host-tests "$host_report" ${QB_HOST_TESTS:-test/host/}
    host_rc=$?
    host_run shared-tests "$shared_windows_report" test/shared/
    shared_windows_rc=$?
    session_stop
  else
    host_rc=1 shared_windows_rc=1
  fi
else
  host_rc=1 shared_windows_rc=1
fi
tally_reports "host tests" "$host_rc" "$host_report"
tally_reports "shared tests under Wine" "$shared_windows_rc" "$shared_windows_report"

# The tests on a real Linux desktop bring up a session of their own (Xvfb,
# a session bus, xfce4-panel, openbox, xfce4-notifyd) and take a few seconds.
QB_TAP_REPORT=$reports/linux.tap bash scripts/test-linux.sh test/linux/
tally_reports "Linux desktop tests" $? "$reports/linux.tap"

QB_TAP_REPORT=$reports/shared-linux.tap bash scripts/test-linux.sh test/shared/
tally_reports "shared tests on Linux" $? "$reports/shared-linux.tap"

# The shared tests again under each of the other hosts (lxqt-panel, and the
# desktops most users have: GNOME Shell with the AppIndicator extension, KDE
# Plasma, sway with waybar), a session per file, so that every case runs
# under every host that can show it; test/linux/hosts.test.js, run with
# test/linux/ above, holds their menu, click and notification cases.
for host in ${QB_LINUX_HOSTS:-lxqt gnome plasma sway}; do
  QB_LINUX_PANEL=$host QB_TAP_REPORT=$reports/shared-$host.tap bash scripts/test-linux.sh test/shared/
  tally_reports "shared tests on $host" $? "$reports/shared-$host.tap"
done

# The Linux add-on built under AddressSanitizer and UndefinedBehaviorSanitizer,
# on the Linux tests that drive its readers and bus code hardest.
QB_TAP_REPORT=$reports/linux-asan.tap bash scripts/test-linux-asan.sh
tally_reports "Linux desktop tests under AddressSanitizer" $? "$reports/linux-asan.tap" "$reports/linux-asan-parts.tap"

# The package under each runtime on Linux (Node 18 to 26, Deno), one
# report per runtime.
bash scripts/test-runtimes.sh
runtimes_rc=$?
tally_reports "runtime suite" "$runtimes_rc" "$reports"/runtime-*.tap

# The Windows tests under Wine 10: the host tests in node.exe 24, the
# shared tests in node.exe 26 (QB_WINE10=0 leaves them out). The cases that
# only one Wine shows say so and run under that one.
if [[ ${QB_WINE10:-1} == 1 ]]; then
  bash scripts/test-wine10.sh
  wine10_rc=$?
  tally_reports "host tests under Wine 10" "$wine10_rc" "$reports/host-wine10.tap"
  tally_reports "shared tests under Wine 10" "$wine10_rc" "$reports/shared-wine10.tap"
fi

tally_command types npx --no-install tsc --noEmit -p test/types

QB_TAP_REPORT=$reports/matrix.tap bash scripts/test-matrix.sh
tally_reports "version matrix" $? "$reports/matrix.tap"

QB_TAP_REPORT=$reports/package.tap bash scripts/test-package.sh
tally_reports "package test" $? "$reports/package.tap"

echo "tests: $passed passed, $failed failed"
((failed == 0))
