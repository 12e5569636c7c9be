#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree with cpack, judges it with lintian, installs
# it with dpkg -i inside a private mount namespace, checks every file at its place and the
# installed program at work (each of its five choices, its icon), then purges the package
# and checks that nothing of it is left.
#
# usage: package_test.sh BUILD_DIR SOURCE_DIR PROGRAM icons|no-icons
#   PROGRAM  the built executable that the installed one must equal
#   icons    whether the build makes the desktop menu icons
#
# Inside the namespace /boot is an empty tmpfs, read-only and noexec as a boot loader's /boot
# often is (the package puts nothing there, and the program needs nothing from there), and
# /usr, /var and /etc are overlays whose changes go to a tmpfs of the test's: dpkg installs,
# runs its triggers and keeps its database as on a real system, and all of it goes with the
# namespace. In the overlay the system commands that the installed commands call
# (systemctl, loginctl, xdg-screensaver, xset) are recording fakes. The machine's own /boot,
# /usr and package database are never written to. Exits 77 (skipped) when not root, or when a private
# mount namespace or an overlay cannot be had.

set -u

. "$(dirname "$0")/common.sh"

if [ $# -ne 4 ]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR PROGRAM icons|no-icons" >&2
    exit 2
fi
package=calventide-beos

# dpkg-query STATUS of the package: empty when dpkg knows nothing of it.
package_status() {
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null
}

# ---- Outside: enter a private mount namespace, and check afterwards that the machine ------
# ---- has not got the package -----------------------------------------------------------

if [ -z "${CALVENTIDE_INSTALL_TEST_INSIDE:-}" ]; then
    case "$(package_status)" in
    '' | *not-installed) ;;
    *) skip "$package is installed on this machine; its removal could not be checked" ;;
    esac
    (enter_private_namespace "$@")
    status=$?
    case "$(package_status)" in
    '' | *not-installed) ;;
    *)
        echo "FAIL: the package is known to this machine's dpkg: $(package_status)"
        exit 1
        ;;
    esac
    exit "$status"
fi

# ---- Inside the namespace ----------------------------------------------------------------

build=$(cd "$1" && pwd) || exit 1
source_dir=$(cd "$2" && pwd) || exit 1
program=$3
want_icons=$4

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps readelf lintian; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: $tool is missing (dpkg-dev, binutils and lintian are in packages.txt)"
        exit 1
    }
done

work=$(mktemp -d /tmp/package-test.XXXXXX) || exit 1
layers=$work/layers
overlaid=()
cleanup() {
    local dir
    for dir in "${overlaid[@]}"; do
        # umount itself runs from the overlaid /usr, which keeps it busy: detached then.
        umount "$dir" 2>/dev/null || umount -l "$dir"
    done
    mountpoint -q "$layers" && umount "$layers"
    rm -rf "$work"
}
trap cleanup EXIT

# ---- The package -------------------------------------------------------------------------

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$work/cpack/${package}_${version}_$arch.deb
if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 &&
    [ -f "$deb" ] && [ "$(ls "$work/cpack"/*.deb | wc -l)" -eq 1 ]; then
    pass "cpack makes ${deb##*/}"
else
    fail "cpack makes ${package}_${version}_$arch.deb" "$(ls "$work/cpack" 2>&1)" "$(tail -n 20 "$work/cpack.log")"
    verdict
    exit 1
fi

# lintian, as pedantic as it goes, reports no error and no warning (it says, as root, that it
# should not run as root: that line is its own, not about the package).
lintian --pedantic --info "$deb" >"$work/lintian.log" 2>&1
complaints=$(grep -E '^[EW]: ' "$work/lintian.log")
# CPack adds ldconfig to the maintainer scripts of a package with a shared object in a folder
# right under /usr/lib, which the modules' folder is in a tree whose libdir is plain "lib" (a
# developer's, with the prefix /usr/local). A distribution's tree (./setup package, the
# prefix /usr) has the multiarch libdir, no such scripts, and is judged strictly by the
# reproducible-package test.
libdir=$(sed -n "s/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p" "$build/CMakeCache.txt")
if [ "$libdir" = lib ] && grep -q '^W: calventide-beos: maintscript-calls-ldconfig ' <<<"$complaints"; then
    echo "NOTE: lintian's maintscript-calls-ldconfig is left aside: libdir is \"lib\" in this tree"
    complaints=$(grep -v '^W: calventide-beos: maintscript-calls-ldconfig ' <<<"$complaints")
fi
if [ -z "$complaints" ] && ! grep -qE '^(internal error|.*died)' "$work/lintian.log"; then
    pass "lintian --pedantic finds no error and no warning"
else
    fail "lintian --pedantic finds no error and no warning" "$(cat "$work/lintian.log")"
fi

