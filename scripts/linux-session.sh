#!/usr/bin/env bash
# A Linux desktop session for the tests, from nothing: Xvfb, a session bus,
# a panel hosting StatusNotifierItems (xfce4-panel, or lxqt-panel with
# --panel=lxqt) and, when asked for, openbox and xfce4-notifyd, with a home
# and configuration folders of its own.
#
# The desktops most users have are hosts too, each whole with its own
# notification service (see scripts/linux-hosts.sh):
#   --panel=gnome   GNOME Shell on X11 with Debian's AppIndicator extension
#   --panel=plasma  KDE Plasma (kded5, kwin_x11, plasmashell)
#   --panel=sway    sway on a headless Wayland output, waybar's tray, mako
#
# Source it to get the functions (lx_session_start, lx_session_stop,
# lx_session_env), or run it as a command:
#   scripts/linux-session.sh start [--panel=xfce|lxqt|gnome|plasma|sway] [--wm] [--notifyd] [--notify-activation=none|fail]
#   scripts/linux-session.sh stop|status|env
#   scripts/linux-session.sh restart-panel
#   scripts/linux-session.sh run [options of start] -- <command...>
#
# Without --notifyd the bus starts the machine's notification daemon when a
# program first asks for one; --notify-activation=none gives a bus that
# knows of no notification daemon at all, and =fail one whose daemon fails
# to start, for the paths a desktop without notifications takes.
#
# lxqt-panel's status notifier plugin is both the host and the watcher, as
# xfce's systray plugin is, so either panel is ready once the watcher is
# owned and a host has registered with it.
#
# QB_LINUX_SESSION_DIR names the session's folder (.cache/linux-session by
# default); sessions in different folders run side by side. Every process is
# started by this file with its PID recorded in that folder and is stopped
# by that PID, so nothing else on the machine is ever touched.

# The desktop's programs run as they are, also when the tests preload a
# sanitizer's run-time into node (scripts/test-linux-asan.sh).
unset LD_PRELOAD

LX_ROOT=${QB_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
LX_DIR=${QB_LINUX_SESSION_DIR:-$LX_ROOT/.cache/linux-session}
# shellcheck disable=SC2034 # read by linux-hosts.sh.
LX_SCREEN=${QB_LINUX_SCREEN:-1024x768}
LX_NOTIFYD=${QB_LINUX_NOTIFYD:-/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd}
LX_PANEL_XML=$LX_ROOT/scripts/linux/xfce4-panel.xml
LX_LXQT_CONF=$LX_ROOT/scripts/linux/lxqt-panel.conf
# Generous, because a start declared failed too early throws away a run
# while a slow one only costs time; LINUX.md saw the watcher in 250 ms.
LX_START_TIMEOUT=${QB_LINUX_START_TIMEOUT:-20}
LX_START_ATTEMPTS=${QB_LINUX_START_ATTEMPTS:-3}

lx_log() { echo "linux-session: $*" >&2; }
# shellcheck source=scripts/linux-hosts.sh
source "$(dirname "${BASH_SOURCE[0]}")/linux-hosts.sh"
lx_now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# True while the PID names a live (not zombie) process whose command line
# contains the expected word; the word guards against a PID that has been
# reused by some other program since it was recorded.
lx_pid_alive() {
    local pid=$1 word=${2:-} stat cmdline
    [[ -n $pid && -r /proc/$pid/stat ]] || return 1
    stat=$(<"/proc/$pid/stat") 2>/dev/null || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]] || return 1
    [[ -n $word ]] || return 0
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
    [[ $cmdline == *"$word"* ]]
}

lx_wait_gone() {
    local pid=$1 secs=$2 word=${3:-}
    local end=$((SECONDS + secs))
    while lx_pid_alive "$pid" "$word"; do
        ((SECONDS < end)) || return 1
        sleep 0.02
    done
    return 0
}

