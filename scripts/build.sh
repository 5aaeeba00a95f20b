#!/usr/bin/env bash
# Builds build/Release/quillbox.node with the mingw-w64 cross toolchain, and
# the test helper program beside it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mkdir -p build
cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >build/cmake-configure.log 2>&1 ||
  { cat build/cmake-configure.log; exit 1; }
cmake --build build -j "$(nproc)"
if [ -x scripts/build-tools.sh ] || [ -f scripts/build-tools.sh ]; then
  bash scripts/build-tools.sh
fi
