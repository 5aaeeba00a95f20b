#!/usr/bin/env bash
# Fuzzes the text helpers with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer. A short run is part of the test command; for a
# longer one give the seconds: scripts/fuzz.sh 600
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-15}
out=build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -Isrc test/fuzz/text_fuzz.cc -o "$out/text_fuzz"
"$out/text_fuzz" -artifact_prefix="$out/" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
  "$out/corpus" 2>"$out/text_fuzz.log" || { tail -40 "$out/text_fuzz.log"; exit 1; }
grep -E 'stat::number_of_executed_units' "$out/text_fuzz.log" | sed 's/^/fuzz: /'
echo "fuzz: no crash in ${seconds}s"