# Asks a process to end, and forces it after a grace period.
lx_stop_pid() {
    local pid=$1 word=$2 name=$3
    lx_pid_alive "$pid" "$word" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    if ! lx_wait_gone "$pid" 5 "$word"; then
        lx_log "$name ($pid) ignored SIGTERM; killing it"
        kill -KILL "$pid" 2>/dev/null || true
        lx_wait_gone "$pid" 5 "$word" || { lx_log "$name ($pid) will not end"; return 1; }
    fi
}

lx_start_time() {
    local stat
    stat=$(<"/proc/$1/stat") 2>/dev/null || return 1
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    echo "${20}"
}

lx_read_pid() { [[ -s $LX_DIR/run/$1.pid ]] && cat "$LX_DIR/run/$1.pid"; }

lx_pid_word() {
    case $1 in
        xvfb) echo Xvfb ;;
        bus) echo dbus-daemon ;;
        panel) lx_panel_program ;;
        wm) echo openbox ;;
        notifyd) [[ $(lx_panel_kind) == sway ]] && echo mako || echo xfce4-notifyd ;;
        sysbus) echo dbus-daemon ;;
        kded) echo kded5 ;;
        kwin) echo kwin_x11 ;;
        compositor) echo sway ;;
        pointer) echo wl-pointer ;;
        *) echo "" ;;
    esac
}

# The panel this session runs, as the start chose it; the choice is kept
# in the session's folder so that a stop or a panel restart from another
# shell treats the same program.
lx_panel_kind() {
    local kind
    kind=$(cat "$LX_DIR/panel-kind" 2>/dev/null) || kind=xfce
    echo "${kind:-xfce}"
}

lx_panel_program() {
    case $(lx_panel_kind) in
        lxqt) echo lxqt-panel ;;
        gnome) echo gnome-shell ;;
        plasma) echo plasmashell ;;
        sway) echo waybar ;;
        *) echo xfce4-panel ;;
    esac
}

# lx_spawn <name> <command...>
# Starts a session process in a session of its own, with its output in
# <name>.log, and records the program's own PID in run/<name>.pid: the shell
# writes its PID and then becomes the program. Every such process carries
# QB_LINUX_SESSION_MEMBER, and so does whatever it starts (the services the
# bus activates included), which is how a stop finds anything left behind.
lx_spawn() {
    local name=$1 pidfile=$LX_DIR/run/$1.pid
    shift
    rm -f "$pidfile"
    # shellcheck disable=SC2016 # $$ and $@ are the inner shell's.
    (QB_LINUX_SESSION_MEMBER=$LX_DIR setsid sh -c 'echo $$ >"$0" && exec "$@"' "$pidfile" "$@" \
        </dev/null >"$LX_DIR/$name.log" 2>&1 &)
    local end=$((SECONDS + 5))
    until [[ -s $pidfile ]]; do
        ((SECONDS < end)) || { lx_log "$name did not start"; return 1; }
        sleep 0.01
    done
}

# lx_wait_ready <what> <needed session processes> <check...>
# Polls a readiness check until it passes, one of the session processes it
# depends on dies, or the start-up time runs out.
lx_wait_ready() {
    local what=$1 needs=$2 name pid
    shift 2
    local end=$((SECONDS + LX_START_TIMEOUT))
    until "$@"; do
        for name in $needs; do
            pid=$(lx_read_pid "$name") || pid=
            # A process on its way through a chain of execs (unshare,
            # setpriv, env, then the program) has no command line for a
            # moment, so a miss is looked at again before it counts.
            if ! lx_pid_alive "$pid" "$(lx_pid_word "$name")" &&
                ! { sleep 0.1 && lx_pid_alive "$pid" "$(lx_pid_word "$name")"; }; then
                lx_log "$name (${pid:-no PID}) exited while waiting for $what"
                return 1
            fi
        done
        if ((SECONDS >= end)); then
            lx_log "$what not ready after ${LX_START_TIMEOUT}s"
            return 1
        fi
        sleep 0.02
    done
}

