#!/usr/bin/env bash
# Builds build/Release/quillbox.node with the mingw-w64 cross toolchain, and
# with it the helper programs of the tests and benchmarks (build/tools/,
# build/bench/), all in one CMake build.
#
# Needs what scripts/setup.sh installs (as root): mingw-w64, cmake and Node's
# headers. The npm modules are installed here when they are missing, so
# that `npm run build` works on a fresh clone after `npm install`, or even
# without it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(mingw-w64)
command -v cmake >/dev/null || missing+=(cmake)
[[ -f /usr/include/node/uv.h ]] || missing+=("Node's headers (/usr/include/node/uv.h)")
if ((${#missing[@]})); then
  printf 'build: missing %s; run `npm run setup` as root first\n' "$(IFS=,; echo "${missing[*]}" | sed 's/,/, /g')" >&2
  exit 1
fi
# npm ci writes node_modules/.package-lock.json, so a lock file newer than
# that means the modules no longer match it.
if [[ ! -f node_modules/node-api-headers/package.json || ! -f node_modules/.package-lock.json ||
  package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "build: npm ci"
  npm ci --ignore-scripts --no-audit --no-fund
fi

mkdir -p build
cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_TOOLS=ON >build/cmake-configure.log 2>&1 ||
  { cat build/cmake-configure.log; exit 1; }
cmake --build build -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"
