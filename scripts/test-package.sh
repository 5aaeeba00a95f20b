#!/usr/bin/env bash
# The newcomer's path: the package as npm packs it, with both prebuilt
# binaries, installed into an empty project the way a user gets it, then
# used from that project: on a Linux desktop (xfce4-panel under Xvfb) in
# Linux node, and in the real node.exe under Wine; each time the example
# application and the smoke script, requiring "quillbox" by name. Nothing
# may be compiled on the way; the install runs with a PATH that holds node
# alone, so a build step of any kind (an install script, node-gyp for a
# binding.gyp) could not even start, and so does the example on Linux.
#
#   scripts/test-package.sh
#   QB_PACKAGE_PLATFORMS=linux scripts/test-package.sh   no run under Wine
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1

read -r -a platforms <<<"${QB_PACKAGE_PLATFORMS:-linux windows}"
on() { [[ " ${platforms[*]} " == *" $1 "* ]]; }

bash scripts/setup.sh >/dev/null || exit 1
[[ -f build/tools/traytool.exe ]] || bash scripts/build.sh || exit 1
[[ -f build-linux/Release/quillbox.node ]] || bash scripts/build-linux.sh || exit 1

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/quillbox-package.XXXXXX")
started_session=0
linux_started=0
cleanup() {
  # A session this script did not start belongs to someone else.
  if ((started_session)); then session_stop || true; fi
  if ((linux_started)); then lx_session_stop || true; fi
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
    echo prebuilds/linux-x64/quillbox.node
    find lib examples src cmake -type f
    ls index.d.ts CMakeLists.txt README.md LICENSE docs/screenshot.png docs/screenshot-linux.png
  } | sed 's|^|package/|' | sort
)
actual=$(tar -tzf "$tgz" | sort)
if [[ $actual == "$expected" ]]; then
  pass "the tarball holds exactly lib/, index.d.ts, prebuilds/, examples/, src/, CMakeLists.txt, cmake/, README.md, LICENSE, docs/screenshot.png, docs/screenshot-linux.png"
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

# The package declares the systems it has binaries for (os: win32, linux),
# so npm installs it here as it would on 64-bit Windows; on another system
# npm refuses it before anything is copied.
if bare_npm install "$tgz" >"$work/install.log" 2>&1; then
  pass "npm install, with node alone on PATH"
else
  show "$work/install.log"
  flunk "npm install"
  finish
fi
installed=$app/node_modules/quillbox
for built in build/Release build-linux/Release; do
  platform=win32-x64
  [[ $built == build-linux/* ]] && platform=linux-x64
  if cmp -s "$installed/prebuilds/$platform/quillbox.node" "$built/quillbox.node"; then
    pass "the installed package carries prebuilds/$platform/quillbox.node, the binary built here"
  else
    flunk "the installed package lacks prebuilds/$platform/quillbox.node, or it differs from $built"
  fi
done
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
# The loader's answers on Linux, in copies of the installed package: the
# packed binary loads; a damaged one gives QUILLBOX_LOAD_FAILED naming it
# and the loader's reason; none at all gives QUILLBOX_UNSUPPORTED_PLATFORM
# naming both platforms, as a package packed before the Linux add-on did.
# Each line: the case, what is done to the copy's binary, the code (or
# "loads") and the words the message must hold, | between them.
while IFS=';' read -r name change want words; do
  project=$work/loader-$change
  copy=$project/node_modules/quillbox
  mkdir -p "$project/node_modules"
  cp -r "$installed" "$copy"
  binary=$copy/prebuilds/linux-x64/quillbox.node
  case $change in
    damage) head -c 4096 /dev/zero | tr '\0' x >"$binary" ;;
    remove) rm -f "$binary" ;;
  esac
  out=$(cd "$project" && node -e '
    try {
      require("quillbox");
      console.log("loads");
    } catch (error) {
      console.log(`${error.code}\n${error.message}`);
    }' 2>&1)
  missing=
  parts=()
  [[ -n $words ]] && IFS='|' read -r -a parts <<<"${words//@copy/$copy}"
  for part in "${parts[@]}"; do [[ $out == *"$part"* ]] || missing+=" '$part'"; done
  if [[ $(head -n 1 <<<"$out") == "$want" && -z $missing ]]; then
    pass "on Linux, require('quillbox') with $name: $want"
  else
    show <<<"$out"
    flunk "on Linux, require('quillbox') with $name must give $want${missing:+ with$missing}"
  fi
done <<'CASES'
the packed binary;none;loads;
a damaged binary;damage;QUILLBOX_LOAD_FAILED;@copy/prebuilds/linux-x64/quillbox.node: |invalid ELF header
no Linux binary;remove;QUILLBOX_UNSUPPORTED_PLATFORM;linux-x64|win32-x64|@copy/prebuilds/linux-x64/quillbox.node: not found|@copy/prebuilds/win32-x64/quillbox.node
CASES

if on linux; then
  export QB_LINUX_SESSION_DIR=$work/linux-session
  # shellcheck source=scripts/linux-session.sh
  source scripts/linux-session.sh
  # Without the session's own traps: this script's clean-up stops it. The
  # example's start-up balloon is a notification, so a daemon shows it.
  if LX_NO_TRAP=1 lx_session_start --notifyd; then
    linux_started=1
    cp "$installed/examples/tray-app.js" "$installed/examples/quillbox.ico" "$app/"
    cp test/smoke/smoke-linux.js "$app/"
    # The example runs as a user's program would, with node alone on PATH;
    # this script watches the screen for its icon meanwhile.
    log=$work/linux-example.log
    (lx_session_env && cd "$app" && exec timeout 60 env PATH="$work/bin" QUILLBOX_EXAMPLE_SECONDS=4 \
      "$work/bin/node" tray-app.js >"$log" 2>&1) &
    example=$!
    icon=$(lx_session_env && node -e '
      require(process.argv[1]).waitForIcon("2b6cb0", 10000).then((at) => console.log(at ? `${at.x},${at.y}` : ""));
    ' "$root/dev/linux-desktop.js")
    wait "$example"
    rc=$?
    show "$log"
    if [[ -n $icon ]]; then
      pass "examples/tray-app.js, run from the project with node alone on PATH, shows its icon on the panel (at $icon)"
    else
      flunk "examples/tray-app.js's icon shows on the panel"
    fi
    if ((rc == 0)) && grep -q "tray ready" "$log"; then
      pass "examples/tray-app.js quits by itself with exit 0"
    else
      flunk "examples/tray-app.js quits by itself with exit 0 (exit $rc)"
    fi
    log=$work/linux-smoke.log
    (lx_session_env && cd "$app" && QUILLBOX_LINUX_DESKTOP=$root/dev/linux-desktop.js \
      timeout 60 node smoke-linux.js >"$log" 2>&1)
    rc=$?
    show "$log"
    if ((rc == 0)) && grep -q '^smoke: exit 0' "$log"; then
      pass "the Linux smoke script runs on require('quillbox'): icon shown, clicked, gone"
    else
      flunk "the Linux smoke script runs on require('quillbox') (exit $rc)"
    fi
    lx_session_stop && linux_started=0
  else
    flunk "a Linux desktop session for the package's example"
  fi
fi

if ! on windows; then
  echo "package: $((SECONDS - started)) s"
  finish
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
