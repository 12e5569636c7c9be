# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by bench/hostile/run: the sandbox, the X server, starting the program and
# looking at it. Nothing here presses a key; the measurements do, and only after
# verify_sandbox has found every command the program could start to be a stand-in.
#
# The sandbox is the end-to-end tests' (tests/e2e/SandboxedProgram): a folder holding the
# settings directory, the caches, a runtime directory, the command log and a folder put
# first on PATH with recording stand-ins for LockWorkstation, apmctl and screen_blanker;
# the program runs under `unshare -m --propagation private` through
# tests/e2e/with_private_boot.sh, which mounts a tmpfs on /boot holding only the stand-in
# for /boot/beos/bin/shutdown. Each stand-in appends its command line to the log and
# ends with status 0; the shutdown one first sleeps $HOSTILE_SHUTDOWN_DELAY seconds if set.

HOSTILE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HOSTILE_WRAPPER="$HOSTILE_ROOT/tests/e2e/with_private_boot.sh"
HOSTILE_PIDS=()
# The processes already waited for, whose numbers the system may give to others.
declare -A REAPED=()

hostile_die() {
    echo "bench/hostile: $*" >&2
    exit 3
}

# hostile_init WORKDIR: the helper built, the cleanup set.
hostile_init() {
    WORK=$1
    mkdir -p "$WORK"
    cc -O2 -Wall -o "$WORK/xpoke" "$HOSTILE_ROOT/bench/hostile/xpoke.c" -lxcb \
        || hostile_die "cannot build xpoke (needs libxcb1-dev)"
    XPOKE="$WORK/xpoke"
    trap hostile_cleanup EXIT
}

