#!/usr/bin/env bash
# Builds the Linux add-on under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-linux-asan/Release/quillbox.node) and runs on it the Linux tests
# that drive the menu and icon readers and the bus code hardest: calls of
# every shape and floods from other programs, forged signals, stuck buses,
# refused menus and large pictures. The instrumented add-on is loaded by the
# machine's node, which is not instrumented, so the sanitizer's run-time is
# preloaded into it (and into the tests' own short-lived tools, which is
# harmless); the desktop's programs start without it.
#
# The tests run in a copy of the tree whose build-linux/Release holds the
# instrumented add-on, so that they load it through the package's entry as
# always. The TAP reports go to QB_TAP_REPORT (build/reports/linux-asan.tap
# by default) and, for the second run, the same name ending -parts.tap.
#
#   scripts/test-linux-asan.sh [test files, relative to the tree...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

build=build-linux-asan
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZER=address \
  >"$build/cmake-configure.log" 2>&1 || { cat "$build/cmake-configure.log"; exit 1; }
cmake --build "$build" -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }

# The test programs (bus probe, stand-in watcher, X client), built as the
# plain run builds them.
bash scripts/linux-tools.sh

tree=$root/build/asan-tree
rm -rf "$tree"
mkdir -p "$tree/build-linux/Release" "$tree/build"
cp -r package.json lib dev test scripts "$tree/"
cp "$build/Release/quillbox.node" "$tree/build-linux/Release/"
ln -s "$root/build/linux-tools" "$tree/build/linux-tools"
ln -s "$root/node_modules" "$tree/node_modules"

# Two runs: the files taken whole, and the two files of which only the
# suites named are taken. Left out here, and run by the plain suite: the
# steady memory of a flood (the sanitizer's quarantine holds freed memory on
# purpose), and the notification cases whose daemon the test itself starts,
# which then runs with the preloaded run-time too.
whole=(test/linux/tray.test.js test/shared/menu-input.test.js test/shared/appearance.test.js)
parts=(test/linux/bus-calls.test.js test/linux/notify.test.js)
suites=('calls of every shape on a live item' 'keeps no JavaScript call waiting' 'in the middle of a flood'
  "a peer's costly calls" 'calls after destroy' 'watchers of every kind' 'names and buses that go wrong'
  'notifications with xfce4-notifyd running' 'signals forged by another client' 'whose daemon fails to start')
patterns=()
for suite in "${suites[@]}"; do patterns+=(--test-name-pattern="$suite"); done
reports=${QB_TAP_REPORT:-$root/build/reports/linux-asan.tap}
mkdir -p "$(dirname "$reports")"
cd "$tree"
# Node's own allocations are never freed at exit, so leaks are not looked
# for; every other finding ends the process with a report on stderr.
run() {
  local report=$1
  shift
  LD_PRELOAD=$(gcc -print-file-name=libasan.so) \
    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=0:exitcode=66 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    node --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$report" "$@"
}
status=0
if (($#)); then
  run "$reports" "$@" || status=$?
else
  run "$reports" "${whole[@]}" || status=$?
  run "${reports%.tap}-parts.tap" "${patterns[@]}" "${parts[@]}" || status=$?
fi
exit "$status"
