#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a program with a /boot of its own: a tmpfs that holds nothing but the stand-in for
# /boot/beos/bin/shutdown, so that the absolute command paths the program starts lead to
# the stand-in and never to anything installed. CALVENTIDE_BOOT names that tmpfs as the
# program's boot volume, which would otherwise be the installation's folder. Meant to run as the command of
# `unshare -m --propagation private`: the mount is then private to the program and goes
# away with it. The program replaces this shell (same process id).
#
# usage: with_private_boot.sh SHUTDOWN_STAND_IN PROGRAM [ARGUMENTS...]
#
# Exits 125 without running the program when /boot cannot be made private.
set -eu

stand_in=$1
shift

# Only inside a mount namespace of its own: /proc/self/ns/mnt then differs from init's.
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/1/ns/mnt)" ]; then
    echo "with_private_boot: not in a private mount namespace; refusing to touch /boot" >&2
    exit 125
fi
if ! mount -t tmpfs -o mode=0755,size=4m calventide-e2e-boot /boot; then
    echo "with_private_boot: cannot mount a tmpfs on /boot" >&2
    exit 125
fi
mkdir -p /boot/beos/bin
cp "$stand_in" /boot/beos/bin/shutdown
chmod 0755 /boot/beos/bin/shutdown
export CALVENTIDE_BOOT=/boot
exec "$@"
