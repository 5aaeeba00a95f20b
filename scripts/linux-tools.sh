#!/usr/bin/env bash
# Builds the Linux test programs into build/linux-tools (the item, the
# watcher, the bus probe, the X client, and the Wayland pointer that
# scripts/linux-session.sh starts under sway), each only when its source is
# newer than the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mkdir -p build/linux-tools
# The bus programs share tools/linux/bus_tool.c with the benchmarks' floor.
shared=(tools/linux/bus_tool.c)
# shellcheck source=linux/stale.sh
source scripts/linux/stale.sh
build_tool() {
    local name=$1 package=$2
    shift 2
    local program=build/linux-tools/$name source=test/tools/linux/$name.c
    if stale "$program" "$source" "$@" ${1:+tools/linux/bus_tool.h}; then
        # shellcheck disable=SC2046 # pkg-config's flags are separate words.
        cc -std=c11 -D_GNU_SOURCE -O2 -Wall -Wextra -Werror -I tools/linux -o "$program" "$source" "$@" \
            $(pkg-config --cflags --libs "$package")
    fi
}
# The Wayland input client's marshalling code comes from wayland-scanner,
# made from the interface file beside it.
build_wayland_tool() {
    local name=$1 xml=test/tools/linux/$2.xml program=build/linux-tools/$1 source=test/tools/linux/$1.c
    local out=build/linux-tools/$2
    if [[ ! -x $program || $source -nt $program || $xml -nt $program ]]; then
        wayland-scanner client-header "$xml" "$out-client-protocol.h"
        wayland-scanner private-code "$xml" "$out-protocol.c"
        # shellcheck disable=SC2046 # pkg-config's flags are separate words.
        cc -std=c11 -D_GNU_SOURCE -O2 -Wall -Wextra -Werror -I build/linux-tools -o "$program" "$source" \
            "$out-protocol.c" $(pkg-config --cflags --libs wayland-client)
    fi
}
build_tool sni-item libsystemd "${shared[@]}"
build_tool sni-watcher libsystemd "${shared[@]}"
build_tool bus-probe libsystemd "${shared[@]}"
build_tool x-window x11
build_wayland_tool wl-pointer virtual-pointer

