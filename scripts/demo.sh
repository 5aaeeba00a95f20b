#!/usr/bin/env bash
# Runs the example tray application in the virtual Windows desktop, takes
# pictures of its icon, tooltip, balloon and menu, then quits it through its
# own menu; then does the same on a Linux desktop (scripts/demo-linux.sh).
# The pictures land in build/screenshots/, with the README's picture made
# from them there too (build/screenshots/readme.png). Only when asked does
# that picture replace the tracked docs/screenshot.png (and the Linux one
# docs/screenshot-linux.png):
#
#   scripts/demo.sh                  pictures in build/screenshots/
#   scripts/demo.sh --screenshot     and docs/screenshot*.png
#   npm run demo -- --screenshot     the same through npm
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
update_readme=0
case ${1:-} in
  '') ;;
  --screenshot) update_readme=1 ;;
  *) echo "usage: $0 [--screenshot]" >&2; exit 2 ;;
esac
# shellcheck source=wine-session.sh
source scripts/wine-session.sh
shots=build/screenshots
mkdir -p "$shots"
session_start

tool() { wine_run 20 build/tools/traytool.exe "$@"; }
shoot() { import -window root "$shots/$1.png"; echo "demo: $shots/$1.png"; }

log=$QB_SESSION_DIR/demo.log
QUILLBOX_EXAMPLE_SECONDS=60 QB_NODE_LOG=$log run_node 90 examples/tray-app.js &
app=$!
for _ in $(seq 100); do grep -q 'tray ready' "$log" 2>/dev/null && break; sleep 0.2; done
grep -q 'tray ready' "$log" || { echo "demo: the example did not start" >&2; exit 1; }

# The first icon of a fresh desktop sits in the rightmost slot.
read -r x y _ < <(tool find-color 2b6cb0 | tr -d '\r') || { x=1014; y=758; }
sleep 2.5 && shoot balloon
tool move "$x" "$y" >/dev/null && sleep 2 && shoot tooltip
tool click "$x" "$y" right >/dev/null && tool wait-menu 5000 >/dev/null
# Up from no selection lands on the last item, Quit; three more (past the
# separator, Hide and Notify) reach the submenu, which Right opens.
tool key up up up up right >/dev/null && sleep 0.5 && shoot menu
# Back out of the submenu, down past Notify, Hide and the separator to Quit.
tool key left down down down return >/dev/null
wait "$app" || { echo "demo: the example failed" >&2; exit 1; }

# One picture for the README: the corner with the icon, tooltip and menu.
convert "$shots/tooltip.png" -crop 360x200+664+568 +repage "$shots/tooltip-corner.png"
convert "$shots/menu.png" -crop 360x200+664+568 +repage "$shots/menu-corner.png"
convert "$shots/tooltip-corner.png" "$shots/menu-corner.png" +append "$shots/readme.png"
echo "demo: $shots/readme.png"
if ((update_readme)); then
  cp "$shots/readme.png" docs/screenshot.png
  echo "demo: docs/screenshot.png"
fi
session_stop

# The same example on a Linux desktop, with the same request for the README.
bash scripts/demo-linux.sh "$@"