# The program in the package is stripped, and still carries its resources.
stage=$work/stage
dpkg-deb -x "$deb" "$stage"
packed=$stage/usr/bin/Calventide.BeOS
rsrc=$build/tools/rsrc/rsrc
if [ -f "$packed" ] && ! readelf -S "$packed" | grep -qE ' \.(symtab|debug_info) ' &&
    [ "$("$rsrc" list "$packed" 2>&1)" = "$("$rsrc" list "$program" 2>&1)" ] &&
    "$rsrc" list "$packed" | grep -q '^BEOS:L:STD_ICON'; then
    pass "the packed program is stripped and keeps its resources"
else
    fail "the packed program is stripped and keeps its resources" \
        "$(readelf -S "$packed" 2>&1 | grep -E 'symtab|debug')" "$("$rsrc" list "$packed" 2>&1)"
fi

# Every library that the program links against directly is in Depends, through its package.
depends=$(dpkg-deb -f "$deb" Depends)
missing=()
for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # The dynamic loader is listed by its path alone, without "=>".
    path=$(ldd "$program" | awk -v lib="$library" '$1 == lib { print $3 }
        $2 != "=>" && $1 ~ ("/" lib "$") { print $1 }')
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null) || owner=
    owner=${owner%%:*}
    case ", $depends" in
    *", $owner "* | *", $owner,"* | *", $owner") ;;
    *) missing+=("$library ($path, package [$owner])") ;;
    esac
done
if [ -n "$depends" ] && [ ${#missing[@]} -eq 0 ]; then
    pass "Depends names the package of every library the program links against"
else
    fail "Depends names the package of every library the program links against" \
        "Depends: $depends" "${missing[@]}"
fi

# ---- A private /boot, /usr, /var and /etc ------------------------------------------------

mount_test_boot
mkdir -p "$layers"
mount -t tmpfs -o mode=755,size=256m calventide-test-layers "$layers" || skip "cannot mount a tmpfs for the overlays"
for dir in /usr /var /etc; do
    name=${dir#/}
    mkdir -p "$layers/$name/upper" "$layers/$name/work"
    mount -t overlay "calventide-test-$name" \
        -o "lowerdir=$dir,upperdir=$layers/$name/upper,workdir=$layers/$name/work" "$dir" ||
        skip "cannot mount an overlay on $dir"
    overlaid=("$dir" "${overlaid[@]}")
done
# Nothing is installed unless every place that dpkg writes to is one of the test's mounts.
for place in /usr/bin /usr/share/applications /usr/share/icons /var/lib/dpkg /var/log /etc; do
    case "$(findmnt -n -o SOURCE,FSTYPE --target "$place")" in
    "calventide-test-"*" overlay") ;;
    *)
        echo "REFUSED: $place is not on the test's overlay; nothing was installed" >&2
        exit 1
        ;;
    esac
done

# ---- Install -----------------------------------------------------------------------------

# The icon theme's cache, where the hicolor theme's trigger refreshes it.
icon_cache=/usr/share/icons/hicolor/icon-theme.cache
refreshes_cache=
if grep -qs '^/usr/share/icons/hicolor ' /var/lib/dpkg/triggers/File &&
    command -v gtk-update-icon-cache >/dev/null && [ "$want_icons" = icons ]; then
    refreshes_cache=1
fi

if dpkg -i "$deb" >"$work/dpkg-install.log" 2>&1 && [ "$(package_status)" = "install ok installed" ]; then
    pass "dpkg -i installs the package"
else
    fail "dpkg -i installs the package" "status [$(package_status)]" "$(cat "$work/dpkg-install.log")"
    verdict
    exit 1
fi

# The files at the places cmake --install uses, with the prefix /usr.
volume=/usr/$libdir/calventide-beos/boot
appstream_id=$(sed -n 's/^set(CALVENTIDE_APPSTREAM_ID \(.*\))$/\1/p' "$source_dir/cmake/Install.cmake")
files=("$volume/beos/bin/shutdown" "$volume/beos/bin/LockWorkstation" "$volume/beos/bin/apmctl"
    "$volume/beos/bin/screen_blanker" /usr/share/applications/calventide-beos.desktop
    "/usr/share/metainfo/$appstream_id.metainfo.xml" /usr/share/doc/calventide-beos/copyright
    /usr/share/doc/calventide-beos/changelog.gz)
sources=("$source_dir/commands/shutdown" "$source_dir/commands/LockWorkstation"
    "$source_dir/commands/apmctl" "$source_dir/commands/screen_blanker"
    "$build/desktop/installed/calventide-beos.desktop" "$build/desktop/$appstream_id.metainfo.xml"
    "$build/desktop/copyright" "$build/desktop/changelog.gz")
for page in Calventide.BeOS LockWorkstation apmctl screen_blanker; do
    files+=("/usr/share/man/man1/$page.1.gz")
    sources+=("$build/desktop/man/$page.1.gz")
done
# The platform's modules, stripped in the package as the program is.
modules=()
for module in "$build/$libdir/calventide-beos"/*.so; do
    [ -e "$module" ] || continue
    modules+=("/usr/$libdir/calventide-beos/${module##*/}")
