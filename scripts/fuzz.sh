#!/usr/bin/env bash
# Fuzzes the text helpers and the Linux menu layout with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer. A short run is part of the test command; for a
# longer one give the seconds: scripts/fuzz.sh 600
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-15}
out=build/fuzz
mkdir -p "$out"
# One target per line: its name, then the sources it is built from.
targets=(
  "text_fuzz test/fuzz/text_fuzz.cc"
  "menu_layout_fuzz test/fuzz/menu_layout_fuzz.cc src/linux/menu_layout.cc"
)
for target in "${targets[@]}"; do
  read -r name sources <<<"$target"
  mkdir -p "$out/corpus-$name"
  # shellcheck disable=SC2086 # the sources are separate words.
  clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all -Isrc $sources -o "$out/$name"
  "$out/$name" -artifact_prefix="$out/$name-" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
    "$out/corpus-$name" 2>"$out/$name.log" || { tail -40 "$out/$name.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$out/$name.log" | sed "s/^/fuzz: $name: /"
  echo "fuzz: $name: no crash in ${seconds}s"
done
