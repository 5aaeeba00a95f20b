#!/usr/bin/env bash
# Checks what the built add-on promises as a file, before anything loads it:
# a 64-bit Windows DLL whose only export is the registration entry, whose
# ordinary imports are DLLs that every Windows has (the C and C++ runtimes
# are linked in, not imported), and which reaches the host's functions only
# through the delay-load hook, never through an import of node.exe.
#
#   scripts/check-binary.sh [path]     default build/Release/quillbox.node
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
addon=${1:-build/Release/quillbox.node}
objdump=x86_64-w64-mingw32-objdump

# shellcheck source=tally.sh
source scripts/tally.sh
check() { if eval "$2"; then pass "$1"; else flunk "$1"; fi; }

if [[ ! -f $addon ]]; then
  flunk "$addon exists"
  tally binary
  exit
fi

header=$($objdump -f "$addon")
details=$($objdump -p "$addon")
# The names listed after the export name table, one per line.
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' <<<"$details")
imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$details")
# System DLLs of every supported Windows; the C runtime comes from msvcrt.dll
# or the universal CRT's api-ms-win-crt-* sets.
system_dll='^(kernel32|user32|gdi32|shell32|advapi32|ole32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
foreign=$(grep -viE "$system_dll" <<<"$imports")

check "a PE32+ x86-64 image" '[[ $header == *"file format pei-x86-64"* ]]'
check "marked as a DLL" 'sed -n "/^Characteristics/,/^$/p" <<<"$details" | grep -qx "[[:space:]]*DLL"'
check "the only export is _register_quillbox_ (found: $(paste -sd ' ' <<<"$exports"))" \
  '[[ $exports == "_register_quillbox_" ]]'
check "imports system DLLs only (found: $(paste -sd ' ' <<<"$imports"))" '[[ -n $imports && -z $foreign ]]'
check "no ordinary import of node.exe" '! grep -qix "node.exe" <<<"$imports"'
names=$(x86_64-w64-mingw32-strings -a "$addon")
check "node.exe is named for the delay-load hook" 'grep -qx "node.exe" <<<"$names"'

tally binary
