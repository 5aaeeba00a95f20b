#!/usr/bin/env bash
# Builds build/tools/spy.node, the test-only add-on that records the shell,
# menu and icon calls of another loaded module. It binds to Node-API through
# ordinary imports from "node.exe", so it loads only in a host of that name.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
here=$root/test/tools/spy
headers=$root/node_modules/node-api-headers
out=$root/build/tools
libs=$out/spy-host
mkdir -p "$out" "$libs"
for def in "$headers/def/node_api.def" "$headers/def/js_native_api.def"; do
    stem=$(basename "$def" .def)
    lib=$libs/lib$stem.a
    if [[ ! -f $lib || $def -nt $lib ]]; then
        x86_64-w64-mingw32-dlltool --input-def "$def" --output-lib "$lib" \
            --dllname node.exe
    fi
done
x86_64-w64-mingw32-gcc -std=gnu11 -O2 -Wall -Wextra -Werror \
    -Wno-unused-parameter -Wno-missing-field-initializers \
    -I"$headers/include" -shared -static -s \
    -o "$out/spy.node" "$here/spy.c" \
    "$libs/libnode_api.a" "$libs/libjs_native_api.a"
echo "spy: built ${out#"$root"/}/spy.node"
