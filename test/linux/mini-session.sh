#!/usr/bin/env bash
# A minimal headless desktop for the Linux backend's tests: Xvfb, a session
# bus and xfce4-panel hosting StatusNotifierItems, each started and stopped
# by its own PID. The project's full session script (scripts/linux-session.sh)
# supersedes this one; it stays small so that it can simply be dropped then.
#
#   test/linux/mini-session.sh start DIR   brings the desktop up; DIR/env holds
#                                          DISPLAY and DBUS_SESSION_BUS_ADDRESS
#   test/linux/mini-session.sh restart-panel DIR
#                                          stops the panel and starts a new one,
#                                          as a user restarting it would
#   test/linux/mini-session.sh stop DIR    stops what start started
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
action=${1:?usage: mini-session.sh start|stop DIR}
dir=${2:?usage: mini-session.sh start|stop DIR}

stop_one() {
  [[ -f $dir/$1.pid ]] || return 0
  local pid
  pid=$(cat "$dir/$1.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/$1.pid"
}

stop() {
  # The panel first, so that it does not see its display or bus vanish.
  for name in panel dbus xvfb; do stop_one "$name"; done
}

start_panel() {
  setsid sh -c 'echo $$ > "$1/panel.pid"; exec xfce4-panel --disable-wm-check >>"$1/panel.log" 2>&1' sh "$dir" &
  # The panel is ready when its tray plugin owns the watcher and has a host.
  for _ in $(seq 100); do
    if busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered 2>/dev/null | grep -q true; then
      return 0
    fi
    sleep 0.1
  done
  echo "mini-session: xfce4-panel's watcher did not come up" >&2
  cat "$dir/panel.log" >&2
  return 1
}

case $action in
  stop) stop; exit 0 ;;
  restart-panel)
    set -a; . "$dir/env"; set +a
    stop_one panel
    # The old panel's names go with its connection; wait for that, so that
    # the new panel is not mistaken for the old one.
    for _ in $(seq 100); do
      busctl --user status org.kde.StatusNotifierWatcher >/dev/null 2>&1 || break
      sleep 0.05
    done
    start_panel
    exit 0 ;;
  start) ;;
  *) echo "usage: mini-session.sh start|restart-panel|stop DIR" >&2; exit 2 ;;
esac
mkdir -p "$dir"
trap 'stop' ERR

# Xvfb picks a free display and writes its number to the descriptor.
setsid sh -c 'echo $$ > "$1/xvfb.pid"; exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log"' sh "$dir" &
for _ in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.05; done
[[ -s $dir/display ]] || { echo "mini-session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$dir/display")"

# The session's own home and runtime folders, and no accessibility bus (which
# would start daemons that outlive the panel).
export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_RUNTIME_DIR=$dir/runtime
export XDG_CACHE_HOME=$dir/home/.cache XDG_DATA_HOME=$dir/home/.local/share
export NO_AT_BRIDGE=1 GTK_A11Y=none
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$here/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"

setsid sh -c 'echo $$ > "$1/dbus.pid"; exec dbus-daemon --session --nofork --nopidfile --address="unix:path=$1/runtime/bus" --print-address=1 >"$1/bus-address" 2>"$1/dbus.log"' sh "$dir" &
for _ in $(seq 100); do [[ -s $dir/bus-address ]] && break; sleep 0.05; done
[[ -s $dir/bus-address ]] || { echo "mini-session: dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$dir/bus-address")

start_panel

{
  echo "DISPLAY=$DISPLAY"
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "HOME=$HOME"
  echo "XDG_CONFIG_HOME=$XDG_CONFIG_HOME"
  echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "XDG_CACHE_HOME=$XDG_CACHE_HOME"
  echo "XDG_DATA_HOME=$XDG_DATA_HOME"
  echo "NO_AT_BRIDGE=1"
  echo "GTK_A11Y=none"
} >"$dir/env"
