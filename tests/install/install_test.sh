#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix with cmake --install, checks that every file
# lands under the prefix where it belongs and works from there, then uninstalls and checks
# that exactly the installed files and the folders made for them are gone.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR PROGRAM icons|no-icons
#   PROGRAM  the built executable that the installed one must equal
#   icons    whether the build makes the desktop menu icons
#
# Nothing is written outside the prefix (the old platform's /boot is a folder of the
# installation), so the test needs neither root nor a mount namespace; the fakes stand in
# for systemctl, loginctl, xdg-screensaver and xset whenever an installed command runs.

set -u

. "$(dirname "$0")/common.sh"

if [ $# -ne 4 ]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR PROGRAM icons|no-icons" >&2
    exit 2
fi

build=$(cd "$1" && pwd) || exit 1
source=$(cd "$2" && pwd) || exit 1
program=$3
want_icons=$4
unset DESTDIR

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
bindir=$(cache_value CMAKE_INSTALL_BINDIR)
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
datadir=$(cache_value CMAKE_INSTALL_DATADIR)
mandir=$(cache_value CMAKE_INSTALL_MANDIR)
# GNUInstallDirs leaves the data folder empty in the cache when it is the data root's.
[ -n "$datadir" ] || datadir=$(cache_value CMAKE_INSTALL_DATAROOTDIR)
[ -n "$mandir" ] || mandir=$datadir/man
case $bindir$libdir$datadir$mandir in
/*) skip "the build's bin, lib or data folder is absolute, outside the temporary prefix" ;;
esac
appstream_id=$(sed -n 's/^set(CALVENTIDE_APPSTREAM_ID \(.*\))$/\1/p' "$source/cmake/Install.cmake")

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

sizes=(16 32 48 64 128 256)
volume=$prefix/$libdir/calventide-beos/boot
executables=(
    "$prefix/$bindir/Calventide.BeOS=$program"
    "$volume/beos/bin/shutdown=$source/commands/shutdown"
    "$volume/beos/bin/LockWorkstation=$source/commands/LockWorkstation"
    "$volume/beos/bin/apmctl=$source/commands/apmctl"
    "$volume/beos/bin/screen_blanker=$source/commands/screen_blanker"
)
# The platform's modules that the build made.
modules=()
for module in "$build/$libdir/calventide-beos"/*.so; do
    [ -e "$module" ] || continue
    modules+=("$prefix/$libdir/calventide-beos/${module##*/}=$module")
done
program_link=$volume/apps/Calventide.BeOS
desktop_entry=$prefix/$datadir/applications/calventide-beos.desktop
metainfo=$prefix/$datadir/metainfo/$appstream_id.metainfo.xml
documents=(
    "$desktop_entry" "$metainfo"
    "$prefix/$datadir/doc/calventide-beos/copyright"
    "$prefix/$datadir/doc/calventide-beos/changelog.gz"
)
for page in Calventide.BeOS LockWorkstation apmctl screen_blanker; do
    documents+=("$prefix/$mandir/man1/$page.1.gz")
done
icons=()
if [ "$want_icons" = icons ]; then
    for size in "${sizes[@]}"; do
        icons+=("$prefix/$datadir/icons/hicolor/${size}x$size/apps/calventide-beos.png")
    done
fi

expected=("$program_link")
for pair in "${executables[@]}" "${modules[@]}"; do
    expected+=("${pair%%=*}")
