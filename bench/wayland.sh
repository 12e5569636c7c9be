#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up and peak memory on Wayland: the program beside wlogout (a full-screen
# layer-shell menu) under a headless sway of 1600x1200, and again of 3840x2160 for the
# growth of the memory with the screen, taking turns, run as an unprivileged user (sway
# refuses root). A start counts from the exec until a pixel of the
# program's window is on the screen, as wayland_watch (bench/wayland_watch.cpp) sees it
# through screen copy, polling as fast as the compositor answers: the dialog's panel for
# the program, the first change of the grey desktop for wlogout (its dimmed backdrop). The
# peak resident memory is read from /proc once the window is up.
#   bench/wayland.sh BUILD_DIR [ROUNDS]   (a build with -DCALVENTIDE_BENCH=ON; bench/run
#                                          sources this file and calls wayland_bench)
set -euo pipefail

wayland_bench() { # BUILD_DIR ROUNDS
    local build=$1 rounds=${2:-9} user=calventide-wayland
    local tool
    for tool in sway grim wlogout setpriv; do
        command -v "$tool" >/dev/null || { echo "wayland: $tool is not installed; skipped"; return 0; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "wayland: needs root to run sway as $user; skipped"; return 0; }
    id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    local run
    run=$(mktemp -d /tmp/calventide-bench-sway.XXXXXX)
    # What the user runs, where the user can reach it; stand-ins for every command the
    # program can start (OK is never pressed).
    cp "$build/src/Calventide.BeOS" "$run/Calventide.BeOS"
    cp "$build/bench/wayland_watch" "$run/wayland_watch"
    mkdir -p "$run/bin" "$run/config"
    for tool in shutdown LockWorkstation apmctl screen_blanker; do
        printf '#!/bin/sh\nexit 0\n' >"$run/bin/$tool"
        chmod +x "$run/bin/$tool"
    done
    chown -R "$user" "$run"
    chmod 700 "$run"
    local socket="" ipc="" sway=""
    # Runs a command as the user, as a client of the sway; `exec` keeps the subshell's pid
    # for the command when it runs in the background.
    exec_user() {
        exec setpriv --reuid="$user" --regid="$user" --clear-groups env -i \
            PATH="$run/bin:/usr/bin:/bin" HOME="$run" XDG_RUNTIME_DIR="$run" \
            XDG_CONFIG_HOME="$run/config" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
            WLR_RENDERER=pixman ${socket:+WAYLAND_DISPLAY=$socket} ${ipc:+SWAYSOCK=$ipc} "$@"
    }
    # A sway with one output of WIDTHxHEIGHT, until the grey desktop is on the screen.
    start_sway() { # MODE
        printf 'output HEADLESS-1 mode %s position 0 0 bg #808080 solid_color\nxwayland disable\n' \
            "$1" >"$run/sway.conf"
        chown "$user" "$run/sway.conf"
        socket="" ipc=""
        exec_user sway -c "$run/sway.conf" >"$run/sway.log" 2>&1 &
        sway=$!
        local i
        for i in $(seq 400); do
            socket=$(cd "$run" && find . -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -1)
            ipc=$(find "$run" -maxdepth 1 -type s -name 'sway-ipc.*' | head -1)
            [ -n "$socket" ] && [ -n "$ipc" ] && break
            sleep 0.05
        done
        [ -n "$socket" ] || { echo "wayland: sway did not start"; return 1; }
        (exec_user "$run/wayland_watch" 800 600 808080 is 10000) >/dev/null || true
    }
    stop_sway() {
        kill "$sway" 2>/dev/null || true
        wait "$sway" 2>/dev/null || true
        rm -f "$run"/wayland-* "$run"/sway-ipc.*
    }

    # One start of $1, watched at ($2, $3) until it is (or is no longer, $5) colour $4:
    # prints "MICROSECONDS PEAK_KIB".
    one_start() { # COMMAND X Y RRGGBB is|not
        local ready="$run/watch.out" start end pid peak i
        rm -f "$ready"
        exec_user "$run/wayland_watch" "$2" "$3" "$4" "$5" 10000 >"$ready" &
        local watch=$!
        for i in $(seq 1000); do
            grep -q ready "$ready" 2>/dev/null && break
            sleep 0.005
        done
        start=$(date +%s%N)
        exec_user $1 >/dev/null 2>&1 &
        pid=$!
        wait "$watch" || true
        end=$(tail -1 "$ready")
        sleep 0.3
        peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        sleep 0.3
        echo "$(( (end - start) / 1000 )) ${peak:-0}"
    }
    local ours=() theirs=() ourPeak=() theirPeak=() ourLarge=() theirLarge=() round line
    start_sway 1600x1200 || { rm -rf "$run"; return 0; }
    for round in $(seq "$rounds"); do
        line=$(one_start "$run/Calventide.BeOS" 370 390 d8d8d8 is)
        ours+=("${line% *}")
        ourPeak+=("${line#* }")
        line=$(one_start wlogout 800 600 808080 not)
        theirs+=("${line% *}")
        theirPeak+=("${line#* }")
    done
    stop_sway
    # The memory again on a screen of 3840x2160, a few rounds.
    start_sway 3840x2160 || { rm -rf "$run"; return 0; }
    for round in $(seq $(( rounds < 5 ? rounds : 5 ))); do
        line=$(one_start "$run/Calventide.BeOS" 370 390 d8d8d8 is)
        ourLarge+=("${line#* }")
        line=$(one_start wlogout 800 600 808080 not)
        theirLarge+=("${line#* }")
    done
    stop_sway
    rm -rf "$run"
    median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    local a b pa pb la lb
    a=$(median "${ours[@]}")
    b=$(median "${theirs[@]}")
    pa=$(median "${ourPeak[@]}")
    pb=$(median "${theirPeak[@]}")
    la=$(median "${ourLarge[@]}")
    lb=$(median "${theirLarge[@]}")
    echo "Wayland (headless sway 1600x1200, medians of $rounds interleaved rounds):"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "  start-up, exec until the window shows: ours %.1f ms, wlogout %.1f ms, ratio %.2f\n", a / 1000, b / 1000, a / b }'
    awk -v a="$pa" -v b="$pb" 'BEGIN { printf "  peak resident memory: ours %.1f MiB, wlogout %.1f MiB, ratio %.2f (target: ours <= 10 MiB: %s)\n", a / 1024, b / 1024, a / b, a <= 10240 ? "met" : "NOT MET" }'
    awk -v a="$pa" -v b="$la" -v c="$pb" -v d="$lb" 'BEGIN { pixels = 3840 * 2160 - 1600 * 1200; g = (b - a) * 1024 / pixels; printf "  at 3840x2160: ours %.1f MiB, wlogout %.1f MiB; growth per screen pixel: ours %.2f bytes, wlogout %.2f (target: ours <= 4: %s)\n", b / 1024, d / 1024, g, (d - c) * 1024 / pixels, g <= 4 ? "met" : "NOT MET" }'
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    wayland_bench "$@"
fi
