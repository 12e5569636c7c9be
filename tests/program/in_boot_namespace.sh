#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a test program with an empty /boot of its own, so that the absolute command paths the
# program starts (/boot/beos/bin/shutdown) lead to the tests' stand-ins and never to anything
# installed. The empty /boot is a tmpfs mounted in a private mount namespace: nobody else
# sees it, and it goes away with the test. CALVENTIDE_BOOT names it as the boot volume of
# the programs the tests start, which would otherwise be the build tree's folder.
#
# usage: in_boot_namespace.sh PROGRAM [ARGUMENTS...]
#
# Listing the tests (--gtest_list_tests) needs no namespace. Where none can be had (not
# root, no unshare), the program runs without one; its tests that start the program then
# skip themselves, since they find no private /boot. Exit status 77 (a skip for CTest) when
# the namespace was made but /boot could not be mounted in it.
set -u

case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac

if [ "${CALVENTIDE_BOOT_NAMESPACE:-}" = inside ]; then
    if ! mount -t tmpfs -o mode=0755,size=16m calventide-boot /boot; then
        echo "in_boot_namespace: cannot mount a tmpfs on /boot" >&2
        exit 77
    fi
    export CALVENTIDE_BOOT=/boot
    exec "$@"
fi

if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1 \
    || ! unshare -m --propagation private true 2>/dev/null; then
    echo "in_boot_namespace: no private mount namespace here (it needs root and unshare);" \
        "the tests that start the program skip" >&2
    exec "$@"
fi
CALVENTIDE_BOOT_NAMESPACE=inside exec unshare -m --propagation private bash "$0" "$@"
