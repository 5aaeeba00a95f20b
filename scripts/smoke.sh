#!/usr/bin/env bash
# Proves the test harness on this machine before any add-on test relies on
# it: the desktop comes up, node.exe runs and reports its exit code, the
# helper program can see and read the taskbar, and stopping the session
# leaves nothing of it running.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

bash scripts/setup.sh
bash scripts/build.sh
# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh

work=$ROOT/build/smoke
rm -rf "$work"
mkdir -p "$work" build/screenshots

# shellcheck source=tally.sh
source "$ROOT/scripts/tally.sh"
# expect <name> <wanted exit code> <output pattern> <command...>
# Runs the command, showing its output, and checks both exit code and output.
expect() {
    local name=$1 want_rc=$2 pattern=$3 out rc
    shift 3
    out=$("$@" 2>&1) && rc=0 || rc=$?
    [[ -z $out ]] || printf '%s\n' "$out" | sed 's/^/    /'
    if [[ $rc == "$want_rc" && $out =~ $pattern ]]; then
        pass "$name"
    else
        flunk "$name (exit $rc, wanted $want_rc; output must match /$pattern/)"
    fi
}
tool() { wine_run 15 "$QB_TRAYTOOL" "$@"; }

started=$SECONDS
session_start
echo "desktop up in $((SECONDS - started)) s"
session_pids=$(cat "$QB_SESSION_DIR"/*.pid)

expect "node.exe runs and reports itself" 0 "^v$QB_NODE_VERSION win32 [0-9]+$" \
    run_node 60 -e "console.log(process.version, process.platform, process.pid)"
expect "node.exe's exit code comes back" 7 "^$" run_node 60 -e "process.exit(7)"
expect "a hung node.exe is killed at its timeout" 124 "timed out after 2s" \
    run_node 2 -e "setInterval(() => {}, 1000)"

# node --test must report a failing test through its exit code, which is
# what scripts/test.sh relies on.
mkdir -p "$work/pass" "$work/fail"
cat >"$work/pass/pass.test.js" <<'EOF'
const test = require('node:test');
const assert = require('node:assert');
test('runs on Windows', () => assert.strictEqual(process.platform, 'win32'));
EOF
cat >"$work/fail/fail.test.js" <<'EOF'
const test = require('node:test');
const assert = require('node:assert');
test('fails on purpose', () => assert.strictEqual(1, 2));
EOF
expect "node --test passes" 0 "# pass 1" run_node 120 --test "$work/pass/"
expect "node --test fails" 1 "# fail 1" run_node 120 --test "$work/fail/"

expect "make-icon writes an icon" 0 "^ok$" tool make-icon "$work/icon.ico" 12AB34
expect "load-icon loads it with its colour" 0 "^ok 16x16 12AB34$" tool load-icon "$work/icon.ico"
printf 'not an icon' >"$work/bad.ico"
expect "load-icon rejects a file that is no icon" 1 "^fail [0-9]+" tool load-icon "$work/bad.ico"
expect "list-trays finds no tray window yet" 0 "^$" tool list-trays

# The taskbar's own colour, read from an X screenshot, must be found by the
# helper's GDI capture in the taskbar strip: the two views of the screen agree.
import -window root "$work/root.png"
convert "$work/root.png" -crop 1024x20+0+748 +repage build/screenshots/taskbar.png
taskbar_rgb=$(convert build/screenshots/taskbar.png -format '%[hex:p{500,10}]' info:)
taskbar_rgb=${taskbar_rgb:0:6}
expect "find-color sees the taskbar ($taskbar_rgb)" 0 "^[0-9]+ 7[45][0-9] [0-9]+$" tool find-color "$taskbar_rgb"
expect "find-color reports a colour that is absent" 1 "^none$" tool find-color 12AB34
expect "menu-rect reports no menu" 1 "^none$" tool menu-rect

session_stop
sleep 0.2
left=""
for pid in $session_pids $(qb_prefix_pids); do
    if qb_pid_alive "$pid"; then left+=" $pid"; fi
done
if [[ -z $left ]]; then
    pass "nothing of the session is left running"
else
    flunk "still running:$left"
    ps -o pid,stat,args -p "${left# }" || true
fi
if [[ -e /tmp/.X11-unix/X${DISPLAY#:} ]]; then
    flunk "the X display $DISPLAY still exists"
else
    pass "the X display $DISPLAY is gone"
fi

tally smoke
