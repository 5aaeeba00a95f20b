#!/usr/bin/env bash
# Runs the example tray application on a Linux desktop of its own (Xvfb, a
# session bus, xfce4-panel and xfce4-notifyd, from scripts/linux-session.sh),
# takes pictures of its icon, tooltip, menu with its submenu and a
# notification, then quits it through its own menu. Then, on each of the
# other hosts (lxqt-panel, GNOME Shell, KDE Plasma, sway with waybar), it
# takes a picture of the example's menu, build/screenshots/menu-<host>.png.
# The pictures land in build/screenshots/, with the README's picture made from them
# (build/screenshots/linux-readme.png); only when asked does that picture
# replace the tracked docs/screenshot-linux.png:
#
#   scripts/demo-linux.sh                  pictures in build/screenshots/
#   scripts/demo-linux.sh --screenshot     and docs/screenshot-linux.png
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
update_readme=0
case ${1:-} in
  '') ;;
  --screenshot) update_readme=1 ;;
  *) echo "usage: $0 [--screenshot]" >&2; exit 2 ;;
esac
[[ -f build-linux/Release/quillbox.node ]] || bash scripts/build-linux.sh

shots=build/screenshots
mkdir -p "$shots"
export QB_LINUX_SESSION_DIR=$root/build/demo-linux-session
# shellcheck source=linux-session.sh
source scripts/linux-session.sh
app=
finish() {
  [[ -n $app ]] && kill "$app" 2>/dev/null
  lx_session_stop
}
trap finish EXIT
LX_NO_TRAP=1 lx_session_start --notifyd
lx_session_env

shoot() { import -window root "$shots/linux-$1.png"; echo "demo: $shots/linux-$1.png"; }
log=$QB_LINUX_SESSION_DIR/demo.log
QUILLBOX_EXAMPLE_SECONDS=60 node examples/tray-app.js >"$log" 2>&1 &
app=$!
for _ in $(seq 100); do grep -q 'tray ready' "$log" 2>/dev/null && break; sleep 0.2; done
grep -q 'tray ready' "$log" || { cat "$log" >&2; echo "demo: the example did not start" >&2; exit 1; }

# The icon is found by the example's own blue.
where=$(node -e "
  const d = require('./dev/linux-desktop');
  d.waitForIcon('2b6cb0', 10000).then((p) => console.log(p.x, p.y)).catch(() => process.exit(1));")
read -r x y <<<"$where"
# The start's balloon is a notification in the corner.
sleep 1.5 && shoot notification
# A click on its text closes it, so that the next pictures show the tooltip
# and the menu alone.
xdotool mousemove 850 60 click 1 && sleep 0.5
xdotool mousemove "$x" "$y" && sleep 0.3 && xdotool mousemove "$((x + 1))" "$y" && sleep 1.5 && shoot tooltip
xdotool click 3 && sleep 1
# Down from no selection lands on the first entry; four Downs reach the
# submenu, which Right opens.
xdotool key --delay 80 Down Down Down Down Right && sleep 0.6 && shoot menu
xdotool key --delay 80 Escape Escape && sleep 0.3
# Quit is the menu's last entry: Up from no selection lands on it.
xdotool click 3 && sleep 1 && xdotool key --delay 80 Up Return
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    echo "demo: the example's Quit did not end it" >&2
    kill "$app" 2>/dev/null
    wait "$app" || true
    exit 1
fi
wait "$app" || { echo "demo: the example ended with an error:" >&2; cat "$log" >&2; exit 1; }
app=
echo "demo: Quit ended the example"

# One picture for the README: the top right corner with the icon and menu,
# and the notification.
convert "$shots/linux-tooltip.png" -crop 420x260+604+0 +repage "$shots/linux-tooltip-corner.png"
convert "$shots/linux-menu.png" -crop 420x260+604+0 +repage "$shots/linux-menu-corner.png"
convert "$shots/linux-notification.png" -crop 420x260+604+0 +repage "$shots/linux-notification-corner.png"
convert "$shots/linux-tooltip-corner.png" "$shots/linux-menu-corner.png" "$shots/linux-notification-corner.png" \
    +append "$shots/linux-readme.png"
echo "demo: $shots/linux-readme.png"
if ((update_readme)); then
  cp "$shots/linux-readme.png" docs/screenshot-linux.png
  echo "demo: docs/screenshot-linux.png"
fi
cp "$shots/linux-menu.png" "$shots/menu-xfce.png"
lx_session_stop

# The example's menu on each other host, in a session of its own: the
# example is started, its menu opened and read off the screen, and the
# example quit through that menu by scripts/linux/demo-menu.js.
# A host where it fails is reported, and the others still get their picture.
failed=()
for host in lxqt gnome plasma sway; do
  LX_NO_TRAP=1 lx_session_start --panel="$host"
  lx_session_env
  node scripts/linux/demo-menu.js "$shots/menu-$host.png" || failed+=("$host")
  lx_session_stop
done
if ((${#failed[@]})); then
  echo "demo: no picture of the menu on ${failed[*]}" >&2
  exit 1
fi
