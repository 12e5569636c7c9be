#!/bin/bash
# SPDX-License-Identifier: MIT
# Two package builds of the same sources, from two different folders (one with a space in
# its path), make the same Debian package, and the same package of its debug information,
# byte for byte: each copy of the tree is built with ./setup package, as a distribution or a
# user would, with the same SOURCE_DATE_EPOCH. lintian judges the package made so.
#
# usage: reproducible_test.sh SOURCE_DIR

set -u

. "$(dirname "$0")/common.sh"

if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd) || exit 1
for tool in cpack dpkg-deb tar; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/reproducible-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The tree's own files, without any build folder: what git knows where it is a checkout.
list_sources() {
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source_dir" ls-files -z --cached --others --exclude-standard
    else
        (cd "$source_dir" && find . -path './build*' -prune -o -type f -print0)
    fi
}

export SOURCE_DATE_EPOCH=1798761600
# Two builds at a time would be too many on a machine that runs the other tests too.
export CALVENTIDE_JOBS=${CALVENTIDE_JOBS:-2}
debs=()
for copy in one/calventide "another place/two"; do
    tree=$work/$copy
    mkdir -p "$tree"
    list_sources | (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$tree"
    if (cd "$tree" && ./setup package) >"$work/${copy##*/}.log" 2>&1; then
        debs+=("$(ls "$tree"/build-package/package/*.deb)" "$(ls "$tree"/build-package/package/*.ddeb)")
    else
        fail "./setup package builds in $tree" "$(tail -n 30 "$work/${copy##*/}.log")"
        verdict
        exit 1
    fi
done
pass "./setup package builds in two folders"

# The package as ./setup package makes it, the way a distribution's tree is configured: not
# one error or warning from lintian, as pedantic as it goes.
if command -v lintian >/dev/null; then
    lintian --pedantic --info "${debs[0]}" >"$work/lintian.log" 2>&1
    if grep -qE '^[EW]: ' "$work/lintian.log"; then
        fail "lintian --pedantic finds no error and no warning in ./setup package's package" \
            "$(cat "$work/lintian.log")"
    else
        pass "lintian --pedantic finds no error and no warning in ./setup package's package"
    fi
fi

# The package and its debug information's package, of each build.
for i in 0 1; do
    one=${debs[$i]}
    other=${debs[$((i + 2))]}
    if cmp -s "$one" "$other"; then
        pass "the two builds' ${one##*/} are the same byte for byte"
    else
        # Which files differ, to say where the difference comes from.
        mkdir -p "$work/x$i.a" "$work/x$i.b"
        dpkg-deb -R "$one" "$work/x$i.a"
        dpkg-deb -R "$other" "$work/x$i.b"
        fail "the two builds' ${one##*/} are the same byte for byte" \
            "$(diff -r "$work/x$i.a" "$work/x$i.b" 2>&1 | head -n 20)"
    fi
done

verdict
