#!/usr/bin/env bash
# Fuzzes with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# the code that takes bytes from a script or from other programs on the bus:
# the text helpers, the Linux add-on's picture reading (ICO and PNG bytes to
# an item's pixmaps) and its menu layout's answers to a host, each for the
# same time. A short run is part of the test command; for a longer one give
# the seconds: scripts/fuzz.sh 600. A second argument names one target.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-15}
only=${2:-}
out=build/fuzz
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Isrc)

# target, its sources, its largest input, and the seeds it starts from
# besides what earlier runs found.
run() {
  local name=$1 max_len=$2 seeds=$3
  shift 3
  [[ -z $only || $only == "$name" ]] || return 0
  mkdir -p "$out/$name-corpus"
  clang++ "${flags[@]}" "$@" -o "$out/$name"
  local dirs=("$out/$name-corpus")
  [[ -z $seeds ]] || dirs+=("$seeds")
  "$out/$name" -artifact_prefix="$out/$name-" -max_total_time="$seconds" -max_len="$max_len" \
    -print_final_stats=1 "${dirs[@]}" 2>"$out/$name.log" || { tail -40 "$out/$name.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$out/$name.log" | sed "s/^/fuzz: $name: /"
  echo "fuzz: $name: no crash in ${seconds}s"
}

# The old folder of the text target's corpus is kept, so that what earlier
# runs found is not lost.
[[ ! -d $out/corpus || -d $out/text_fuzz-corpus ]] || mv "$out/corpus" "$out/text_fuzz-corpus"
run text_fuzz 1024 "" test/fuzz/text_fuzz.cc
# stb_image is vendored code, built without the project's warnings as in the
# add-on, but with the sanitizers: a read outside the bytes is found there too.
run icon_pixmap_fuzz 65536 test/fuzz/icon_pixmap_seeds -Ithird_party -w \
  test/fuzz/icon_pixmap_fuzz.cc src/linux/icon_pixmap.cc src/linux/stb_image.cc
run menu_layout_fuzz 1024 "" test/fuzz/menu_layout_fuzz.cc src/linux/menu_layout.cc \
  src/linux/menu_properties.cc src/menu_model.cc src/accelerator_keys.cc