# lx_bus <method> [args...]: a call to the bus daemon itself.
lx_bus() {
    local method=$1
    shift
    dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus "org.freedesktop.DBus.$method" "$@" 2>/dev/null
}

# lx_write_bus_config <file> <type> [element...]: the configuration of one
# of the session's private bus daemons, a bus of <type> listening in /tmp
# on which any connection may own any name and watch every message. Each
# element is added to it: the <allow .../> ones to the policy, the others
# beside it.
lx_write_bus_config() {
    local file=$1 type=$2 element settings="" allows=""
    shift 2
    for element in "$@"; do
        if [[ $element == "<allow "* ]]; then
            allows+="    $element"$'\n'
        else
            settings+="  $element"$'\n'
        fi
    done
    cat >"$file" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
$settings  <policy context="default">
$allows    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

lx_name_pid() {
    local out
    out=$(lx_bus GetConnectionUnixProcessID "string:$1") || return 1
    out=${out##* }
    [[ $out =~ ^[0-9]+$ ]] && echo "$out"
}

# The panel is ready to host items once it owns the watcher and has
# registered itself as a host with it.
lx_panel_ready() {
    local out
    lx_bus GetNameOwner string:org.kde.StatusNotifierWatcher >/dev/null || return 1
    out=$(dbus-send --session --print-reply=literal --reply-timeout=2000 \
        --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:IsStatusNotifierHostRegistered 2>/dev/null) || return 1
    [[ $out == *true* ]]
}

# True once the window manager manages one of the panel's windows.
lx_panel_managed() {
    local list id pid
    pid=$(lx_read_pid panel) || return 1
    list=$(xprop -root _NET_CLIENT_LIST 2>/dev/null) || return 1
    [[ $list == *"window id #"* ]] || return 1
    while read -r id; do
        [[ $(xprop -id "$id" _NET_WM_PID 2>/dev/null) == *"= $pid" ]] && return 0
    done < <(grep -oE '0x[0-9a-f]+' <<<"${list#*#}")
    return 1
}

lx_notifyd_ready() {
    local pid
    pid=$(lx_read_pid notifyd) || return 1
    [[ $(lx_name_pid org.freedesktop.Notifications) == "$pid" ]]
}

# Shows what the session's programs said, for a start-up that failed.
lx_print_logs() {
    local log
    for log in "$LX_DIR"/*.log; do
        [[ -s $log ]] || continue
        lx_log "${log##*/}:"
        tail -n 15 "$log" | sed 's/^/    /' >&2
    done
}

# The variables every program of the session runs with. The own folders keep
# the machine's configuration out, and without NO_AT_BRIDGE and GTK_A11Y the
# panel starts the accessibility bus, a second dbus-daemon that outlives it;
# the memory settings backend keeps GTK from activating dconf on the bus.
lx_export_env() {
    export HOME=$LX_DIR/home
    export XDG_CONFIG_HOME=$LX_DIR/home/.config
    export XDG_CACHE_HOME=$LX_DIR/home/.cache
    export XDG_DATA_HOME=$LX_DIR/home/.local/share
    export XDG_RUNTIME_DIR=$LX_DIR/runtime
    export NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory
    unset SESSION_MANAGER DESKTOP_AUTOSTART_ID WAYLAND_DISPLAY
    # Which desktop this is, its folder, and under sway its pointer, for the
    # tests' desktop driver.
    QB_LINUX_HOST=$(lx_panel_kind) QB_LINUX_SESSION_DIR=$LX_DIR QB_LINUX_POINTER=
    export QB_LINUX_HOST QB_LINUX_SESSION_DIR QB_LINUX_POINTER
}

lx_write_env() {
    local var
    for var in DISPLAY DBUS_SESSION_BUS_ADDRESS HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME \
        XDG_RUNTIME_DIR NO_AT_BRIDGE GTK_A11Y GSETTINGS_BACKEND WAYLAND_DISPLAY QB_LINUX_HOST QB_LINUX_SESSION_DIR QB_LINUX_POINTER; do
        printf 'export %s=%q\n' "$var" "${!var:-}"
    done >"$LX_DIR/env"
}

# Loads a running session's environment into this shell.
lx_session_env() {
    [[ -r $LX_DIR/env ]] || { lx_log "no session in $LX_DIR; start one with: $LX_ROOT/scripts/linux-session.sh start"; return 1; }
    # shellcheck disable=SC1091
    source "$LX_DIR/env"
}

# Starts the panel and waits until it hosts items; a panel that dies or
# never gets there is stopped, together with the configuration daemon it
# made the bus start, so that the next attempt starts from nothing.
lx_start_panel() {
    local attempt
    for ((attempt = 1; attempt <= LX_START_ATTEMPTS; attempt++)); do
        case $(lx_panel_kind) in
            # Without the flag and without a window manager xfce4-panel
            # waits about five seconds for one.
            xfce) lx_spawn panel xfce4-panel --disable-wm-check || return 1 ;;
            lxqt) lx_spawn panel lxqt-panel || return 1 ;;
            gnome) lx_gnome_start || return 1 ;;
            plasma) lx_plasma_start || return 1 ;;
            sway) lx_sway_start || return 1 ;;
        esac
        lx_wait_ready "the panel's watcher" "$(lx_panel_needs)" lx_host_ready && lx_host_settle && return 0
        ((attempt < LX_START_ATTEMPTS)) || return 1
        lx_log "the panel did not come up (attempt $attempt); starting it again"
        lx_stop_panel || return 1
    done
}

