#!/usr/bin/env bash
# A Debian trixie root with Wine 10, beside the machine's Wine 8, for the
# node.exe builds that Wine 8 cannot start (24 and later: V8 reserves its
# address space with placeholder allocations, which Wine 8's ntdll lacks).
# Nothing of the machine's own packages changes: the root is a folder, and
# each command enters it in a private mount namespace, so nothing stays
# mounted once the command ends.
#
#   scripts/wine10-root.sh make            makes the root from nothing, or does nothing when it is ready
#   scripts/wine10-root.sh run CMD...      runs CMD inside the root, in the same working folder
#
# The root is QB_WINE10_ROOT (.cache/wine10-root of the checkout by
# default). Inside it the checkout, /tmp, /dev, /sys and a fresh /proc are
# the machine's own, so paths mean the same on both sides.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${QB_WINE10_ROOT:-$root/.cache/wine10-root}
# What the tests need inside: Wine, the X server and tools the Windows
# session uses, and a node for the scripts that drive it.
packages=(wine wine64 xvfb x11-utils xdotool imagemagick nodejs procps)
stamp=$target/.quillbox-ready

say() { echo "wine10-root: $*" >&2; }

# The mirror the machine's own apt sources name, so that the root comes
# from where the machine's packages come from.
mirror() {
  local uri
  uri=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
    grep -v security | head -n 1 | awk '{print $2}')
  echo "${uri:-http://deb.debian.org/debian}"
}

make_root() {
  [[ -f $stamp && $(<"$stamp") == "${packages[*]}" ]] && return 0
  [[ $(id -u) == 0 ]] || { say "making the root needs root"; exit 1; }
  command -v debootstrap >/dev/null || { say "debootstrap is missing; run scripts/setup.sh"; exit 1; }
  if [[ ! -x $target/usr/bin/apt-get ]]; then
    say "debootstrap trixie into $target"
    rm -rf "$target"
    mkdir -p "$(dirname "$target")"
    debootstrap --variant=minbase trixie "$target" "$(mirror)" >"$target.log" 2>&1 ||
      { tail -n 20 "$target.log" >&2; exit 1; }
  fi
  say "installing ${packages[*]} inside the root"
  run_inside env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  run_inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
  echo "${packages[*]}" >"$stamp"
}

# run_inside CMD...: CMD in the root, in a mount namespace of its own whose
# mounts all go with it.
run_inside() {
  local here
  here=$(pwd)
  [[ $here == "$root"* || $here == /tmp* ]] || here=$root
  unshare --mount --propagation private -- bash -c '
    set -e
    t=$1 checkout=$2 here=$3; shift 3
    mount --rbind /dev "$t/dev"
    mount -t proc proc "$t/proc"
    mount --rbind /sys "$t/sys"
    mount --rbind /tmp "$t/tmp"
    mkdir -p "$t$checkout"
    mount --rbind "$checkout" "$t$checkout"
    cp /etc/resolv.conf "$t/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$t" /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$here" "$@"
  ' wine10-root "$target" "$root" "$here" "$@"
}

case ${1:-} in
  make) make_root ;;
  run) shift; [[ -f $stamp ]] || { say "no root yet; run: $0 make"; exit 1; }; run_inside "$@" ;;
  *) echo "usage: $0 make | run CMD..." >&2; exit 2 ;;
esac
