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
# executable hosts it; a binary that breaks that is stopped here rather than
# found by a user.
bash scripts/check-binary.sh "$addon" >/dev/null ||
  { bash scripts/check-binary.sh "$addon" >&2; echo "prebuild: $addon is not fit to ship" >&2; exit 1; }
imports=$(x86_64-w64-mingw32-objdump -p "$addon" | sed -n 's/^[[:space:]]*DLL Name: //p')

mkdir -p "${dest%/*}"
# Copied beside the destination and renamed, so a pack never picks up a
# half-written file.
cp "$addon" "$dest.tmp"
mv -f "$dest.tmp" "$dest"
echo "prebuild: $dest ($(stat -c %s "$dest") bytes; imports: $(paste -sd " " <<<"$imports"))"
