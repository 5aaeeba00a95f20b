#!/usr/bin/env bash
# Starts and stops the test desktop many times, each time on a Wine prefix
# that the setup script has just made anew, because a start that fails only
# now and then (the first program on a new prefix races wineboot for the
# desktop) shows up only over many cycles. Each cycle checks that the desktop
# and its taskbar are there and stay for a few seconds, and that the stop
# leaves none of the session's processes running.
#
#   scripts/desktop-start-loop.sh [cycles]      50 unless told
#
# It is a tool, not part of npm test. To try it on a busy machine:
#   taskset -c 0,1 scripts/desktop-start-loop.sh 50
# with `taskset -c 0,1 bash scripts/test-native.sh` looping alongside.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 1

cycles=${1:-50}
[[ $cycles =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [cycles]" >&2; exit 2; }

# Its own prefix and state folder, so that a session of npm test in this
# checkout is never touched.
work=${QB_LOOP_DIR:-$ROOT/.cache/desktop-loop}
export QB_WINEPREFIX=$work/prefix
export QB_SESSION_DIR=$work/session
rm -rf "$work"
mkdir -p "$work"

bash scripts/build.sh >/dev/null || exit 1

# shellcheck source=tally.sh
source "$ROOT/scripts/tally.sh"

# Prints which of the given PIDs still name a live process, with its command.
still_alive() {
    local pid
    for pid in "$@"; do
        if qb_pid_alive "$pid"; then
            echo "$pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-60))"
        fi
    done
    return 0
}

# Keeps what the desktop showed and which of the prefix's processes ran at
# the moment a check failed, since both change within a second.
snapshot() {
    xwininfo -root -tree >"$work/windows.txt" 2>&1
    local pid
    for pid in $(qb_prefix_pids); do
        echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done >"$work/processes.txt"
}

# The desktop must stay as the start left it while wineboot's programs end,
# since Wine closes a desktop it thinks nobody uses a second after the last
# user left, and a test would then start a new one of its own.
watch=${QB_LOOP_WATCH:-3}
stays() {
    local owner end=$((SECONDS + watch))
    owner=$(qb_read_pid explorer)
    while ((SECONDS < end)); do
        [[ $(qb_desktop_owner) == "$owner" ]] || { why="its owner $owner no longer draws it"; return 1; }
        qb_taskbar_ready || { why="the taskbar went away"; return 1; }
        sleep 0.1
    done
}

# One start and stop; prints the seconds the start took, or why it failed.
# It runs in a subshell of its own, whose exit stops the session whatever
# happened, as it would for a test run.
cycle() (
    # shellcheck source=wine-session.sh
    source "$ROOT/scripts/wine-session.sh"
    local began took pids others left
    began=$(date +%s.%N)
    session_start 2>>"$work/cycle.log" || { echo "start failed"; return 1; }
    took=$(echo "$(date +%s.%N) - $began" | bc)
    qb_desktop_ready || { snapshot; echo "no desktop window after the start"; return 1; }
    qb_taskbar_ready || { snapshot; echo "no taskbar after the start"; return 1; }
    stays || { snapshot; echo "the desktop did not stay: $why"; return 1; }
    pids=$(cat "$QB_SESSION_DIR"/*.pid)
    session_stop 2>>"$work/cycle.log" || { echo "stop failed"; return 1; }
    # Read before anything else runs, as every program this shell starts now
    # inherits WINEPREFIX and would be counted.
    others=$(qb_prefix_pids)
    # shellcheck disable=SC2086
    left=$(still_alive $pids $others)
    [[ -z $left ]] || { echo "left running: ${left//$'\n'/ }"; return 1; }
    printf '%.2f\n' "$took"
)

times=()
restarted=0
for ((i = 1; i <= cycles; i++)); do
    rm -rf "$QB_WINEPREFIX" "$QB_SESSION_DIR"
    rm -f "$work"/*.txt
    : >"$work/cycle.log"
    if ! bash scripts/setup.sh >"$work/setup.log" 2>&1; then
        flunk "cycle $i: making the prefix failed (kept in $work/failed-$i)"
        mkdir -p "$work/failed-$i" && cp "$work/setup.log" "$work/failed-$i/"
        continue
    fi
    if out=$(cycle); then
        times+=("$out")
        # A start that had to draw the desktop again still counts as passed,
        # but how often that happens is worth knowing.
        note=
        if grep -q 'starting it again' "$work/cycle.log"; then
            restarted=$((restarted + 1))
            note=", after drawing it again"
        fi
        pass "cycle $i: desktop up in ${out}s$note"
    else
        flunk "cycle $i: $out (logs kept in $work/failed-$i)"
        mkdir -p "$work/failed-$i"
        cp "$work/cycle.log" "$work"/*.txt "$work/failed-$i/" 2>/dev/null
        cp "$QB_SESSION_DIR"/*.log "$work/failed-$i/" 2>/dev/null || true
    fi
done
rm -rf "$QB_WINEPREFIX"

if ((${#times[@]})); then
    printf '%s\n' "${times[@]}" | sort -n | awk '
        { t[NR] = $1; sum += $1 }
        END { printf "start times: min %.2fs, median %.2fs, mean %.2fs, max %.2fs\n",
                     t[1], t[int((NR + 1) / 2)], sum / NR, t[NR] }'
fi
echo "starts that drew the desktop again: $restarted"
tally desktop-starts
