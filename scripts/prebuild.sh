#!/usr/bin/env bash
# Puts the cross-built add-on where lib/index.js looks first, so that the
# package npm packs carries a ready binary and installs without a compiler.
# npm runs this before it packs (prepack), and with --clean after it has
# packed (postpack): a prebuilt copy left in a checkout would be loaded in
# place of every later build of build/Release/quillbox.node.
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

addon=build/Release/quillbox.node
dest=prebuilds/win32-x64/quillbox.node

# A binary older than its sources would ship a program nobody tested.
if [[ ! -f $addon ]]; then
  echo "prebuild: $addon is missing; building it"
  bash scripts/build.sh
elif [[ -n $(find src cmake CMakeLists.txt -newer "$addon" -print -quit) ]]; then
  echo "prebuild: $addon is older than its sources; building it"
  bash scripts/build.sh
fi

# The package promises a 64-bit Windows DLL that binds to whichever
# executable hosts it; an ordinary import of node.exe would break that for
# renamed hosts, so it is checked here rather than found by a user.
header=$(x86_64-w64-mingw32-objdump -f "$addon")
[[ $header == *"file format pei-x86-64"* ]] ||
  { echo "prebuild: $addon is not a 64-bit Windows DLL" >&2; exit 1; }
imports=$(x86_64-w64-mingw32-objdump -p "$addon" | sed -n 's/^[[:space:]]*DLL Name: //p')
if grep -qix 'node.exe' <<<"$imports"; then
  echo "prebuild: $addon imports node.exe directly instead of through the delay-load hook" >&2
  exit 1
fi

mkdir -p "${dest%/*}"
# Copied beside the destination and renamed, so a pack never picks up a
# half-written file.
cp "$addon" "$dest.tmp"
mv -f "$dest.tmp" "$dest"
echo "prebuild: $dest ($(stat -c %s "$dest") bytes; imports: $(paste -sd " " <<<"$imports"))"
