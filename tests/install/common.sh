# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The pieces that the install test and the package test share, sourced by both: the private
# mount namespace of the package test with a read-only, noexec /boot, the verdict counters,
# the recording fakes for the system commands, and the runs of the installed program.

skip() {
    echo "SKIP: $*"
    exit 77
}

# enter_private_namespace ARGS...: run from the top of a test script, outside the namespace;
# runs the script again inside a private mount namespace, with CALVENTIDE_INSTALL_TEST_INSIDE
# set, and exits with its status. Inside, it returns at once.
enter_private_namespace() {
    [ -z "${CALVENTIDE_INSTALL_TEST_INSIDE:-}" ] || return 0
    [ "$(id -u)" -eq 0 ] || skip "needs root for a private mount namespace with its own /boot"
    unshare -m --propagation private true 2>/dev/null || skip "unshare -m does not work here"
    local made_boot='' status
    if [ ! -e /boot ]; then
        # The tmpfs needs a folder to sit on; the folder itself stays empty and goes again.
        mkdir /boot || skip "cannot make the /boot mount point"
        made_boot=1
    fi
    CALVENTIDE_INSTALL_TEST_INSIDE=1 unshare -m --propagation private bash "$0" "$@"
    status=$?
    [ -z "$made_boot" ] || rmdir /boot
    exit "$status"
}

# mount_test_boot: inside the namespace, an empty tmpfs on /boot, read-only and noexec as a
# boot loader's /boot often is; nothing goes on unless /boot is that tmpfs.
mount_test_boot() {
    mount -t tmpfs -o mode=755,size=1m,ro,noexec,nosuid,nodev calventide-test-boot /boot ||
        skip "cannot mount a tmpfs on /boot"
    if [ "$(findmnt -n -o SOURCE,FSTYPE --mountpoint /boot)" != "calventide-test-boot tmpfs" ]; then
        echo "REFUSED: /boot is not the test's tmpfs; nothing was installed" >&2
        exit 1
    fi
}

passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "PASS: $1"
}
fail() {
    failed=$((failed + 1))
    echo "FAIL: $1"
    shift
    local line
    for line in "$@"; do
        echo "    $line"
    done
}
# check TITLE COMMAND...: passes when the command succeeds.
check() {
    local title=$1
    shift
    if "$@"; then pass "$title"; else fail "$title"; fi
}
# verdict: the last line of a test, and its status.
verdict() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# make_fakes DIR BIN_DIR: recording fakes in DIR for the system commands that the stand-ins
# call; each appends its command line to $FAKE_LOG. Sets run_path to the fakes, then BIN_DIR
# (where the installed stand-ins are), then PATH, and makes sure every fake wins on it.
make_fakes() {
    local fakes=$1 tool
    mkdir -p "$fakes"
    for tool in systemctl loginctl xdg-screensaver xset; do
        cat >"$fakes/$tool" <<EOF
#!/bin/sh
{ printf '%s' '$tool'; for a in "\$@"; do printf ' %s' "\$a"; done; printf '\n'; } >>"\${FAKE_LOG:?}"
EOF
        chmod +x "$fakes/$tool"
    done
    run_path=$fakes:$2:$PATH
    for tool in systemctl loginctl xdg-screensaver xset; do
        if [ "$(PATH=$run_path command -v "$tool")" != "$fakes/$tool" ]; then
            echo "REFUSED: $tool does not resolve to the fake; no installed command was run" >&2
            exit 1
        fi
    done
}

# The five choices: the stored number, what the program prints, and the call of a system
# command that its command line makes through the installed commands of the boot volume.
choice_lines=(
    "1|Shut down selected|systemctl poweroff"
    "2|Restart selected|systemctl reboot"
    "3|Lock selected|loginctl lock-session"
    "4|Standby selected|systemctl suspend"
    "5|ScreenSaver selected|xset s activate"
)

# start_xvfb WORK: starts Xvfb on a display number it picks itself, and sets xvfb (its process
# id) and display (":N"). The number comes through a named pipe: reading it waits for the
# server to write it once it accepts connections, and ends early if the server dies first.
start_xvfb() {
    local work=$1 number=
    rm -f "$work/display"
    mkfifo "$work/display"
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 9>"$work/display" &
    xvfb=$!
    read -r -t 15 number <"$work/display" || true
    display=":$number"
}

# check_installed_program WORK BUILD PROGRAM [BOOT]: starts the installed PROGRAM on a private
# Xvfb with run_path, from outside the build tree, once for each of the five choices stored
# as the last one; checks that it shows its dialog with its icon and that OK runs the
# choice's command line, which reaches the system command's fake through the installed
# commands. BOOT, when given, is put in CALVENTIDE_BOOT; else the program finds its boot
# volume in its installation.
check_installed_program() {
    local work=$1 build=$2 program=$3 boot=${4:-}
    local xshot=$build/tools/xshot/xshot
    if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || [ ! -x "$xshot" ]; then
        fail "the installed program runs" "Xvfb, xdotool or $xshot is missing"
        return
    fi
    local xvfb display
    start_xvfb "$work"
    local config=$work/config entry number said want log status icon
    local boot_env=()
    [ -z "$boot" ] || boot_env=(CALVENTIDE_BOOT="$boot")
    mkdir -p "$config"
    for entry in "${choice_lines[@]}"; do
        IFS='|' read -r number said want <<<"$entry"
        printf '%s' "$number" >"$config/Calventide.BeOS_settings"
        log=$work/calls
        : >"$log"
        # A sanitizer build of the program keeps, by design, what it never frees: no leak report.
        # Under timeout, so that waiting for its end below cannot hang: 124 if it outlives it.
        (cd / && exec timeout -k 2 30 env -i HOME="$work" PATH="$run_path" DISPLAY="$display" \
            FAKE_LOG="$log" ASAN_OPTIONS=detect_leaks=0 "${boot_env[@]}" \
            XDG_CONFIG_HOME="$config" "$program" >"$work/program.out" 2>"$work/program.err") &
        local program_pid=$!
        DISPLAY=$display "$xshot" wait-still 300 10000 >/dev/null 2>&1
        # The icon view at (20, 125) of the dialog (350, 200) shows the icon that the
        # program's resources carry, not the black square it shows without one (nor the
        # panel's grey); its centre is the icon's blue face. Checked on the first run.
        if [ "$number" = 1 ]; then
            icon=$(DISPLAY=$display "$xshot" pixel 386 341)
            if [ -n "$icon" ] && [ "$icon" != "216 216 216" ] && [ "$icon" != "0 0 0" ]; then
                pass "the installed program shows its dialog with its icon"
            else
                fail "the installed program shows its dialog with its icon" "pixel [$icon]"
                DISPLAY=$display "$xshot" save "$work/../install-test-failure.png" 2>/dev/null
            fi
        fi
        # Enter is OK: the stored choice runs.
        DISPLAY=$display xdotool key Return
        status=0
        wait "$program_pid" || status=$?
        # The background commands call their fake a little later.
        for _ in $(seq 100); do
            [ -s "$log" ] && break
            sleep 0.05
        done
        if [ "$status" -eq 0 ] &&
            [ "$(cat "$work/program.out")" = "$(printf 'iSelection is: %s\n%s' "$number" "$said")" ] &&
            [ "$(cat "$log")" = "$want" ]; then
            pass "choice $number in the installed program ends in \"$want\""
        else
            fail "choice $number in the installed program ends in \"$want\"" \
                "status $status, output [$(cat "$work/program.out")], errors [$(cat "$work/program.err")]" \
                "calls [$(cat "$log")]"
        fi
    done
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
}
