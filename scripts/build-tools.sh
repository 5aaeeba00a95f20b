#!/usr/bin/env bash
# Builds the Windows helper programs the tests drive the desktop with.
# Static linking keeps them free of mingw runtime DLLs, which Wine would
# otherwise have to find next to each program.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$ROOT/build/tools
src=$ROOT/test/tools/traytool.c
exe=$out/traytool.exe
mkdir -p "$out"
if [[ ! -f $exe || $src -nt $exe || ${BASH_SOURCE[0]} -nt $exe ]]; then
    x86_64-w64-mingw32-gcc -std=gnu11 -O2 -Wall -Wextra -Werror -static -municode \
        -o "$exe" "$src" -luser32 -lgdi32
    echo "build-tools: built ${exe#"$ROOT"/}"
fi
