# shellcheck shell=bash
# The whole desktops scripts/linux-session.sh brings up beside the bare
# panels: GNOME Shell with the AppIndicator extension, KDE Plasma, and sway
# with waybar. Sourced by linux-session.sh, whose helpers (lx_spawn,
# lx_wait_ready, lx_bus, lx_read_pid, lx_pid_alive) these functions use.
#
# Each desktop is started here from its own programs, each recorded by its
# PID in the session's folder as the bare panels are, so that a stop ends
# exactly what was started.

# The unprivileged user GNOME Shell and sway run as: sway refuses to run as
# root, and GNOME Shell shows a warning about a privileged user over the
# screen, where the tests look for icons and menus.
LX_DESKTOP_USER=${QB_LINUX_DESKTOP_USER:-nobody}
LX_GNOME_EXTENSION=ubuntu-appindicators@ubuntu.com

lx_panel_is_bare() { [[ $(lx_panel_kind) == xfce || $(lx_panel_kind) == lxqt ]]; }

# The X server a session's processes depend on; a sway session has none of
# ours (its Xwayland belongs to sway).
lx_x_server() { [[ $(lx_panel_kind) == sway ]] || echo xvfb; }

# The screen size: the whole desktops were worked out at 1280x800, where
# their panels and menus have room; the bare panels keep the size their
# tests were written for.
lx_screen() {
    case $1 in
        gnome | plasma) echo "${QB_LINUX_SCREEN:-1280x800}" ;;
        *) echo "$LX_SCREEN" ;;
    esac
}

# The session processes whose death means the panel will never be ready.
lx_panel_needs() {
    case $(lx_panel_kind) in
        gnome) echo "xvfb bus sysbus panel" ;;
        plasma) echo "xvfb bus kded kwin panel" ;;
        sway) echo "compositor pointer bus panel notifyd" ;;
        *) echo "xvfb bus panel" ;;
    esac
}

# True when some connection owns a name of this prefix (a host's
# org.kde.StatusNotifierHost-<pid>).
lx_name_with_prefix() {
    local names
    names=$(lx_bus ListNames) || return 1
    [[ " $names " == *" $1"* ]]
}

# A desktop is ready when its watcher is owned, a host has registered with
# it and, for the whole desktops, its notification service is up. kded5's
# watcher says a host is registered when there is none, so under Plasma the
# host's own name on the bus is what counts.
lx_host_ready() {
    case $(lx_panel_kind) in
        xfce | lxqt) lx_panel_ready ;;
        plasma)
            lx_bus GetNameOwner string:org.kde.StatusNotifierWatcher >/dev/null &&
                lx_name_with_prefix org.kde.StatusNotifierHost- &&
                lx_bus GetNameOwner string:org.freedesktop.Notifications >/dev/null
            ;;
        *) lx_panel_ready && lx_bus GetNameOwner string:org.freedesktop.Notifications >/dev/null ;;
    esac
}

# What a desktop needs after it is ready and before a test may click: GNOME
# opens its overview at the end of its start-up animation, over the whole
# screen, and Escape closes it; the end of that start is the line it logs.
lx_host_settle() {
    [[ $(lx_panel_kind) == gnome ]] || return 0
    lx_wait_ready "GNOME's start-up" "$(lx_panel_needs)" grep -q 'GNOME Shell started' "$LX_DIR/panel.log" || return 1
    local end=$((SECONDS + LX_START_TIMEOUT))
    while lx_gnome_overview_active; do
        ((SECONDS < end)) || { lx_log "GNOME's overview did not close"; return 1; }
        xdotool key Escape 2>/dev/null || true
        sleep 0.2
    done
}

lx_gnome_overview_active() {
    local out
    out=$(dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.gnome.Shell /org/gnome/Shell \
        org.freedesktop.DBus.Properties.Get string:org.gnome.Shell string:OverviewActive 2>/dev/null) || return 0
    [[ $out == *true* ]]
}

# True while the host that a panel restart stops still holds its names.
lx_old_host_left() {
    if [[ $(lx_panel_kind) == plasma ]]; then
        lx_name_with_prefix org.kde.StatusNotifierHost-
    else
        lx_bus GetNameOwner string:org.kde.StatusNotifierWatcher >/dev/null
    fi
}

# Configuration each desktop reads at start, written into the session's home.
lx_host_prepare() {
    case $1 in
        gnome) lx_gnome_prepare ;;
        sway) lx_sway_prepare ;;
    esac
}

