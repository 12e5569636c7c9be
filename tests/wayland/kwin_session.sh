#!/bin/sh
# KWin nested in an X display for a test, run inside dbus-run-session as the test's user:
#   kwin_session.sh DIR KWIN   (DIR is XDG_RUNTIME_DIR and HOME; KWIN a copy of
#                               kwin_wayland, which a container may refuse to run with its
#                               file capability; DIR/bus gets the session bus's address)
D=$1
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE LIBGL_ALWAYS_SOFTWARE=1
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$D/bus.tmp" && mv "$D/bus.tmp" "$D/bus"
exec "$2" --x11-display "$DISPLAY" --width 1600 --height 1200 --socket wl-kwin >"$D/kwin.log" 2>&1
