#!/bin/bash
# Installs the build into a private mount namespace, with a fresh tmpfs on /boot and a
# temporary prefix, checks that every file lands where it belongs and works from there, then
# uninstalls and checks that exactly the installed files and the folders made for them are gone.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR PROGRAM icons|no-icons
#   PROGRAM  the built executable that the installed one must equal
#   icons    whether the build makes the desktop menu icons
#
# Exits 77 (skipped) when not root or when a private mount namespace cannot be had: the real
# /boot is never written to, and the fakes stand in for systemctl, loginctl, xdg-screensaver
# and xset whenever an installed command runs.

set -u

skip() {
    echo "SKIP: $*"
    exit 77
}

if [ $# -ne 4 ]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR PROGRAM icons|no-icons" >&2
    exit 2
fi

# ---- Outside: enter a private mount namespace --------------------------------------------

if [ -z "${CALVENTIDE_INSTALL_TEST_INSIDE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root for a private mount namespace with its own /boot"
    unshare -m --propagation private true 2>/dev/null || skip "unshare -m does not work here"
    made_boot=
    if [ ! -e /boot ]; then
        # The tmpfs needs a folder to sit on; the folder itself stays empty and goes again.
        mkdir /boot || skip "cannot make the /boot mount point"
        made_boot=1
    fi
    CALVENTIDE_INSTALL_TEST_INSIDE=1 unshare -m --propagation private bash "$0" "$@"
    status=$?
    [ -z "$made_boot" ] || rmdir /boot
    exit "$status"
fi

# ---- Inside the namespace ----------------------------------------------------------------

build=$(cd "$1" && pwd) || exit 1
source=$(cd "$2" && pwd) || exit 1
program=$3
want_icons=$4
unset DESTDIR

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
boot=$(cache_value CALVENTIDE_BOOT_ROOT)
bindir=$(cache_value CMAKE_INSTALL_BINDIR)
datadir=$(cache_value CMAKE_INSTALL_DATADIR)
# GNUInstallDirs leaves the data folder empty in the cache when it is the data root's.
[ -n "$datadir" ] || datadir=$(cache_value CMAKE_INSTALL_DATAROOTDIR)
[ "$boot" = /boot ] || skip "the build installs into $boot, and the program looks in /boot"
case $bindir$datadir in
/*) skip "the build's bin or data folder is absolute, outside the temporary prefix" ;;
esac

mount -t tmpfs -o mode=755,size=64m calventide-test-boot /boot || skip "cannot mount a tmpfs on /boot"
# Nothing is installed unless /boot is now the tmpfs mounted above.
if [ "$(findmnt -n -o SOURCE,FSTYPE --mountpoint /boot)" != "calventide-test-boot tmpfs" ]; then
    echo "REFUSED: /boot is not the test's tmpfs; nothing was installed" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX") || exit 1
prefix=$work/prefix
# The install and uninstall write their records into the build folder; the ones of a real
# install made from it are put back afterwards.
records=(install_manifest.txt install_record.txt)
mkdir "$work/saved"
for record in "${records[@]}"; do
    [ ! -e "$build/$record" ] || cp -p "$build/$record" "$work/saved/$record"
done
restore() {
    for record in "${records[@]}"; do
        rm -f "$build/$record"
        [ ! -e "$work/saved/$record" ] || cp -p "$work/saved/$record" "$build/$record"
    done
    rm -rf "$work"
}
trap restore EXIT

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

# A file of another program in a folder that the install shares; it must survive the
# uninstall, and so must its folder.
mkdir -p "$prefix/$datadir/applications"
echo "[Desktop Entry]" >"$prefix/$datadir/applications/other.desktop"

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install succeeds" "$(cat "$work/install.log")"
    echo "$passed passed, $failed failed"
    exit 1
fi
pass "cmake --install succeeds"

sizes=(16 32 48 64)
executables=(
    "/boot/apps/Calventide.BeOS=$program"
    "/boot/beos/bin/shutdown=$source/commands/shutdown"
    "$prefix/$bindir/LockWorkstation=$source/commands/LockWorkstation"
    "$prefix/$bindir/apmctl=$source/commands/apmctl"
    "$prefix/$bindir/screen_blanker=$source/commands/screen_blanker"
)
desktop_entry=$prefix/$datadir/applications/calventide-beos.desktop
icons=()
if [ "$want_icons" = icons ]; then
    for size in "${sizes[@]}"; do
        icons+=("$prefix/$datadir/icons/hicolor/${size}x$size/apps/calventide-beos.png")
    done
fi

expected=()
for pair in "${executables[@]}"; do
    expected+=("${pair%%=*}")
done
expected+=("$desktop_entry" "${icons[@]}")

# The manifest, and so the uninstall, covers exactly these files.
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(sort "$build/install_manifest.txt")
if [ "$want" = "$got" ]; then
    pass "the manifest lists exactly the expected files"
else
    fail "the manifest lists exactly the expected files" \
        "$(diff <(echo "$want") <(echo "$got") | grep '^[<>]')"
fi

for pair in "${executables[@]}"; do
    installed=${pair%%=*}
    original=${pair#*=}
    if [ -f "$installed" ] && [ -x "$installed" ] && cmp -s "$installed" "$original"; then
        pass "$installed is an executable copy of $original"
    else
        fail "$installed is an executable copy of $original" "$(ls -l "$installed" 2>&1)"
    fi
done

for file in "$desktop_entry" "${icons[@]}"; do
    if [ -f "$file" ] && [ ! -x "$file" ]; then
        pass "$file is a plain file"
    else
        fail "$file is a plain file" "$(ls -l "$file" 2>&1)"
    fi
done

# ---- The desktop entry -------------------------------------------------------------------

entry_value() {
    sed -n "s/^$1=//p" "$desktop_entry"
}
problems=()
if [ ! -f "$desktop_entry" ]; then
    problems+=("$desktop_entry is missing")
    desktop_entry=/dev/null
fi
[ "$(head -n 1 "$desktop_entry")" = "[Desktop Entry]" ] || problems+=("does not start with [Desktop Entry]")
for key in Type Name Exec Icon Categories; do
    count=$(grep -c "^$key=" "$desktop_entry")
    [ "$count" -eq 1 ] || problems+=("$key appears $count times")
done
[ "$(entry_value Type)" = Application ] || problems+=("Type is not Application")
[ "$(entry_value Name)" = "Shut Down BeOS" ] || problems+=("Name is [$(entry_value Name)]")
[ "$(entry_value Exec)" = /boot/apps/Calventide.BeOS ] || problems+=("Exec is [$(entry_value Exec)]")
[ "$(entry_value Icon)" = calventide-beos ] || problems+=("Icon is [$(entry_value Icon)]")
case ";$(entry_value Categories)" in
*";System;") ;;
*) problems+=("Categories [$(entry_value Categories)] lacks System; at its end") ;;
esac
if command -v desktop-file-validate >/dev/null 2>&1; then
    report=$(desktop-file-validate "$desktop_entry" 2>&1) || problems+=("desktop-file-validate: $report")
else
    echo "NOTE: desktop-file-validate is not installed; the entry was checked by this test only"
fi
if [ ${#problems[@]} -eq 0 ]; then
    pass "the desktop entry is valid and starts the installed program"
else
    fail "the desktop entry is valid and starts the installed program" "${problems[@]}"
fi

# ---- The menu icons ----------------------------------------------------------------------

# Prints "WIDTH HEIGHT BITDEPTH COLOURTYPE" from a PNG's header, or nothing if it is no PNG.
png_header() {
    local bytes
    bytes=$(od -An -tu1 -N26 -v "$1" | tr -s ' \n' ' ')
    # shellcheck disable=SC2086 # split the byte values into positional parameters
    set -- $bytes
    [ $# -eq 26 ] || return 1
    [ "$1 $2 $3 $4 $5 $6 $7 $8" = "137 80 78 71 13 10 26 10" ] || return 1
    [ "${13}${14}${15}${16}" = "73726882" ] || return 1 # "IHDR"
    echo "$(((${17} << 24) | (${18} << 16) | (${19} << 8) | ${20})) $(((${21} << 24) | (${22} << 16) | (${23} << 8) | ${24})) ${25} ${26}"
}
if [ "$want_icons" = icons ]; then
    for i in "${!sizes[@]}"; do
        size=${sizes[$i]}
        header=$(png_header "${icons[$i]}")
        # 8 bits a channel, colour type 6: red, green, blue and alpha.
        if [ "$header" = "$size $size 8 6" ]; then
            pass "the ${size}x$size icon is a $size x $size PNG with alpha"
        else
            fail "the ${size}x$size icon is a $size x $size PNG with alpha" "header: [$header]"
        fi
    done
else
    echo "NOTE: the build has no calventide_art target, so no menu icons were expected"
fi

# ---- The installed commands, run as the program runs them --------------------------------

fakes=$work/fakes
mkdir "$fakes"
for tool in systemctl loginctl xdg-screensaver xset; do
    cat >"$fakes/$tool" <<EOF
#!/bin/sh
{ printf '%s' '$tool'; for a in "\$@"; do printf ' %s' "\$a"; done; printf '\n'; } >>"\${FAKE_LOG:?}"
EOF
    chmod +x "$fakes/$tool"
done
run_path=$fakes:$prefix/$bindir:$PATH
for tool in systemctl loginctl xdg-screensaver xset; do
    if [ "$(PATH=$run_path command -v "$tool")" != "$fakes/$tool" ]; then
        echo "REFUSED: $tool does not resolve to the fake; no installed command was run" >&2
        exit 1
    fi
done

# The program's command lines, with the calls each must reach. Those that end in "&" are
# waited for here, so that their calls are logged before the log is read.
lines=(
    "/boot/beos/bin/shutdown=systemctl poweroff"
    "/boot/beos/bin/shutdown -r=systemctl reboot"
    "LockWorkstation &=loginctl lock-session"
    "apmctl standby &=systemctl suspend"
    "screen_blanker &=xset s activate"
)
for pair in "${lines[@]}"; do
    line=${pair%%=*}
    want=${pair#*=}
    log=$work/calls
    : >"$log"
    env -i HOME="$work" PATH="$run_path" DISPLAY=:77 FAKE_LOG="$log" \
        sh -c "$line
wait" >"$work/out" 2>&1
    status=$?
    got=$(paste -sd '|' "$log")
    if [ "$status" -eq 0 ] && [ "$got" = "$want" ]; then
        pass "\"$line\" reaches $want"
    else
        fail "\"$line\" reaches $want" "status $status, calls [$got]" "$(cat "$work/out")"
    fi
done

# ---- The installed program, on a private Xvfb, with the fakes -----------------------------

xshot=$build/tools/xshot/xshot
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || [ ! -x "$xshot" ]; then
    fail "the installed program runs" "Xvfb, xdotool or $xshot is missing"
else
    # Xvfb picks a free display number itself and writes it to the descriptor.
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 9>"$work/display" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    display=":$(head -n 1 "$work/display")"
    config=$work/config
    mkdir -p "$config"
    printf 3 >"$config/Calventide.BeOS_settings"
    log=$work/calls
    : >"$log"
    # Started by the name an installed program has, from outside the build tree.
    # A sanitizer build of the program keeps, by design, what it never frees: no leak report.
    (cd / && exec env -i HOME="$work" PATH="$run_path" DISPLAY="$display" FAKE_LOG="$log" \
        ASAN_OPTIONS=detect_leaks=0 \
        XDG_CONFIG_HOME="$config" /boot/apps/Calventide.BeOS >"$work/program.out" 2>"$work/program.err") &
    program_pid=$!
    DISPLAY=$display "$xshot" wait-still 300 10000 >/dev/null 2>&1
    # The icon view at (20, 125) of the dialog (350, 200) shows the installed file's icon,
    # not the panel grey it would keep without one; its centre is the icon's blue face.
    icon=$(DISPLAY=$display "$xshot" pixel 386 341)
    if [ -n "$icon" ] && [ "$icon" != "216 216 216" ]; then
        pass "the installed program shows its dialog with its icon"
    else
        fail "the installed program shows its dialog with its icon" "pixel [$icon]"
        DISPLAY=$display "$xshot" save "$build/install-test-failure.png" 2>/dev/null
    fi
    # Enter is OK: with 3 stored, the installed LockWorkstation runs, which calls the fake.
    DISPLAY=$display xdotool key Return
    status=124
    for _ in $(seq 100); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid"
            status=$?
            break
        fi
        sleep 0.05
    done
    [ "$status" -ne 124 ] || kill "$program_pid" 2>/dev/null
    for _ in $(seq 40); do
        [ -s "$log" ] && break
        sleep 0.05
    done
    if [ "$status" -eq 0 ] && [ "$(cat "$work/program.out")" = "$(printf 'iSelection is: 3\nLock selected')" ] &&
        [ "$(cat "$log")" = "loginctl lock-session" ] &&
        [ "$(cat "$config/Calventide.BeOS_settings")" = 3 ]; then
        pass "OK in the installed program runs the installed LockWorkstation and keeps the choice"
    else
        fail "OK in the installed program runs the installed LockWorkstation and keeps the choice" \
            "status $status, output [$(cat "$work/program.out")], errors [$(cat "$work/program.err")]" \
            "calls [$(cat "$log")], settings [$(cat "$config/Calventide.BeOS_settings")]"
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
fi

# ---- Uninstall ---------------------------------------------------------------------------

# Another program's file, put beside the installed shutdown after the install.
echo other >/boot/beos/bin/other-command

if cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1; then
    pass "the uninstall target succeeds"
else
    fail "the uninstall target succeeds" "$(tail -n 20 "$work/uninstall.log")"
fi

# What is left: the other programs' files and the folders holding them, nothing else.
left=$( (cd /boot && find . -mindepth 1 | sed 's|^\.|/boot|'; cd "$work" && find prefix | sed "s|^|$work/|") | sort)
want=$(printf '%s\n' /boot/beos /boot/beos/bin /boot/beos/bin/other-command \
    "$prefix" "$prefix/$datadir" "$prefix/$datadir/applications" \
    "$prefix/$datadir/applications/other.desktop" | sort)
if [ "$left" = "$want" ]; then
    pass "the uninstall removes the installed files and the folders it made, and nothing else"
else
    fail "the uninstall removes the installed files and the folders it made, and nothing else" \
        "$(diff <(echo "$want") <(echo "$left") | grep '^[<>]')"
fi

# Once the other program's file is gone too, a second uninstall finds nothing of ours left
# and removes the now empty folders that the install made.
rm /boot/beos/bin/other-command
if cmake --build "$build" --target uninstall >"$work/uninstall2.log" 2>&1 &&
    [ -z "$(ls -A /boot)" ]; then
    pass "a second uninstall succeeds and takes the folders it made once they are empty"
else
    fail "a second uninstall succeeds and takes the folders it made once they are empty" \
        "$(ls -A /boot)" "$(tail -n 20 "$work/uninstall2.log")"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
