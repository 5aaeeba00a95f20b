#!/usr/bin/env bash
# The newcomer's path: the package as npm packs it, installed into an empty
# project the way a Windows user gets it, then used from that project in
# the real node.exe: the example application and the smoke script, both
# requiring "quillbox" by name. Nothing may be compiled on the way; the
# install runs with a PATH that holds node alone, so a build step of any
# kind (an install script, node-gyp for a binding.gyp) could not even start.
#
#   scripts/test-package.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1

bash scripts/setup.sh >/dev/null || exit 1
[[ -f build/tools/traytool.exe ]] || bash scripts/build.sh || exit 1

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/quillbox-package.XXXXXX")
started_session=0
cleanup() {
  # A session this script did not start belongs to someone else.
  if ((started_session)); then session_stop || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck source=tally.sh
source scripts/tally.sh
finish() {
  tally package
  exit
}
show() { sed 's/^/    /' "$@"; }
started=$SECONDS

# --- pack ------------------------------------------------------------------
# prepack builds if needed and copies the binary into prebuilds/; postpack
# removes it again.
if npm pack --pack-destination "$work" >"$work/pack.log" 2>&1; then
  pass "npm pack"
else
  show "$work/pack.log"
  flunk "npm pack"
  finish
fi
tgz=$(compgen -G "$work/quillbox-*.tgz" | head -n 1)
if [[ -d prebuilds ]]; then flunk "prebuilds/ was left in the checkout after packing"; else
  pass "prebuilds/ is gone from the checkout again"; fi

# The tarball holds what package.json's "files" names and nothing else:
# the add-on's sources for a source build, and no tests, scripts or build
# output.
expected=$(
  {
    echo package.json
    echo prebuilds/win32-x64/quillbox.node
    find lib examples src cmake -type f
    ls index.d.ts CMakeLists.txt README.md LICENSE docs/screenshot.png
  } | sed 's|^|package/|' | sort
)
actual=$(tar -tzf "$tgz" | sort)
if [[ $actual == "$expected" ]]; then
  pass "the tarball holds exactly lib/, index.d.ts, prebuilds/, examples/, src/, CMakeLists.txt, cmake/, README.md, LICENSE, docs/screenshot.png"
else
  diff <(echo "$expected") <(echo "$actual") | show
  flunk "the tarball's file list (< missing, > unexpected)"
fi

# --- install ---------------------------------------------------------------
app=$work/app
mkdir -p "$app" "$work/bin"
ln -s "$(command -v node)" "$work/bin/node"
npm_cli=$(readlink -f "$(command -v npm)")
# npm alone, with no shell, compiler, make, python or cmake to be found.
bare_npm() {
  (cd "$app" && env -i HOME="$work/home" PATH="$work/bin" \
    npm_config_cache="$work/npm-cache" npm_config_update_notifier=false \
    node "$npm_cli" --no-audit --no-fund "$@")
}
echo '{ "name": "quillbox-newcomer", "version": "1.0.0", "private": true }' >"$app/package.json"

# The package declares no os or cpu: which platforms it runs on is the
# loader's to say (it throws a clear error elsewhere, checked below), and
# npm's fields would refuse it on every system that a later backend adds,
# and refuse a contributor's checkout too. So npm installs it here as it
# would on 64-bit Windows.
if bare_npm install "$tgz" >"$work/install.log" 2>&1; then
  pass "npm install, with node alone on PATH"
else
  show "$work/install.log"
  flunk "npm install"
  finish
fi
installed=$app/node_modules/quillbox
if cmp -s "$installed/prebuilds/win32-x64/quillbox.node" build/Release/quillbox.node; then
  pass "the installed package carries prebuilds/win32-x64/quillbox.node, the binary built here"
else
  flunk "the installed package lacks prebuilds/win32-x64/quillbox.node, or it differs from build/Release"
fi
# npm marks a package that has an install step (an install script, or a
# binding.gyp that it would build with node-gyp) in its lock file.
steps=$(node -e '
  const root = process.argv[1];
  const pkg = require(`${root}/node_modules/quillbox/package.json`);
  const lock = require(`${root}/node_modules/.package-lock.json`);
  const found = ["preinstall", "install", "postinstall"].filter((s) => pkg.scripts && pkg.scripts[s]);
  if (require("fs").existsSync(`${root}/node_modules/quillbox/binding.gyp`)) found.push("binding.gyp");
  if (lock.packages["node_modules/quillbox"].hasInstallScript) found.push("hasInstallScript");
  console.log(found.join(" "));
' "$app")
if [[ -z $steps ]]; then
  pass "the installed package has no build step"
else
  flunk "the installed package has a build step: $steps"
fi

# The typings as a TypeScript project finds them in node_modules, through
# the "types" field (node10) and through "exports" (node16).
cat >"$app/consumer.ts" <<'EOF'
import { NodeTray } from 'quillbox';
const tray: NodeTray = new NodeTray('app.ico');
tray.on('right-click', () => tray.showPopup([{ id: 1, title: 'Quit' }], (error, id) => tray.destroy()));
EOF
for resolution in node10 node16; do
  module=commonjs
  [[ $resolution == node16 ]] && module=node16
  if (cd "$app" && node "$root/node_modules/typescript/bin/tsc" --noEmit --strict \
    --module "$module" --moduleResolution "$resolution" \
    --typeRoots "$root/node_modules/@types" --types node consumer.ts) >"$work/tsc.log" 2>&1; then
    pass "a TypeScript project finds the installed typings (moduleResolution $resolution)"
  else
    show "$work/tsc.log"
    flunk "a TypeScript project finds the installed typings (moduleResolution $resolution)"
  fi
done

# --- Linux -----------------------------------------------------------------
out=$(cd "$app" && node -e 'require("quillbox")' 2>&1) && rc=0 || rc=$?
if [[ -f $installed/prebuilds/linux-x64/quillbox.node ]]; then
  # A package packed with the Linux add-on loads it.
  if ((rc == 0)); then
    pass "on Linux, require('quillbox') loads prebuilds/linux-x64/quillbox.node"
  else
    echo "$out" | show
    flunk "on Linux, require('quillbox') must load the packed Linux binary (exit $rc)"
  fi
elif ((rc != 0)) && [[ $out == *linux-x64* && $out == *win32-x64* &&
  $out == *"$installed/prebuilds/win32-x64/quillbox.node"* &&
  $out == *"$installed/build/Release/quillbox.node"* ]]; then
  pass "on Linux, require('quillbox') throws the platform error naming linux-x64, win32-x64 and both paths"
else
  echo "$out" | show
  flunk "on Linux, require('quillbox') must throw the platform error (exit $rc)"
fi

# --- Windows ---------------------------------------------------------------
session_start || finish
started_session=1
# session_start installs traps of its own; this script's clean-up does what
# they would, and removes the scratch folder too.
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cp "$installed/examples/tray-app.js" "$installed/examples/quillbox.ico" "$app/"
cp test/smoke/smoke.js "$app/"

# run_app <name> <output that must appear> <node args...>: runs node.exe in
# the project folder and checks its exit code and output.
run_app() {
  local name=$1 want=$2 log=$work/run.log rc
  shift 2
  (cd "$app" && QB_NODE_LOG=$log run_node 60 "$@") >/dev/null
  rc=$?
  show "$log"
  if ((rc == 0)) && grep -q -- "$want" "$log"; then
    pass "$name"
  else
    flunk "$name (exit $rc)"
  fi
}
QUILLBOX_EXAMPLE_SECONDS=3 run_app "examples/tray-app.js runs from the project and quits by itself" \
  "tray ready" tray-app.js
QUILLBOX_TRAYTOOL=$root/build/tools/traytool.exe run_app "the smoke script runs on require('quillbox')" \
  "^smoke: exit 0" smoke.js

echo "package: $((SECONDS - started)) s"
finish