# lx_host_bus_config <panel> <name of the bus's option array>
# GNOME's and sway's programs run as another user than the tests, so their
# bus lets any user of the machine connect. GNOME's activates the machine's
# services (its notification service is one); sway's activates nothing,
# since whatever it started would run outside sway's mount namespace.
lx_host_bus_config() {
    local dirs
    case $1 in
        gnome) dirs='<standard_session_servicedirs/>' ;;
        sway) mkdir -p "$LX_DIR/services" && dirs="<servicedir>$LX_DIR/services</servicedir>" ;;
        *) return 0 ;;
    esac
    local -n bus_options=$2
    lx_write_bus_config "$LX_DIR/bus.conf" session "$dirs" '<allow user="*"/>'
    # shellcheck disable=SC2034 # a nameref to the caller's array.
    bus_options=(--config-file="$LX_DIR/bus.conf")
}

# --- GNOME Shell --------------------------------------------------------------

# The extension is enabled through the keyfile settings backend in the
# session's own home, the welcome dialog is marked as seen, and so is the
# warning that a session without GDM has no screen lock.
lx_gnome_prepare() {
    mkdir -p "$XDG_DATA_HOME/gnome-shell"
    touch "$XDG_DATA_HOME/gnome-shell/lock-warning-shown"
    mkdir -p "$HOME/.config/glib-2.0/settings"
    cat >"$HOME/.config/glib-2.0/settings/keyfile" <<EOF
[org/gnome/shell]
enabled-extensions=['$LX_GNOME_EXTENSION']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'
EOF
    export GSETTINGS_BACKEND=keyfile
    lx_give_home || return 1
}

# gnome-shell 43 ends at start without a system bus, so it gets a second
# private bus daemon in that place; it serves nothing and activates nothing.
lx_gnome_start() {
    if ! lx_pid_alive "$(lx_read_pid sysbus)" dbus-daemon; then
        lx_write_bus_config "$LX_DIR/sysbus.conf" system '<allow user="*"/>'
        lx_spawn sysbus dbus-daemon --config-file="$LX_DIR/sysbus.conf" --nofork --nopidfile \
            --print-address=3 3>"$LX_DIR/sysbus" || return 1
        lx_wait_ready "the system bus" "xvfb sysbus" grep -q '^unix:' "$LX_DIR/sysbus" || return 1
    fi
    DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$LX_DIR/sysbus") LIBGL_ALWAYS_SOFTWARE=1 XDG_SESSION_TYPE=x11 \
        XDG_CURRENT_DESKTOP=GNOME lx_user_spawn panel gnome-shell --replace --x11 --sm-disable
}

# --- KDE Plasma -----------------------------------------------------------------

# kded5 owns the watcher and kwin gives Plasma's menus their focus (without
# it Escape does nothing in them); both stay across a restart of the shell.
lx_plasma_start() {
    export KDE_FULL_SESSION=true XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 XDG_SESSION_TYPE=x11 \
        QT_QUICK_BACKEND=software LIBGL_ALWAYS_SOFTWARE=1 QT_XCB_GL_INTEGRATION=none KWIN_COMPOSE=N
    if ! lx_pid_alive "$(lx_read_pid kded)" kded5; then
        lx_spawn kded kded5 || return 1
        lx_wait_ready "kded5's watcher" "xvfb bus kded" \
            lx_bus GetNameOwner string:org.kde.StatusNotifierWatcher >/dev/null || return 1
    fi
    if ! lx_pid_alive "$(lx_read_pid kwin)" kwin_x11; then
        lx_spawn kwin kwin_x11 || return 1
    fi
    lx_spawn panel plasmashell --no-respawn
}

# --- sway -------------------------------------------------------------------------

lx_user_uid() { id -u "$LX_DESKTOP_USER"; }
lx_user_gid() { id -g "$LX_DESKTOP_USER"; }

# The session's folder is the tests' (root's); the desktop's user reaches
# its home and runtime folder through it.
lx_give_home() {
    local uid gid
    if ! uid=$(lx_user_uid) || ! gid=$(lx_user_gid); then
        lx_log "no user $LX_DESKTOP_USER to run the desktop as"
        return 1
    fi
    chmod o+x "$LX_DIR"
    chown -R "$uid:$gid" "$HOME" "$XDG_RUNTIME_DIR"
}

# lx_user_spawn <name> <command...>: a program of the desktop as its user.
lx_user_spawn() {
    local name=$1
    shift
    lx_spawn "$name" setpriv --reuid="$(lx_user_uid)" --regid="$(lx_user_gid)" --clear-groups "$@"
}

