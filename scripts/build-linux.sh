#!/usr/bin/env bash
# Builds build-linux/Release/quillbox.node, the Linux add-on over sd-bus,
# with the machine's g++ from the same CMake description as the Windows
# build.
#
# Needs cmake, g++, pkg-config and libsystemd-dev (scripts/setup.sh
# installs them as root), and the npm modules for Node-API's headers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

missing=()
for tool in cmake g++ pkg-config; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
pkg-config --exists libsystemd 2>/dev/null || missing+=(libsystemd-dev)
if ((${#missing[@]})); then
  printf 'build-linux: missing %s; run `npm run setup` as root first\n' "${missing[*]}" >&2
  exit 1
fi
if [[ ! -f node_modules/node-api-headers/package.json || ! -f node_modules/.package-lock.json ||
  package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "build-linux: npm ci"
  npm ci --ignore-scripts --no-audit --no-fund
fi

mkdir -p build-linux
cmake -S . -B build-linux -DCMAKE_BUILD_TYPE=Release >build-linux/cmake-configure.log 2>&1 ||
  { cat build-linux/cmake-configure.log; exit 1; }
cmake --build build-linux -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"
