#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up and peak memory on Wayland: the program beside its least-work floor
# (bench/wayland_floor.cpp: one screen copy, dimmed, on an overlay layer surface, and a
# dialog-sized surface) and wlogout (a full-screen layer-shell menu), under a headless sway
# of 1600x1200 and again of 3840x2160, taking turns, run as an unprivileged user (sway
# refuses root). A start counts from the exec until the last change of the screen that
# is followed by 300 ms of stillness, as wayland_watch (bench/wayland_watch.cpp) sees it
# through screen copy with damage: the compositor answers only when the screen has
# changed, as X DAMAGE does on X11, and the clock ends the same way for every program.
# The peak resident memory is read from /proc once the screen is still.
#   bench/wayland.sh BUILD_DIR [ROUNDS [LABEL=PROGRAM]...]
#       (a build with -DCALVENTIDE_BENCH=ON; bench/run sources this file and calls
#       wayland_bench; LABEL=PROGRAM runs another build of the program in the same rounds)
set -euo pipefail

wayland_bench() { # BUILD_DIR ROUNDS [LABEL=PROGRAM]...
    local build=$1 rounds=${2:-9} user=calventide-wayland
    shift 2 || shift $#
    local extras=("$@")
    local tool
    for tool in sway wlogout setpriv; do
        command -v "$tool" >/dev/null || { echo "wayland: $tool is not installed; skipped"; return 0; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "wayland: needs root to run sway as $user; skipped"; return 0; }
    id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    local run
    run=$(mktemp -d /tmp/calventide-bench-sway.XXXXXX)
    # What the user runs, where the user can reach it: the program with its modules at the
    # same path from its folder as in the build tree; stand-ins for every command the
    # program can start (OK is never pressed).
    mkdir -p "$run/app/src"
    cp "$build/src/Calventide.BeOS" "$run/app/src/Calventide.BeOS"
    cp -r "$build/lib" "$run/app/lib"
    cp "$build/bench/wayland_watch" "$build/bench/wayland_floor" "$run/"
    # Each build of the program has a font cache of its own (see bench/run).
    local labels=(ours floor wlogout)
    local commands=("XDG_CACHE_HOME=$run/cache-ours $run/app/src/Calventide.BeOS" "$run/wayland_floor" wlogout)
    local extra n=0
    for extra in "${extras[@]}"; do
        n=$((n + 1))
        cp "${extra#*=}" "$run/also-$n"
        labels+=("${extra%%=*}")
        commands+=("XDG_CACHE_HOME=$run/cache-$n $run/also-$n")
    done
    mkdir -p "$run/bin" "$run/config" "$run/cache-ours"
    for n in $(seq ${#extras[@]}); do mkdir -p "$run/cache-$n"; done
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

    # One start of $1 until the screen is still: prints "MICROSECONDS PEAK_KIB OBJECTS"
    # (the shared objects it has loaded then), or "- - -" when the screen never came to rest.
    one_start() { # COMMAND
        local ready="$run/watch.out" start end pid peak objects i
        rm -f "$ready"
        exec_user "$run/wayland_watch" still 300 10000 >"$ready" &
        local watch=$!
        for i in $(seq 1000); do
            grep -q ready "$ready" 2>/dev/null && break
            sleep 0.005
        done
        start=$(date +%s%N)
        exec_user $1 >/dev/null 2>&1 &
        pid=$!
        if wait "$watch"; then
            end=$(tail -1 "$ready")
            peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            objects=$(grep -o '/[^ ]*\.so[^ ]*$' "/proc/$pid/maps" 2>/dev/null | sort -u | wc -l)
        else
            end=
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        # The screen back to the bare desktop before the next start.
        (exec_user "$run/wayland_watch" 800 600 808080 is 5000) >/dev/null || true
        if [ -n "$end" ]; then
            echo "$(( (end - start) / 1000 )) ${peak:-0} ${objects:-0}"
        else
            echo "- - -"
        fi
    }
    median() { printf '%s\n' "$@" | grep -v '^-$' | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    least() { printf '%s\n' "$@" | grep -v '^-$' | sort -n | head -1; }
    # Rounds on one sway: TIMES_label and PEAKS_label, one word a round.
    local -A times peaks objects
    bench_size() { # MODE
        local round p line label rest
        for label in "${labels[@]}"; do times[$label]=""; peaks[$label]=""; done
        start_sway "$1" || return 1
        # One round that does not count.
        for p in "${!labels[@]}"; do one_start "${commands[$p]}" >/dev/null; done
        for round in $(seq "$rounds"); do
            for p in "${!labels[@]}"; do
                line=$(one_start "${commands[$p]}")
                times[${labels[$p]}]+="${line%% *} "
                rest=${line#* }
                peaks[${labels[$p]}]+="${rest% *} "
                [ "${rest#* }" = "-" ] || objects[${labels[$p]}]=${rest#* }
            done
        done
        stop_sway
    }
    # The median (or least) of A's rounds over B's, round by round.
    paired() { # A B [min]
        local -a a b r
        read -r -a a <<<"${times[$1]}"
        read -r -a b <<<"${times[$2]}"
        local i
        for i in "${!a[@]}"; do
            [ "${a[$i]}" != "-" ] && [ "${b[$i]:--}" != "-" ] && r+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.4f", x / y }')")
        done
        [ ${#r[@]} -gt 0 ] || { echo "-"; return; }
        if [ "${3:-}" = min ]; then least "${r[@]}"; else median "${r[@]}"; fi
    }
    # The value is judged as it is printed; a figure that could not be measured is not met.
    verdict() { awk -v v="$1" -v t="$2" 'BEGIN { if (v == "-" || v == "") print "NOT MET (not measured)"; else print (v + 0 <= t + 0) ? "met" : "NOT MET" }'; }
    msf() { awk -v v="$1" 'BEGIN { if (v == "-" || v == "") print "-"; else printf "%.1f", v / 1000 }'; }
    report() { # NAME
        local o f w label
        # shellcheck disable=SC2086
        o=$(median ${times[ours]}); f=$(median ${times[floor]}); w=$(median ${times[wlogout]})
        local pair peak
        pair=$(paired ours floor)
        [ "$pair" = "-" ] || pair=$(printf '%.3f' "$pair")
        # shellcheck disable=SC2086
        peak=$(printf '%s\n' ${peaks[ours]} | grep -v '^-$' | sort -n | tail -1)
        printf '  start-up, %s: ours %s / %s ms (min / median), floor %s / %s ms\n' "$1" \
            "$(msf "$(least ${times[ours]})")" "$(msf "$o")" "$(msf "$(least ${times[floor]})")" "$(msf "$f")"
        printf '      beside the floor: %s (paired rounds; medians %.2f, least %.2f)   target <= 1.1: %s\n' \
            "$pair" "$(awk -v a="$o" -v b="$f" 'BEGIN { print a / b }')" "$(paired ours floor min)" \
            "$(verdict "$pair" 1.1)"
        printf '      wlogout %s / %s ms: ours beside it %.2f\n' "$(msf "$(least ${times[wlogout]})")" \
            "$(msf "$w")" "$(paired ours wlogout)"
        for label in "${labels[@]:3}"; do
            printf '      %s %s / %s ms: beside the floor %.2f, ours beside it %.2f\n' "$label" \
                "$(msf "$(least ${times[$label]})")" "$(msf "$(median ${times[$label]})")" \
                "$(paired "$label" floor)" "$(paired ours "$label")"
        done
        local mine
        mine=$(awk -v k="${peak:-0}" 'BEGIN { printf "%.1f", k / 1024 }')
        # shellcheck disable=SC2086
        printf '  peak resident memory, %s: ours %s MiB (largest of the rounds), floor %.1f, wlogout %.1f   target <= 7 MiB: %s\n' \
            "$1" "$mine" \
            "$(awk -v k="$(median ${peaks[floor]})" 'BEGIN { print k / 1024 }')" \
            "$(awk -v k="$(median ${peaks[wlogout]})" 'BEGIN { print k / 1024 }')" \
            "$(verdict "$mine" 7)"
        printf '  shared objects loaded with the dialog open: ours %s' "${objects[ours]:--}"
        for label in "${labels[@]:3}"; do printf ', %s %s' "$label" "${objects[$label]:--}"; done
        echo
    }
    echo "Wayland (headless sway, pixman renderer; $rounds interleaved rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)):"
    if bench_size 1600x1200; then report 1600x1200; fi
    if bench_size 3840x2160; then report 3840x2160; fi
    rm -rf "$run"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    wayland_bench "$@"
fi