lx_stop_panel() {
    local rc=0 pid
    if pid=$(lx_read_pid panel); then
        lx_stop_pid "$pid" "$(lx_panel_program)" panel || rc=1
    fi
    rm -f "$LX_DIR/run/panel.pid"
    lx_stop_bus_peers || rc=1
    return $rc
}

# Stops the programs the bus started by itself (xfconfd for the panel's
# settings, or whatever else some program asked it to activate). They are
# found by their connections: every peer of the bus that is not one of the
# session's recorded processes and carries the session's mark.
lx_stop_bus_peers() {
    local names name pid ours rc=0 seen=" "
    [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || return 0
    names=$(lx_bus ListNames) || return 0
    ours=" $(cat "$LX_DIR"/run/*.pid 2>/dev/null | tr '\n' ' ') "
    for name in $names; do
        [[ $name == :* ]] || continue
        pid=$(lx_name_pid "$name") || continue
        [[ $ours != *" $pid "* && $seen != *" $pid "* ]] || continue
        seen+="$pid "
        lx_is_member "$pid" || continue
        lx_stop_pid "$pid" "" "bus-started $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" || rc=1
    done
    return $rc
}

# True when a process carries this session's mark in its environment.
lx_is_member() {
    local var
    while IFS= read -r -d '' var; do
        [[ $var == "QB_LINUX_SESSION_MEMBER=$LX_DIR" ]] && return 0
    done 2>/dev/null <"/proc/$1/environ"
    return 1
}

# Prints the PIDs of live processes that carry this session's mark.
lx_member_pids() {
    local dir pid
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [[ $pid != "$$" && $pid != "$BASHPID" ]] || continue
        if lx_is_member "$pid" && lx_pid_alive "$pid"; then echo "$pid"; fi
    done
    return 0
}

lx_session_start() {
    local opt wm=0 notifyd=0 activation=system panel=xfce t0
    for opt in "$@"; do
        case $opt in
            --panel=xfce | --panel=lxqt | --panel=gnome | --panel=plasma | --panel=sway) panel=${opt#*=} ;;
            --wm) wm=1 ;;
            --notifyd) notifyd=1 ;;
            --notify-activation=none | --notify-activation=fail) activation=${opt#*=} ;;
            *) lx_log "unknown option $opt"; return 2 ;;
        esac
    done
    t0=$(lx_now_ms)
    LX_FOREIGN=0
    LX_STAGES=
    if lx_start_all "$wm" "$notifyd" "$activation" "$panel"; then
        lx_log "up on $DISPLAY in $(($(lx_now_ms) - t0)) ms ($LX_STAGES)"
        return 0
    fi
    # Never stop a session that this call found running and did not start.
    if [[ $LX_FOREIGN != 1 ]]; then
        lx_print_logs
        lx_session_stop || true
    fi
    return 1
}