done
expected+=("${documents[@]}" "${icons[@]}")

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
# Modules are loaded, never run: CMake installs them without the execute bits on Debian
# (CMAKE_INSTALL_SO_NO_EXE), as Debian's policy has shared objects.
for pair in "${modules[@]}"; do
    installed=${pair%%=*}
    original=${pair#*=}
    if [ -f "$installed" ] && [ -r "$installed" ] && cmp -s "$installed" "$original"; then
        pass "$installed is a copy of $original"
    else
        fail "$installed is a copy of $original" "$(ls -l "$installed" 2>&1)"
    fi
done

# /boot/apps/Calventide.BeOS is the installed program, through a relative link.
link_target=$(readlink "$program_link" 2>/dev/null)
if [ -L "$program_link" ] && [ "${link_target#/}" = "$link_target" ] &&
    [ "$(readlink -f "$program_link")" = "$(readlink -f "$prefix/$bindir/Calventide.BeOS")" ]; then
    pass "the boot volume's apps/Calventide.BeOS is a relative link to the installed program"
else
    fail "the boot volume's apps/Calventide.BeOS is a relative link to the installed program" \
        "$(ls -l "$program_link" 2>&1)"
fi

for file in "${documents[@]}" "${icons[@]}"; do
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
[ "$(grep -v '^#' "$desktop_entry" | head -n 1)" = "[Desktop Entry]" ] || problems+=("does not start with [Desktop Entry]")
for key in Type Name Exec Icon Categories; do
    count=$(grep -c "^$key=" "$desktop_entry")
    [ "$count" -eq 1 ] || problems+=("$key appears $count times")
done
[ "$(entry_value Type)" = Application ] || problems+=("Type is not Application")
[ "$(entry_value Name)" = "Shut Down BeOS" ] || problems+=("Name is [$(entry_value Name)]")
# The program's full path as configured (KWin matches it against the running executable).
case "$(entry_value Exec)" in
/*/Calventide.BeOS) ;;
*) problems+=("Exec is [$(entry_value Exec)], not the program's full path") ;;
esac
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

# ---- The AppStream file and the manual pages ------------------------------------------

if command -v appstreamcli >/dev/null 2>&1; then
    if report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); then
        pass "appstreamcli accepts the AppStream file"
    else
        fail "appstreamcli accepts the AppStream file" "$report"
    fi
else
    echo "NOTE: appstreamcli is not installed; the AppStream file was not validated"
fi
problems=()
for page in "$prefix/$mandir/man1/"*.1.gz; do
    # groff's own warnings (-ww) about the page, in the form man would show it.
    report=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1) || problems+=("$page: groff failed")
    [ -z "$report" ] || problems+=("$page: $report")
done
if [ ${#problems[@]} -eq 0 ]; then
    pass "the manual pages format without a warning"
else
    fail "the manual pages format without a warning" "${problems[@]}"
fi

# ---- Nothing outside the prefix ------------------------------------------------------------

outside=$(grep -v "^$prefix/" "$build/install_manifest.txt")
if [ -z "$outside" ]; then
    pass "cmake --install writes under its prefix only"
else
    fail "cmake --install writes under its prefix only" "$outside"
fi

# ---- The installed program, on a private Xvfb, with the fakes -----------------------------

make_fakes "$work/fakes" "$prefix/$bindir"
check_installed_program "$work" "$build" "$prefix/$bindir/Calventide.BeOS"

# ---- Uninstall ---------------------------------------------------------------------------

# Another program's file, put beside the installed commands after the install.
echo other >"$volume/beos/bin/other-command"

if cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1; then
    pass "the uninstall target succeeds"
else
    fail "the uninstall target succeeds" "$(tail -n 20 "$work/uninstall.log")"
fi

# What is left: the other programs' files and the folders holding them, nothing else.
left=$(cd "$work" && find prefix | sed "s|^|$work/|" | sort)
want=$( (dir=$volume/beos/bin
    while [ "$dir" != "$prefix" ]; do
        echo "$dir"
        dir=${dir%/*}
    done
    printf '%s\n' "$volume/beos/bin/other-command" "$prefix" "$prefix/$datadir" \
        "$prefix/$datadir/applications" "$prefix/$datadir/applications/other.desktop") | sort)
if [ "$left" = "$want" ]; then
    pass "the uninstall removes the installed files and the folders it made, and nothing else"
else
    fail "the uninstall removes the installed files and the folders it made, and nothing else" \
        "$(diff <(echo "$want") <(echo "$left") | grep '^[<>]')"
fi

# Once the other program's file is gone too, a second uninstall finds nothing of ours left
# and removes the now empty folders that the install made.
rm "$volume/beos/bin/other-command"
if cmake --build "$build" --target uninstall >"$work/uninstall2.log" 2>&1 &&
    [ "$(cd "$work" && find prefix | sort | tr '\n' ' ')" = "prefix prefix/$datadir prefix/$datadir/applications prefix/$datadir/applications/other.desktop " ]; then
    pass "a second uninstall succeeds and takes the folders it made once they are empty"
else
    fail "a second uninstall succeeds and takes the folders it made once they are empty" \
        "$(cd "$work" && find prefix)" "$(tail -n 20 "$work/uninstall2.log")"
fi

verdict