hostile_cleanup() {
    local pid
    for pid in "${HOSTILE_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    for pid in "${HOSTILE_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    HOSTILE_PIDS=()
}

# xvfb_start [openbox]: a 1024x768 Xvfb of its own (XVFB_SIZE=WxH for another size), and
# openbox on it; sets DISPLAY and XVFB_PID. xvfb_stop ends both.
xvfb_start() {
    local fdfile="$WORK/displayfd.$$.$RANDOM"
    # Each server's log is kept, for a server that ends under the measurements.
    XVFB_LOG=$(mktemp "$WORK/xvfb.XXXXXX.log")
    Xvfb -displayfd 3 -screen 0 "${XVFB_SIZE:-1024x768}x24" -nolisten tcp -noreset 3>"$fdfile" \
        >"$XVFB_LOG" 2>&1 &
    XVFB_PID=$!
    HOSTILE_PIDS+=("$XVFB_PID")
    for _ in $(seq 200); do [ -s "$fdfile" ] && break; sleep 0.05; done
    [ -s "$fdfile" ] || hostile_die "Xvfb did not start"
    DISPLAY=":$(head -n1 "$fdfile")"
    export DISPLAY
    WM_PID=
    if [ "${1:-}" = openbox ]; then
        openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
        WM_PID=$!
        HOSTILE_PIDS+=("$WM_PID")
        sleep 0.7
    fi
}

xvfb_stop() {
    [ -n "${WM_PID:-}" ] && { kill -9 "$WM_PID" 2>/dev/null; wait "$WM_PID" 2>/dev/null; }
    kill -9 "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    WM_PID=
    true
}

standin_text() { # NAME SPEAKS
    printf '#!/bin/sh\n# A stand-in for %s: it records its command line and does nothing else.\n' "$1"
    printf '{ printf %%s %s; for a in "$@"; do printf " %%s" "$a"; done; printf "\\n"; } >>"${HOSTILE_LOG:?}"\n' "'$1'"
    if [ "$2" = 1 ]; then
        printf '[ -z "${HOSTILE_SHUTDOWN_DELAY:-}" ] || sleep "$HOSTILE_SHUTDOWN_DELAY"\n'
        # A refusing system, in the words of a file.
        printf 'if [ -n "${HOSTILE_SHUTDOWN_FAILURE:-}" ]; then cat "$HOSTILE_SHUTDOWN_FAILURE" >&2; exit 1; fi\n'
    fi
    printf 'exit 0\n'
}

# sandbox_new: a new sandbox's folder on standard output.
sandbox_new() {
    local sb name
    sb=$(mktemp -d "$WORK/sandbox.XXXXXX")
    mkdir -p "$sb/bin" "$sb/config" "$sb/cache" "$sb/home"
    mkdir -m 0700 "$sb/runtime"
    : >"$sb/commands.log"
    for name in LockWorkstation apmctl screen_blanker; do
        standin_text "$name" 0 >"$sb/bin/$name"
        chmod 0755 "$sb/bin/$name"
    done
    standin_text /boot/beos/bin/shutdown 1 >"$sb/shutdown-stand-in"
    chmod 0755 "$sb/shutdown-stand-in"
    echo "$sb"
}

sandbox_settings() { # SB [CONTENT]: writes the last-choice file, or removes it without CONTENT
    if [ $# -ge 2 ]; then printf '%s' "$2" >"$1/config/Calventide.BeOS_settings"
    else rm -f "$1/config/Calventide.BeOS_settings"; fi
}

# program_start SB PROGRAM: starts the program in its sandbox, in the background; sets
# PID (the program keeps the pid of the launch: unshare, sh and env each exec the next).
# Conditions, from variables set for the call:
#   H_TAG       names the stdout/stderr files (SB/stdout.TAG), "" by default
#   H_DISPLAY   the DISPLAY given (default: $DISPLAY; "-" for unset)
#   H_CONFIG    XDG_CONFIG_HOME (default SB/config)
#   H_RUNTIME   XDG_RUNTIME_DIR (default SB/runtime; "-" for unset)
#   H_CLOSE     descriptors closed at start, e.g. "1" or "0 1 2"
#   H_ULIMIT    arguments to ulimit, e.g. "-v 200000" or "-S -s 64"
#   H_GATE      a FIFO to read a line from before starting (for simultaneous starts)
#   H_NOFONTS   1: an empty fontconfig and a tmpfs over /usr/share/fonts
#   H_ENV       more NAME=value entries
program_start() {
    local sb=$1 program=$2 tag=${H_TAG:-}
    gone "$XVFB_PID" && hostile_die "the X server has ended"
    local display=${H_DISPLAY:-$DISPLAY} config=${H_CONFIG:-$sb/config}
    local runtime=${H_RUNTIME:-$sb/runtime}
    local -a environment=(PATH="$sb/bin:/usr/sbin:/usr/bin:/sbin:/bin" HOME="$sb/home"
        XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$sb/cache" HOSTILE_LOG="$sb/commands.log"
        LANG=C.UTF-8)
    [ "$display" = - ] || environment+=(DISPLAY="$display")
    [ "$runtime" = - ] || environment+=(XDG_RUNTIME_DIR="$runtime")
    local -a launch=(unshare -m --propagation private /bin/sh "$HOSTILE_WRAPPER"
        "$sb/shutdown-stand-in" "$program")
    if [ "${H_NOFONTS:-}" = 1 ]; then
        printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$sb/empty-fonts.conf"
        environment+=(FONTCONFIG_FILE="$sb/empty-fonts.conf")
        launch=(unshare -m --propagation private /bin/sh -c
            'mount -t tmpfs -o size=64k hostile-fonts /usr/share/fonts && exec /bin/sh "$@"'
            sh "$HOSTILE_WRAPPER" "$sb/shutdown-stand-in" "$program")
    fi
    # shellcheck disable=SC2206
    environment+=(${H_ENV:-})
    "$HOSTILE_ROOT/bench/hostile/launch" "${H_GATE:-}" "${H_ULIMIT:-}" "${H_CLOSE:-}" \
        ${#environment[@]} "${environment[@]}" "${launch[@]}" \
        </dev/null >"$sb/stdout$tag" 2>"$sb/stderr$tag" &
    PID=$!
    unset "REAPED[$PID]"
    HOSTILE_PIDS+=("$PID")
}

# gone PID: whether the process has ended (a zombie counts as ended).
gone() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

# reap PID: waits for an ended process; sets STATUS (128 + signal for a signal).
reap() {
    { wait "$1"; } 2>/dev/null
    # shellcheck disable=SC2034  # read by the measurements
    STATUS=$?
    REAPED[$1]=1
}

# wait_exit PID SECONDS: 0 and STATUS once it has ended, 1 if it still runs.
wait_exit() {
    local pid=$1 end=$(( $(date +%s%N) + ${2%.*} * 1000000000 ))
    while [ "$(date +%s%N)" -lt $end ]; do
        if gone "$pid"; then reap "$pid"; return 0; fi
        sleep 0.02
    done
    gone "$pid" && { reap "$pid"; return 0; }
    return 1
}

end_program() { # PID (never one already reaped: its number may belong to another now)
    [ -z "${REAPED[$1]:-}" ] || return 0
    kill -9 "$1" 2>/dev/null
    { wait "$1"; } 2>/dev/null
    true
}

# verify_sandbox SB PID PROGRAM: once the process is the program, checks through /proc
# that its /boot is the private tmpfs with the shutdown stand-in, that it has a mount
# namespace of its own and that PATH starts with the stand-ins. 0 when all holds; 1 when
# the process ended first (it never got input, so it ran nothing); otherwise the process
# is killed and the whole measurement stops.
verify_sandbox() {
    local sb=$1 pid=$2 program exe
    program=$(readlink -f "$3")
    for _ in $(seq 1500); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || true
        [ "$exe" = "$program" ] && break
        gone "$pid" && return 1
        sleep 0.01
    done
    [ "$exe" = "$program" ] || { end_program "$pid"; hostile_die "$pid never became $program"; }
    [ "$(readlink "/proc/$pid/ns/mnt")" != "$(readlink /proc/self/ns/mnt)" ] \
        || { end_program "$pid"; hostile_die "the program shares our mount namespace"; }
    cmp -s "/proc/$pid/root/boot/beos/bin/shutdown" "$sb/shutdown-stand-in" \
        || { gone "$pid" && return 1; end_program "$pid"; hostile_die "the program's /boot/beos/bin/shutdown is not the stand-in"; }
    awk '/ \/boot / { last = $0 } END { exit !(last ~ / - tmpfs calventide-e2e-boot /) }' \
        "/proc/$pid/mountinfo" 2>/dev/null \
        || { gone "$pid" && return 1; end_program "$pid"; hostile_die "the program's /boot is not the private tmpfs"; }
    local path
    for _ in $(seq 200); do
        path=$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | sed -n 's/^PATH=//p')
        [ -n "$path" ] && break
        gone "$pid" && return 1
        sleep 0.01
    done
    [ "${path%%:*}" = "$sb/bin" ] \
        || { gone "$pid" && return 1; end_program "$pid"; hostile_die "the program's PATH starts with ${path%%:*}"; }
    return 0
}

# The program's windows: "ID VIEWABLE OVERRIDE X Y WIDTH HEIGHT" lines.
windows() { "$XPOKE" windows "$1" 2>/dev/null; }
# The dialog: not override-redirect, narrower than the screen, holding the frame
# (350, 200)-(759, 440).
dialog_of() {
    windows "$1" | awk '$3 == 0 && $6 < 1000 && $4 <= 350 && $5 <= 200 && $4 + $6 > 759 \
        && $5 + $7 > 440 { print; exit }'
}
backdrop_of() { windows "$1" | awk '$6 >= 1601 && $7 >= 1201 { print; exit }'; }
dialog_viewable() { [ "$(dialog_of "$1" | awk '{ print $2 }')" = 1 ]; }
backdrop_viewable() { [ "$(backdrop_of "$1" | awk '{ print $2 }')" = 1 ]; }
# Drawn: both windows viewable and the dialog's panel (370, 390) in its grey.
shown() {
    dialog_viewable "$1" && backdrop_viewable "$1" \
        && [ "$("$XPOKE" pixel 370 390)" = "216 216 216" ]
}
has_focus() {
    local dialog
    dialog=$(dialog_of "$1" | awk '{ print $1 }')
    [ -n "$dialog" ] && [ "$("$XPOKE" focus)" = "$dialog" ]
}

# wait_shown PID SECONDS: 0 once shown and focused, 1 when the program ended first
# (STATUS set), 2 when neither came in time.
wait_shown() {
    local pid=$1 end=$(( $(date +%s%N) + $2 * 1000000000 ))
    while [ "$(date +%s%N)" -lt $end ]; do
        if gone "$pid"; then reap "$pid"; return 1; fi
        shown "$pid" && has_focus "$pid" && return 0
        sleep 0.02
    done
    return 2
}

# start_and_show SB PROGRAM: program_start, verify_sandbox and wait_shown; 0 when the
# dialog is up and may be given input.
start_and_show() {
    program_start "$1" "$2"
    verify_sandbox "$1" "$PID" "$2" || { reap "$PID"; return 1; }
    wait_shown "$PID" 10
}

count_lines() { # FILE PATTERN
    grep -c -- "$2" "$1" 2>/dev/null || true
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# result FAULT CASE BUILD VALUE: one line of the results file, and on the terminal.
result() {
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$RESULTS"
    printf '  %-3s %-58s %-7s %s\n' "$1" "$2" "$3" "$4"
}
