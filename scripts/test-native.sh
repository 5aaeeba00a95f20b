#!/usr/bin/env bash
# Builds the tests in test/native three times, plain, under ThreadSanitizer
# and under AddressSanitizer with UndefinedBehaviorSanitizer, each in its own
# folder under build/native, and runs each build's tests with ctest. Needs
# what scripts/setup.sh installs: cmake, g++, libuv1-dev and libgtest-dev.
#
#   scripts/test-native.sh                 all three builds
#   scripts/test-native.sh tsan asan       only those
#   REPEAT=5 scripts/test-native.sh        runs every test until it fails, at most 5 times
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

declare -A sanitizer=([plain]=none [tsan]=thread [asan]=address)
variants=("$@")
((${#variants[@]})) || variants=(plain tsan asan)
for v in "${variants[@]}"; do
    [[ -n ${sanitizer[$v]:-} ]] || { echo "test-native: unknown build '$v' (plain, tsan or asan)" >&2; exit 2; }
done

jobs=$(nproc 2>/dev/null || echo 2)
repeat=${REPEAT:-1}

run_variant() {
    local v=$1 dir=build/native/$1
    mkdir -p "$dir"
    # A report left by an earlier run would count for a build that failed.
    rm -f "$dir/ctest.xml"
    # The configure output only matters when it fails.
    if ! cmake -S test/native -B "$dir" -DCMAKE_CXX_COMPILER="${CXX:-g++}" \
            -DQB_SANITIZER="${sanitizer[$v]}" >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        return 1
    fi
    # The machine is shared, so the compilers take four jobs at most.
    cmake --build "$dir" --parallel "$(( jobs < 4 ? jobs : 4 ))" >"$dir/build.log" 2>&1 \
        || { cat "$dir/build.log" >&2; return 1; }
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" \
        --repeat "until-fail:$repeat" --output-junit "$ROOT/$dir/ctest.xml")
}

failed=()
for v in "${variants[@]}"; do
    echo "test-native: $v"
    # A build that fails still lets the others run, so one run shows all.
    if run_variant "$v"; then
        echo "test-native: $v passed"
    else
        echo "test-native: $v FAILED" >&2
        failed+=("$v")
    fi
done

if ((${#failed[@]})); then
    echo "test-native: failed: ${failed[*]}" >&2
    exit 1
fi
echo "test-native: ok"
