#!/usr/bin/env bash
# Checks what the built add-ons promise as files, before anything loads them.
#
# The Windows DLL: a 64-bit Windows DLL whose only export is the
# registration entry, whose ordinary imports are DLLs that every Windows has
# (the C and C++ runtimes are linked in, not imported), and which reaches the
# host's functions only through the delay-load hook, never through an import
# of node.exe.
#
# The Linux shared object: a 64-bit ELF whose only exports are Node's two
# entry points, which needs no library but libsystemd.so.0, libX11.so.6 and
# the C library (libstdc++ and libgcc are linked in), whose newest GLIBC_
# and LIBSYSTEMD_ versions are no newer than package.json's linuxBinary
# says (glibc and libsystemd), and whose every
# undefined symbol is either defined by one of those libraries on this
# machine or is Node-API or libuv, which the node executable exports.
#
#   scripts/check-binary.sh            both build/Release/quillbox.node and
#                                      build-linux/Release/quillbox.node
#   scripts/check-binary.sh PATH...    those files, each by its format
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
if (($#)); then addons=("$@"); else addons=(build/Release/quillbox.node build-linux/Release/quillbox.node); fi

# shellcheck source=tally.sh
source scripts/tally.sh
check() { if eval "$2"; then pass "$1"; else flunk "$1"; fi; }

check_windows() {
  local addon=$1 objdump=x86_64-w64-mingw32-objdump
  local header details exports imports system_dll foreign names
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
}

# The libraries the Linux add-on may need: sd-bus, Xlib and the C library's
# parts (the dynamic loader provides __tls_get_addr). Anything else, such as
# libstdc++.so.6, would have to be on the user's machine in a matching
# version.
LINUX_LIBS=(libsystemd.so.0 libX11.so.6 libm.so.6 libc.so.6 ld-linux-x86-64.so.2)

check_linux() {
  local addon=$1 header details needed foreign glibc newest systemd newest_systemd exported undefined lib path
  local defined=() missing
  header=$(objdump -f "$addon")
  details=$(objdump -p "$addon")
  needed=$(awk '$1 == "NEEDED" { print $2 }' <<<"$details")
  foreign=$(grep -vxF -f <(printf '%s\n' "${LINUX_LIBS[@]}") <<<"$needed")
  glibc=$(node -p 'require("./package.json").linuxBinary.glibc')
  # The version needs, as "GLIBC_2.27"; the newest of them is what the
  # binary asks of the C library.
  newest=$(grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' <<<"$details" | sed 's/^GLIBC_//' | sort -uV | tail -n 1)
  # sd-bus's headers tie every object table to the libsystemd release whose
  # table layout they use, so that version is the oldest sd-bus it loads on.
  systemd=$(node -p 'require("./package.json").linuxBinary.libsystemd')
  newest_systemd=$(grep -oE 'LIBSYSTEMD_[0-9]+' <<<"$details" | sed 's/^LIBSYSTEMD_//' | sort -un | tail -n 1)
  exported=$(objdump -T "$addon" | awk '$0 !~ /\*UND\*/ && NF >= 6 && $3 ~ /F|O/ { print $NF }' | sort | paste -sd ' ')

  check "an ELF 64-bit x86-64 shared object" '[[ $header == *"file format elf64-x86-64"* && $header == *DYNAMIC* ]]'
  check "the only exports are napi_register_module_v1 and node_api_module_get_api_version_v1 (found: $exported)" \
    '[[ $exported == "napi_register_module_v1 node_api_module_get_api_version_v1" ]]'
  check "needs libsystemd.so.0, libX11.so.6 and the C library only (found: $(paste -sd ' ' <<<"$needed"))" \
    '[[ -z $foreign ]] && grep -qx libsystemd.so.0 <<<"$needed" && grep -qx libX11.so.6 <<<"$needed"'
  check "needs glibc $newest at most, no newer than linuxBinary.glibc $glibc" \
    '[[ -n $newest && $(printf "%s\n" "$newest" "$glibc" | sort -V | tail -n 1) == "$glibc" ]]'
  check "needs libsystemd $newest_systemd at most, no newer than linuxBinary.libsystemd $systemd" \
    '[[ -n $newest_systemd ]] && ((newest_systemd <= systemd))'

  # Every strong undefined symbol must be found at load time: Node-API and
  # libuv in the node executable, the rest in the needed libraries as this
  # machine has them. Weak ones (the transactional-memory hooks of the
  # linked-in libstdc++, __gmon_start__) may stay unresolved.
  undefined=$(objdump -T "$addon" | awk '/\*UND\*/ && $2 != "w" { print $NF }' | sort -u)
  for lib in "${LINUX_LIBS[@]}"; do
    path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib && /x86-64/ { print $NF; exit }')
    [[ -n $path ]] && defined+=("$path")
  done
  defined+=("$(readlink -f "$(command -v node)")")
  missing=$(comm -23 <(echo "$undefined") \
    <(for path in "${defined[@]}"; do nm -D --defined-only "$path" | awk '{ print $NF }' | sed 's/@.*//'; done | sort -u))
  check "every undefined symbol is defined by node or a needed library${missing:+ (not found: $(paste -sd ' ' <<<"$missing"))}" \
    '[[ -n $undefined && -z $missing ]]'
}

for addon in "${addons[@]}"; do
  if [[ ! -f $addon ]]; then
    flunk "$addon exists"
    continue
  fi
  echo "# $addon"
  case $(head -c 4 "$addon" | od -An -c | tr -d ' ') in
    MZ*) check_windows "$addon" ;;
    '177ELF') check_linux "$addon" ;;
    *) flunk "$addon is a PE or an ELF file" ;;
  esac
done

tally binary
