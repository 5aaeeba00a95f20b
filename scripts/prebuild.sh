#!/usr/bin/env bash
# Puts the built add-ons where lib/index.js looks first, the Windows DLL
# cross-built with mingw-w64 and the Linux shared object built with the
# machine's g++, so that the package npm packs carries a ready binary for
# both and installs without a compiler.
# npm runs this before it packs (prepack), and with --clean after it has
# packed (postpack): a prebuilt copy left in a checkout would be loaded in
# place of every later build of build/Release/quillbox.node (or of
# build-linux/Release/quillbox.node).
#
#   scripts/prebuild.sh           build if needed, check and copy
#   scripts/prebuild.sh --clean   remove prebuilds/ again
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [[ ${1:-} == --clean ]]; then
  rm -rf prebuilds
  exit 0
fi
[[ $# == 0 ]] || { echo "usage: $0 [--clean]" >&2; exit 2; }

# stage <built binary> <build script> <platform>: builds when needed, checks
# and copies one binary to prebuilds/<platform>/quillbox.node.
stage() {
  local addon=$1 build=$2 dest=prebuilds/$3/quillbox.node needs
  # A binary older than its sources would ship a program nobody tested.
  if [[ ! -f $addon ]]; then
    echo "prebuild: $addon is missing; building it"
    bash "$build"
  elif [[ -n $(find src cmake CMakeLists.txt -newer "$addon" -print -quit) ]]; then
    echo "prebuild: $addon is older than its sources; building it"
    bash "$build"
  fi

  # The package promises binaries that bind to whichever executable hosts
  # them and need nothing the user's system lacks; a binary that breaks that
  # is stopped here rather than found by a user.
  bash scripts/check-binary.sh "$addon" >/dev/null ||
    { bash scripts/check-binary.sh "$addon" >&2; echo "prebuild: $addon is not fit to ship" >&2; exit 1; }
  if [[ $3 == win32-* ]]; then
    needs="imports: $(x86_64-w64-mingw32-objdump -p "$addon" | sed -n 's/^[[:space:]]*DLL Name: //p' | paste -sd " ")"
  else
    needs="needs: $(objdump -p "$addon" | awk '$1 == "NEEDED" { print $2 }' | paste -sd " ")"
  fi

  mkdir -p "${dest%/*}"
  # Copied beside the destination and renamed, so a pack never picks up a
  # half-written file.
  cp "$addon" "$dest.tmp"
  mv -f "$dest.tmp" "$dest"
  echo "prebuild: $dest ($(stat -c %s "$dest") bytes; $needs)"
}

stage build/Release/quillbox.node scripts/build.sh win32-x64
stage build-linux/Release/quillbox.node scripts/build-linux.sh linux-x64
