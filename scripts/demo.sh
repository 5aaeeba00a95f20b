#!/usr/bin/env bash
# Runs the example tray application in the virtual desktop, takes pictures of
# its icon, tooltip, balloon and menu, then quits it through its own menu.
# The pictures land in build/screenshots/; docs/screenshot.png is made from
# them for the README.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# shellcheck source=wine-session.sh
source scripts/wine-session.sh
shots=build/screenshots
mkdir -p "$shots" docs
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
tool click "$x" "$y" right >/dev/null && tool wait-menu 5000 >/dev/null && sleep 0.5 && shoot menu
# Up from no selection lands on the last item, Quit.
tool key up return >/dev/null
wait "$app" || { echo "demo: the example failed" >&2; exit 1; }

# One picture for the README: the corner with the icon, tooltip and menu.
convert "$shots/tooltip.png" -crop 360x200+664+568 +repage "$shots/tooltip-corner.png"
convert "$shots/menu.png" -crop 360x200+664+568 +repage "$shots/menu-corner.png"
convert "$shots/tooltip-corner.png" "$shots/menu-corner.png" +append docs/screenshot.png
echo "demo: docs/screenshot.png"
session_stop
