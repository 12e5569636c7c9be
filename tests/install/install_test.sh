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

. "$(dirname "$0")/common.sh"

if [ $# -ne 4 ]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR PROGRAM icons|no-icons" >&2
    exit 2
fi

# ---- Outside: enter a private mount namespace --------------------------------------------

enter_private_namespace "$@"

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

mount_test_boot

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

# A file of another program in a folder that the install shares; it must survive the
# uninstall, and so must its folder.
mkdir -p "$prefix/$datadir/applications"
echo "[Desktop Entry]" >"$prefix/$datadir/applications/other.desktop"

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install succeeds" "$(cat "$work/install.log")"
    verdict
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

make_fakes "$work/fakes" "$prefix/$bindir"
check_installed_commands "$work"

# ---- The installed program, on a private Xvfb, with the fakes -----------------------------

check_installed_program "$work" "$build"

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

verdict