done
if [ "$want_icons" = icons ]; then
    for size in 16 32 48 64 128 256; do
        files+=("/usr/share/icons/hicolor/${size}x$size/apps/calventide-beos.png")
        sources+=("$build/desktop/icons/hicolor/${size}x$size/apps/calventide-beos.png")
    done
fi
# The program (stripped, so compared through its resources above) and its link.
all_files=(/usr/bin/Calventide.BeOS "$volume/apps/Calventide.BeOS" "${files[@]}" "${modules[@]}")
listed=$(dpkg -L "$package" | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort)
want=$(printf '%s\n' "${all_files[@]}" | sort)
if [ "$listed" = "$want" ]; then
    pass "the package holds exactly the program, its boot volume, its commands and its documents"
else
    fail "the package holds exactly the program, its boot volume, its commands and its documents" \
        "$(diff <(echo "$want") <(echo "$listed") | grep '^[<>]')"
fi
problems=()
for i in "${!files[@]}"; do
    cmp -s "${files[$i]}" "${sources[$i]}" || problems+=("${files[$i]} differs from ${sources[$i]}")
    case ${files[$i]} in
    */share/*) [ ! -x "${files[$i]}" ] || problems+=("${files[$i]} is executable") ;;
    *) [ -x "${files[$i]}" ] || problems+=("${files[$i]} is not executable") ;;
    esac
done
[ -x /usr/bin/Calventide.BeOS ] || problems+=("/usr/bin/Calventide.BeOS is not executable")
# KWin matches the running executable against the desktop entry's Exec.
grep -qx 'Exec=/usr/bin/Calventide.BeOS' /usr/share/applications/calventide-beos.desktop ||
    problems+=("the desktop entry's Exec is not /usr/bin/Calventide.BeOS")
for module in "${modules[@]}"; do
    readelf -d "$module" >/dev/null 2>&1 || problems+=("$module is no shared object")
    ! readelf -S "$module" | grep -q ' \.symtab ' || problems+=("$module is not stripped")
done
[ "$(readlink -f "$volume/apps/Calventide.BeOS")" = /usr/bin/Calventide.BeOS ] ||
    problems+=("$volume/apps/Calventide.BeOS leads to [$(readlink -f "$volume/apps/Calventide.BeOS")]")
if [ ${#problems[@]} -eq 0 ]; then
    pass "every installed file is the build's, executable where it is a command"
else
    fail "every installed file is the build's, executable where it is a command" "${problems[@]}"
fi
if [ -n "$refreshes_cache" ]; then
    check "the icon theme's cache lists the program's icon (through the theme's trigger)" \
        grep -qa calventide-beos "$icon_cache"
fi

# ---- The installed program, with the fakes --------------------------------------------

make_fakes "$work/fakes" /usr/bin
# In the overlay the system commands themselves are the fakes too, so that not even a call by
# absolute path reaches the real ones.
for tool in systemctl loginctl xdg-screensaver xset; do
    for dir in /usr/bin /usr/sbin /bin /sbin; do
        if [ -e "$dir/$tool" ] || [ "$dir" = /usr/bin ]; then
            case "$(findmnt -n -o SOURCE,FSTYPE --target "$dir")" in
            "calventide-test-usr overlay") cp "$work/fakes/$tool" "$(realpath -m "$dir/$tool")" ;;
            esac
        fi
    done
done
check_installed_program "$work" "$build" /usr/bin/Calventide.BeOS
[ -z "$(ls -A /boot)" ] && pass "nothing is installed under /boot, and the program needed nothing there" ||
    fail "nothing is installed under /boot, and the program needed nothing there" "$(ls -A /boot)"

# ---- Purge -------------------------------------------------------------------------------

if dpkg --purge "$package" >"$work/dpkg-purge.log" 2>&1; then
    pass "dpkg --purge removes the package"
else
    fail "dpkg --purge removes the package" "$(cat "$work/dpkg-purge.log")"
fi
# Nothing left: no file of the package, nothing on /boot, dpkg knows nothing of it, and no
# path of its name in what the install and purge changed.
left=()
for file in "${all_files[@]}"; do
    [ ! -e "$file" ] && [ ! -L "$file" ] || left+=("$file")
done
[ -z "$(ls -A /boot)" ] || left+=("on /boot: $(ls -A /boot)")
case "$(package_status)" in
'' | *not-installed) ;;
*) left+=("dpkg status: $(package_status)") ;;
esac
while read -r path; do
    left+=("$path")
done < <(find "$layers"/*/upper -name "*calventide*")
if [ -n "$refreshes_cache" ] && grep -qa calventide-beos "$icon_cache"; then
    left+=("$icon_cache still lists calventide-beos")
fi
if [ ${#left[@]} -eq 0 ]; then
    pass "nothing of the package is left after the purge"
else
    fail "nothing of the package is left after the purge" "${left[@]}"
fi

verdict
