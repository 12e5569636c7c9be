#!/usr/bin/env bash
# Start-up and peak memory on Wayland: the program beside wlogout (a full-screen
# layer-shell menu) under a headless sway of 1600x1200, taking turns, run as an
# unprivileged user (sway refuses root). A start counts from the exec until a pixel of
# the program's window shows on the screen, as grim reads one pixel of it: the dialog's
# panel for the program, the first change of the desktop for wlogout; both are timed the
# same way, so the ratio is fair even though grim's own cost is in both.
#   bench/wayland.sh PROGRAM [ROUNDS]      (bench/run sources it and calls wayland_bench)
set -euo pipefail

wayland_bench() { # PROGRAM ROUNDS
    local program=$1 rounds=${2:-9} user=calventide-wayland
    for tool in sway swaymsg grim wlogout setpriv; do
        command -v "$tool" >/dev/null || { echo "wayland: $tool is not installed; skipped"; return 0; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "wayland: needs root to run sway as $user; skipped"; return 0; }
    id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    local run
    run=$(mktemp -d /tmp/calventide-bench-sway.XXXXXX)
    chown "$user" "$run"
    chmod 700 "$run"
    cp "$program" "$run/Calventide.BeOS"
    mkdir -p "$run/bin" "$run/config"
    for name in shutdown LockWorkstation apmctl screen_blanker; do
        printf '#!/bin/sh\nexit 0\n' >"$run/bin/$name"
        chmod +x "$run/bin/$name"
    done
    printf 'output HEADLESS-1 mode 1600x1200 position 0 0 bg #808080 solid_color\nxwayland disable\n' >"$run/sway.conf"
    chown -R "$user" "$run"
    # (Run in the background, `exec` makes the command keep the subshell's pid.)
    as_user() {
        exec_user "$@" &
        wait $!
    }
    exec_user() {
        exec setpriv --reuid="$user" --regid="$user" --clear-groups env -i PATH="$run/bin:/usr/bin:/bin" \
            HOME="$run" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$run/config" \
            WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
            ${WAYLAND_DISPLAY_NAME:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY_NAME} \
            ${SWAYSOCK_PATH:+SWAYSOCK=$SWAYSOCK_PATH} "$@"
    }
    exec_user sway -c "$run/sway.conf" >"$run/sway.log" 2>&1 &
    local sway=$!
    local socket="" i
    for i in $(seq 200); do
        socket=$(cd "$run" && ls wayland-? 2>/dev/null | head -1) || true
        [ -n "$socket" ] && ls "$run"/sway-ipc.*.sock >/dev/null 2>&1 && break
        sleep 0.05
    done
    WAYLAND_DISPLAY_NAME=$socket
    SWAYSOCK_PATH=$(ls "$run"/sway-ipc.*.sock | head -1)
    sleep 0.5
    # One pixel of the screen as "r g b".
    pixel() { as_user grim -g "$1,$2 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tu1 | xargs; }
    local background
    background=$(pixel 800 600)

    # Starts $1 (a command line), waits until pixel ($2, $3) is no longer $4 (or is $4
    # when $5 is "is"), prints the time in ms and the peak resident memory in KiB.
    one_start() { # COMMAND X Y COLOUR MODE
        local start end pid peak
        start=$(date +%s%N)
        exec_user sh -c "exec $1" >/dev/null 2>&1 &
        pid=$!
        for i in $(seq 2000); do
            local now
            now=$(pixel "$2" "$3")
            if { [ "$5" = is ] && [ "$now" = "$4" ]; } || { [ "$5" = not ] && [ "$now" != "$4" ]; }; then
                break
            fi
        done
        end=$(date +%s%N)
        sleep 0.3
        peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo "")
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        sleep 0.2
        echo "$(( (end - start) / 1000 )) $peak"
    }
    local ours=() theirs=() ourPeak=() theirPeak=() r line
    for r in $(seq "$rounds"); do
        line=$(one_start "$run/Calventide.BeOS" 370 390 "216 216 216" is)
        ours+=("${line% *}")
        ourPeak+=("${line#* }")
        line=$(one_start wlogout 800 600 "$background" not)
        theirs+=("${line% *}")
        theirPeak+=("${line#* }")
    done
    kill "$sway" 2>/dev/null || true
    wait "$sway" 2>/dev/null || true
    rm -rf "$run"
    median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    local a b pa pb
    a=$(median "${ours[@]}")
    b=$(median "${theirs[@]}")
    pa=$(median "${ourPeak[@]}")
    pb=$(median "${theirPeak[@]}")
    echo "Wayland (headless sway 1600x1200, medians of $rounds interleaved rounds):"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "  start-up until drawn: ours %.1f ms, wlogout %.1f ms, ratio %.2f\n", a / 1000, b / 1000, a / b }'
    awk -v a="$pa" -v b="$pb" 'BEGIN { printf "  peak resident memory: ours %.1f MiB, wlogout %.1f MiB, ratio %.2f\n", a / 1024, b / 1024, a / b }'
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    wayland_bench "$@"
fi