# One headless output of a fixed size, a bar of waybar on top with the tray
# alone, no window decorations or gaps to confuse a search by colour. The
# tests run as root, another user than sway's, so Xwayland is told to let
# root in before its display is given out.
lx_sway_prepare() {
    mkdir -p "$HOME/.config/sway" "$HOME/.config/waybar" "$HOME/.config/mako"
    cat >"$HOME/.config/sway/config" <<EOF
output HEADLESS-1 resolution ${QB_LINUX_SCREEN:-1280x800} position 0 0 bg #303030 solid_color
default_border none
xwayland enable
exec sh -c 'xhost +si:localuser:root >/dev/null; printf "%s\\n" "\$DISPLAY" >"$XDG_RUNTIME_DIR/xwayland.tmp" && mv "$XDG_RUNTIME_DIR/xwayland.tmp" "$XDG_RUNTIME_DIR/xwayland"'
EOF
    cat >"$HOME/.config/waybar/config" <<'EOF'
{ "layer": "top", "position": "top", "height": 32, "modules-left": [], "modules-center": [],
  "modules-right": ["tray"], "tray": { "icon-size": 24, "spacing": 8 } }
EOF
    # The default style names fonts and colours the machine may lack.
    printf '* { font-family: sans-serif; font-size: 13px; }\nwindow#waybar { background: #202020; }\n' \
        >"$HOME/.config/waybar/style.css"
    printf 'default-timeout=5000\n' >"$HOME/.config/mako/config"
    lx_give_home
}

lx_seat_has_pointer() {
    local socket
    socket=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock") || return 1
    [[ $(SWAYSOCK=$socket swaymsg -t get_seats 2>/dev/null) == *'"type": "pointer"'* ]]
}

lx_wayland_socket() {
    local socket
    for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
        [[ -S $socket ]] && { echo "${socket##*/}"; return 0; }
    done
    return 1
}

# sway's Xwayland takes the first X display it finds free, lock files in
# /tmp included, so sway runs in a mount namespace of its own with a /tmp
# of its own: it touches no other X server on the machine. The session's
# folder, if it lies under /tmp, is bound back into that /tmp.
lx_sway_start() {
    if ! lx_pid_alive "$(lx_read_pid compositor)" sway; then
        # shellcheck disable=SC2016 # expanded by the inner shell.
        lx_spawn compositor unshare --mount --propagation private sh -c '
            dir=$0 uid=$1 gid=$2 && shift 2 &&
            mount --bind "$dir" /mnt && mount -t tmpfs -o mode=1777 tmpfs /tmp &&
            mkdir -p "$dir" && mount --bind /mnt "$dir" && umount -l /mnt &&
            exec setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"' \
            "$LX_DIR" "$(lx_user_uid)" "$(lx_user_gid)" \
            env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
            sway -c "$HOME/.config/sway/config" || return 1
        lx_wait_ready "sway's socket" "compositor" lx_wayland_socket >/dev/null || return 1
        lx_wait_ready "sway's Xwayland display" "compositor" test -s "$XDG_RUNTIME_DIR/xwayland" || return 1
    fi
    WAYLAND_DISPLAY=$(lx_wayland_socket)
    DISPLAY=$(<"$XDG_RUNTIME_DIR/xwayland")
    QB_LINUX_POINTER=$LX_DIR/pointer.in
    export WAYLAND_DISPLAY DISPLAY QB_LINUX_POINTER
    # The pointer comes before the bar, which binds its wl_pointer only
    # when the seat gains one.
    if ! lx_pid_alive "$(lx_read_pid pointer)" wl-pointer; then
        bash "$LX_ROOT/scripts/linux-tools.sh" || return 1
        rm -f "$LX_DIR/pointer.in" "$LX_DIR/pointer.done"
        mkfifo "$LX_DIR/pointer.in" && : >"$LX_DIR/pointer.done" || return 1
        lx_spawn pointer "$LX_ROOT/build/linux-tools/wl-pointer" "$LX_DIR/pointer.in" "$LX_DIR/pointer.done" || return 1
        lx_wait_ready "the seat's pointer" "compositor pointer" lx_seat_has_pointer || return 1
    fi
    if ! lx_pid_alive "$(lx_read_pid notifyd)" mako; then
        lx_user_spawn notifyd mako || return 1
    fi
    lx_user_spawn panel waybar
}
