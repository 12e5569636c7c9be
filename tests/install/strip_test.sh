#!/bin/bash
# SPDX-License-Identifier: MIT
# The program's resources live in an ELF section that stripping keeps: the built executable
# is stripped as distributions strip theirs (strip --strip-unneeded; dh_strip's options; its
# debug information split off with objcopy --only-keep-debug and --strip-debug), and each
# stripped copy still gives the same resources and, run as the program with its boot
# volume's apps/Calventide.BeOS naming it, draws its icon in the dialog as the unstripped one
# does. A copy without the section draws none, which shows that the pixel check tells an icon
# from none; the file of debug information alone has the section's header without its
# content.
#
# usage: strip_test.sh BUILD_DIR PROGRAM

set -u

. "$(dirname "$0")/common.sh"

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR PROGRAM" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 1
program=$2
rsrc=$build/tools/rsrc/rsrc
xshot=$build/tools/xshot/xshot
for tool in strip objcopy readelf; do
    command -v "$tool" >/dev/null || skip "$tool is missing (binutils)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/strip-test.XXXXXX") || exit 1
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

want_list=$("$rsrc" list "$program" 2>&1)
if ! "$rsrc" extract "$program" ICON 101 "$work/icon.want"; then
    fail "the built program carries its large icon" "$want_list"
    verdict
    exit 1
fi

# The copies, each in an installation of its own: bin/Calventide.BeOS, the build's modules
# in lib/calventide-beos (the same path from bin as in the build tree) and the boot volume
# whose apps/Calventide.BeOS names the copy.
libdir=$(sed -n "s/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p" "$build/CMakeCache.txt")
make_copy() {
    local root=$work/$1
    mkdir -p "$root/bin" "$root/boot/apps" "$root/$libdir"
    cp "$program" "$root/bin/Calventide.BeOS"
    ln -s "$build/$libdir/calventide-beos" "$root/$libdir/calventide-beos"
    ln -s ../../bin/Calventide.BeOS "$root/boot/apps/Calventide.BeOS"
    echo "$root/bin/Calventide.BeOS"
}
make_copy full >/dev/null
unneeded=$(make_copy unneeded)
strip --strip-unneeded "$unneeded"
dh_like=$(make_copy dh-strip)
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$dh_like"
split=$(make_copy split)
objcopy --only-keep-debug "$split" "$work/split.debug"
objcopy --strip-debug "$split"
objcopy --add-gnu-debuglink="$work/split.debug" "$split"
bare=$(make_copy bare)
objcopy --remove-section=.calventide.resources "$bare"

for name in unneeded dh-strip split; do
    copy=$work/$name/bin/Calventide.BeOS
    problems=()
    ! readelf -S "$copy" | grep -q ' \.debug_info ' || problems+=("debug information is left")
    [ "$("$rsrc" list "$copy" 2>&1)" = "$want_list" ] || problems+=("list: $("$rsrc" list "$copy" 2>&1)")
    if ! "$rsrc" extract "$copy" ICON 101 "$work/icon.$name" 2>"$work/extract.err" ||
        ! cmp -s "$work/icon.$name" "$work/icon.want"; then
        problems+=("the large icon differs: $(cat "$work/extract.err")")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        pass "$name: the stripped program gives the same resources"
    else
        fail "$name: the stripped program gives the same resources" "${problems[@]}"
    fi
done
if "$rsrc" list "$work/split.debug" >/dev/null 2>&1; then
    fail "the file of debug information alone holds no resources"
else
    pass "the file of debug information alone holds no resources"
fi

# ---- The icon, drawn by each copy ----------------------------------------------------------

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || [ ! -x "$xshot" ]; then
    skip "Xvfb, xdotool or $xshot is missing"
fi
start_xvfb "$work"

# icon_pixel NAME: the centre of the dialog's icon view (20, 125 in the dialog at 350, 200),
# drawn by the copy NAME with its own boot volume.
icon_pixel() {
    mkdir -p "$work/config"
    # Under timeout, so that waiting for its end below cannot hang.
    (cd / && exec timeout -k 2 30 env -i HOME="$work" PATH=/usr/bin:/bin DISPLAY="$display" \
        CALVENTIDE_BOOT="$work/$1/boot" XDG_CONFIG_HOME="$work/config" ASAN_OPTIONS=detect_leaks=0 \
        "$work/$1/bin/Calventide.BeOS" >/dev/null 2>"$work/program.err") &
    local pid=$!
    DISPLAY=$display "$xshot" wait-still 300 10000 >/dev/null 2>&1
    DISPLAY=$display "$xshot" pixel 386 341
    # Escape cancels the dialog, which runs nothing.
    DISPLAY=$display xdotool key Escape
    wait "$pid" 2>/dev/null
}

# The unstripped program draws the icon's blue face there.
reference=$(icon_pixel full)
case $reference in
'' | "216 216 216" | "0 0 0")
    fail "the unstripped program draws its icon" "pixel [$reference]" "$(cat "$work/program.err")"
    ;;
*) pass "the unstripped program draws its icon" ;;
esac
for name in unneeded dh-strip split; do
    pixel=$(icon_pixel "$name")
    if [ -n "$reference" ] && [ "$pixel" = "$reference" ]; then
        pass "$name: the dialog draws the stripped program's icon"
    else
        fail "$name: the dialog draws the stripped program's icon" "pixel [$pixel], not [$reference]" \
            "$(cat "$work/program.err")"
    fi
done
pixel=$(icon_pixel bare)
if [ -n "$pixel" ] && [ "$pixel" != "$reference" ]; then
    pass "a copy without the section draws no icon"
else
    fail "a copy without the section draws no icon" "pixel [$pixel]"
fi

verdict
