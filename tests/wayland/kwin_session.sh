#!/bin/sh
# SPDX-License-Identifier: MIT
# KWin for a test, run inside dbus-run-session as the test's user:
#   kwin_session.sh DIR KWIN nested|virtual
# DIR is XDG_RUNTIME_DIR and HOME (DIR/bus gets the session bus's address); KWIN a copy
# of kwin_wayland, which a container may refuse to run with its file capability. Nested,
# it is a window on $DISPLAY, where X keys reach it; virtual, it draws in memory and its
# screenshots work (and are allowed to every client, for the test).
D=$1
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE LIBGL_ALWAYS_SOFTWARE=1
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$D/bus.tmp" && mv "$D/bus.tmp" "$D/bus"
if [ "$3" = virtual ]; then
    export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1
    exec "$2" --virtual --width 1600 --height 1200 --socket wl-kwin >"$D/kwin.log" 2>&1
fi
exec "$2" --x11-display "$DISPLAY" --width 1600 --height 1200 --socket wl-kwin >"$D/kwin.log" 2>&1
