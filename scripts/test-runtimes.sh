#!/usr/bin/env bash
# Runs test/shared/runtime.test.js on a real Linux desktop under each
# runtime: the Linux node of every version the matrix pins (fetched by
# scripts/linux-node.sh into build/node-linux-x64/), Deno and Bun
# (npm's `deno` and `bun`, pinned here, installed into build/runtimes/).
# One TAP report per runtime goes to build/reports/runtime-<name>.tap.
#
#   scripts/test-runtimes.sh
#   QB_RUNTIMES="deno node-24.24.0" scripts/test-runtimes.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
deno_version=2.9.6
bun_version=1.5.0
read -r -a runtimes <<<"${QB_RUNTIMES:-node-18.20.8 node-20.20.2 node-22.24.0 node-24.24.0 node-26.15.1 deno bun}"
reports=$root/build/reports
mkdir -p "$reports" build/runtimes
rc=0
for runtime in "${runtimes[@]}"; do
  case $runtime in
    node-*)
      v=${runtime#node-}
      bash scripts/linux-node.sh "$v" || { rc=1; continue; }
      program=$root/build/node-linux-x64/$v/node ;;
    deno | bun)
      want=deno@$deno_version
      [[ $runtime == bun ]] && want=bun@$bun_version
      # Each runtime has a folder of its own: an install into a shared
      # folder without a package.json would take the other one away.
      program=$root/build/runtimes/$runtime/node_modules/.bin/$runtime
      if [[ $("$program" --version 2>/dev/null) != *"${want#*@}"* ]]; then
        npm install --prefix "build/runtimes/$runtime" --no-save --no-audit --no-fund "$want" >/dev/null || { rc=1; continue; }
        # Bun's package puts its binary in place in an install script,
        # which npm runs only once allowed; the script does no more than that.
        if ! "$program" --version >/dev/null 2>&1 && [[ -f build/runtimes/$runtime/node_modules/$runtime/install.js ]]; then
          (cd "build/runtimes/$runtime/node_modules/$runtime" && node install.js >/dev/null) || { rc=1; continue; }
        fi
      fi ;;
    *) echo "test-runtimes: unknown runtime $runtime" >&2; rc=1; continue ;;
  esac
  QB_RUNTIME=$program QB_TAP_REPORT=$reports/runtime-$runtime.tap \
    bash scripts/test-linux.sh test/shared/runtime.test.js || rc=1
done
exit "$rc"