# Notes how long each stage of the start took, for the start's last line.
lx_stage() {
    local now
    now=$(lx_now_ms)
    LX_STAGES+="${LX_STAGES:+, }$1 $((now - LX_STAGE_T)) ms"
    LX_STAGE_T=$now
}

lx_start_all() {
    local wm=$1 notifyd=$2 activation=${3:-system} panel=${4:-xfce}
    LX_STAGE_T=$(lx_now_ms)
    # A session whose owning script is gone (killed outright, so its trap
    # never ran) is stopped first; one whose owner still runs, or that was
    # started on its own with the start command, is left alone.
    if compgen -G "$LX_DIR/run/*.pid" >/dev/null; then
        local owner='' started=''
        read -r owner started <"$LX_DIR/owner" 2>/dev/null || true
        if [[ $owner == detached ]] ||
            { lx_pid_alive "$owner" && [[ -z $started || $(lx_start_time "$owner") == "$started" ]]; }; then
            lx_log "a session is already running in $LX_DIR (owner: $owner); stop it with: $LX_ROOT/scripts/linux-session.sh stop"
            LX_FOREIGN=1
            return 1
        fi
        lx_log "stopping a session left over from an earlier run"
        lx_session_stop || return 1
    fi
    mkdir -p "$LX_DIR/run"
    rm -rf "${LX_DIR:?}/home" "$LX_DIR/runtime" "$LX_DIR"/*.log "$LX_DIR/env" "$LX_DIR/display" "$LX_DIR/bus" \
        "$LX_DIR/services" "$LX_DIR/bus.conf" "$LX_DIR/panel-kind" "$LX_DIR/sysbus" "$LX_DIR/sysbus.conf" \
        "$LX_DIR/pointer.in" "$LX_DIR/pointer.done"
    if [[ ${LX_NO_TRAP:-0} == 1 ]]; then
        echo detached >"$LX_DIR/owner"
    else
        echo "$$ $(lx_start_time $$)" >"$LX_DIR/owner"
        # Stop the session on every way out of the caller, interrupts
        # included, so that a failing script never leaves a desktop running.
        trap 'lx_session_stop' EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
        trap 'exit 129' HUP
    fi
    echo "$panel" >"$LX_DIR/panel-kind"
    mkdir -p "$LX_DIR/home/.config/xfce4/xfconf/xfce-perchannel-xml" "$LX_DIR/home/.config/lxqt" "$LX_DIR/runtime"
    chmod 700 "$LX_DIR/home" "$LX_DIR/runtime"
    # Both panels' configurations go in, whichever runs: one top panel of
    # size 32 with icons of 24 and the item host alone, so that an item's
    # icon is found the same way on either.
    cp "$LX_PANEL_XML" "$LX_DIR/home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
    cp "$LX_LXQT_CONF" "$LX_DIR/home/.config/lxqt/panel.conf"
    lx_export_env
    lx_host_prepare "$panel" || return 1

    # Xvfb picks a free display itself and writes its number once it accepts
    # connections, so there is no race over display numbers between sessions.
    if [[ $panel != sway ]]; then
        lx_spawn xvfb Xvfb -displayfd 3 -screen 0 "$(lx_screen "$panel")x24" -nolisten tcp 3>"$LX_DIR/display" || return 1
        lx_wait_ready Xvfb xvfb grep -q '^[0-9][0-9]*$' "$LX_DIR/display" || return 1
        DISPLAY=:$(<"$LX_DIR/display")
        export DISPLAY
        lx_stage Xvfb
    fi

    # The daemon stays in the foreground so that the PID recorded is its own;
    # it writes its address once it listens.
    local busconfig=(--session)
    lx_notify_activation "$activation" busconfig || return 1
    lx_host_bus_config "$panel" busconfig || return 1
    lx_spawn bus dbus-daemon "${busconfig[@]}" --nofork --nopidfile --print-address=3 3>"$LX_DIR/bus" || return 1
    lx_wait_ready "the session bus" "$(lx_x_server) bus" grep -q '^unix:' "$LX_DIR/bus" || return 1
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$LX_DIR/bus")
    export DBUS_SESSION_BUS_ADDRESS
    lx_stage bus

    lx_start_panel || return 1
    lx_stage panel

    # A window manager started before the panel's tray loses the panel's
    # scroll events, and a click sent right after it started can be lost, so
    # it comes after the panel and is waited for until it manages the panel.
    if ((wm)); then
        lx_spawn wm openbox --sm-disable || return 1
        lx_wait_ready "openbox managing the panel" "xvfb bus panel wm" lx_panel_managed || return 1
        sleep 0.5
        lx_stage openbox
    fi
    # Started by path because two packages offer the notifications service
    # for activation, which makes the bus's choice ambiguous.
    # The whole desktops bring their own notification service.
    if ((notifyd)) && lx_panel_is_bare; then
        lx_spawn notifyd "$LX_NOTIFYD" || return 1
        lx_wait_ready "the notification daemon" "xvfb bus notifyd" lx_notifyd_ready || return 1
        lx_stage notifyd
    fi
    lx_write_env
}

# lx_notify_activation <system|none|fail> <name of the bus's option array>
# "fail": a service file in the session's own data folder, which the bus
# reads before the machine's, names a daemon that exits at once. "none": a
# bus configuration like the standard session's whose service folder holds
# the machine's service files except those for notifications.
lx_notify_activation() {
    local -n options=$2
    local file
    case $1 in
        system)
            # With the whole desktops installed, several packages offer the
            # notifications service for activation (mako, Plasma's,
            # xfce4-notifyd), and the bus's choice among them is arbitrary;
            # mako, which needs Wayland, would fail under the bare panels.
            # The session's own data folder, which the bus reads first,
            # names the daemon of those panels' desktop.
            lx_panel_is_bare || return 0
            mkdir -p "$XDG_DATA_HOME/dbus-1/services"
            printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=%s\n' "$LX_NOTIFYD" \
                >"$XDG_DATA_HOME/dbus-1/services/org.freedesktop.Notifications.service"
            ;;
        fail)
            mkdir -p "$XDG_DATA_HOME/dbus-1/services"
            printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n' \
                >"$XDG_DATA_HOME/dbus-1/services/org.freedesktop.Notifications.service"
            ;;
        none)
            mkdir -p "$LX_DIR/services"
            for file in /usr/share/dbus-1/services/*.service; do
                grep -qx 'Name=org.freedesktop.Notifications' "$file" || ln -s "$file" "$LX_DIR/services/"
            done
            lx_write_bus_config "$LX_DIR/bus.conf" session "<keep_umask/>" "<servicedir>$LX_DIR/services</servicedir>"
            # shellcheck disable=SC2034 # a nameref to the caller's array.
            options=(--config-file="$LX_DIR/bus.conf")
            ;;
    esac
}

lx_session_stop() {
    local rc=0 name pid left t0
    t0=$(lx_now_ms)
    trap - EXIT INT TERM HUP
    [[ -d $LX_DIR/run ]] || return 0
    # The session's own bus, whatever bus the caller is on: a session left
    # over from an earlier run is stopped from a shell of another one.
    local DBUS_SESSION_BUS_ADDRESS=
    [[ -s $LX_DIR/bus ]] && DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$LX_DIR/bus")
    export DBUS_SESSION_BUS_ADDRESS
    for name in notifyd wm panel kwin kded pointer compositor; do
        if pid=$(lx_read_pid "$name"); then
            lx_stop_pid "$pid" "$(lx_pid_word "$name")" "$name" || rc=1
        fi
    done
    # The bus's own children are stopped while the bus can still name them.
    if pid=$(lx_read_pid bus) && lx_pid_alive "$pid" dbus-daemon; then
        lx_stop_bus_peers || rc=1
    fi
    for name in bus sysbus xvfb; do
        if pid=$(lx_read_pid "$name"); then
            lx_stop_pid "$pid" "$(lx_pid_word "$name")" "$name" || rc=1
        fi
    done
    # Whatever still carries the session's mark was missed above; it is
    # stopped here by its PID, and the stop reports it as a fault.
    left=$(lx_member_pids)
    if [[ -n $left ]]; then
        for pid in $left; do
            lx_log "left behind: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
            lx_stop_pid "$pid" "" "left-behind process" || true
        done
        rc=1
    fi
    if ((rc == 0)); then
        rm -rf "$LX_DIR/run" "$LX_DIR/env" "$LX_DIR/owner" "$LX_DIR/runtime" "$LX_DIR/panel-kind"
        lx_log "stopped in $(($(lx_now_ms) - t0)) ms"
    fi
    return $rc
}

# Stops the panel and starts a new one, as a user restarting it would: the
# items must see the watcher's name go and come back with another owner.
lx_session_restart_panel() {
    local pid end
    lx_session_env || return 1
    lx_stop_panel || return 1
    # The old panel's names go with its connection; until they have gone,
    # the new panel could be taken for the old one.
    end=$((SECONDS + LX_START_TIMEOUT))
    # Under Plasma the watcher is kded5's and stays; the host's own name goes.
    while lx_old_host_left; do
        ((SECONDS < end)) || { lx_log "the old panel's watcher did not go"; return 1; }
        sleep 0.02
    done
    lx_start_panel || return 1
    # Under a window manager the new panel is waited for as at the start,
    # since a click sent before openbox manages it can be lost.
    if pid=$(lx_read_pid wm) && lx_pid_alive "$pid" openbox; then
        lx_wait_ready "openbox managing the new panel" "xvfb bus panel wm" lx_panel_managed || return 1
        sleep 0.5
    fi
}

lx_session_status() {
    local ok=0 name pid
    for name in xvfb compositor pointer bus sysbus kded kwin panel wm notifyd; do
        pid=$(lx_read_pid "$name") || { echo "$name: not started"; continue; }
        if lx_pid_alive "$pid" "$(lx_pid_word "$name")"; then
            echo "$name: running ($pid)"
        else
            echo "$name: gone ($pid)"; ok=1
        fi
    done
    return $ok
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -u
    cmd=${1:-}
    shift || true
    case $cmd in
        start) LX_NO_TRAP=1 lx_session_start "$@" ;;
        stop) lx_session_stop ;;
        status) lx_session_status ;;
        restart-panel) lx_session_restart_panel ;;
        panel-pid) lx_read_pid panel ;;
        env) lx_session_env && cat "$LX_DIR/env" ;;
        run)
            opts=()
            while (($#)) && [[ $1 != -- ]]; do opts+=("$1"); shift; done
            shift || true
            (($#)) || { echo "usage: $0 run [--wm] [--panel=xfce|lxqt] [--notifyd] [--notify-activation=none|fail] -- <command...>" >&2; exit 2; }
            lx_session_start "${opts[@]}" || exit 1
            "$@"
            rc=$?
            lx_session_stop || rc=1
            exit $rc
            ;;
        *) echo "usage: $0 start [--panel=xfce|lxqt] [--wm] [--notifyd] [--notify-activation=none|fail] | stop | status | env | restart-panel | run [options of start] -- <command...>" >&2; exit 2 ;;
    esac
fi
