#!/bin/sh
# SPDX-License-Identifier: MIT
# GNOME Shell headless for a test, run inside dbus-run-session as the test's user:
#   gnome_session.sh DIR   (DIR is XDG_RUNTIME_DIR and HOME; DIR/bus gets the session
#                           bus's address, DIR/shell.log the shell's output)
D=$1
# gnome-shell wants a system bus; the machine may have none: a private one.
dbus-daemon --session --address="unix:path=$D/system_bus" --nofork --nopidfile >"$D/system_bus.log" 2>&1 &
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$D/system_bus"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME LIBGL_ALWAYS_SOFTWARE=1
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$D/bus.tmp" && mv "$D/bus.tmp" "$D/bus"
exec gnome-shell --headless --wayland --virtual-monitor 1600x1200 >"$D/shell.log" 2>&1
