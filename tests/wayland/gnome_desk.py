#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The hands and eyes of the GNOME Shell test, on the session's bus:
#   gnome_desk.py ready               GNOME Shell's screenshots and remote desktop are up
#   gnome_desk.py shot FILE           a screenshot of the whole screen into FILE (PNG)
#   gnome_desk.py keys KEYSYM...      keys pressed and released (hex keysyms), through
#                                     mutter's RemoteDesktop
#   gnome_desk.py screenshots yes|no  the screenshot portal's permission, as a user's answer
#   gnome_desk.py leave-overview      once the shell has opened the overview it starts in,
#                                     closes it, and returns when it is closed
import sys
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(dest, path, iface, method, args=None, sig=None):
    return bus.call_sync(dest, path, iface, method,
                         GLib.Variant(sig, args) if sig else None, None, 0, 20000, None)


command = sys.argv[1]
if command == 'ready':
    for name in ('org.gnome.Mutter.RemoteDesktop', 'org.gnome.Shell.Screenshot'):
        owned, = call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                      'NameHasOwner', (name,), '(s)').unpack()
        if not owned:
            sys.exit(1)
elif command == 'shot':
    # GNOME Shell lets a few well-known names take screenshots; this one is free here.
    call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
         'RequestName', ('org.gnome.Screenshot', 0), '(su)')
    ok, _ = call('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot',
                 'org.gnome.Shell.Screenshot', 'Screenshot', (False, False, sys.argv[2]),
                 '(bbs)').unpack()
    sys.exit(0 if ok else 1)
elif command == 'keys':
    rd = 'org.gnome.Mutter.RemoteDesktop'
    session = call(rd, '/org/gnome/Mutter/RemoteDesktop', rd, 'CreateSession').unpack()[0]
    iface = rd + '.Session'
    call(rd, session, iface, 'Start')

    def key(sym):
        call(rd, session, iface, 'NotifyKeyboardKeysym', (sym, True), '(ub)')
        call(rd, session, iface, 'NotifyKeyboardKeysym', (sym, False), '(ub)')

    # The first key of a session is lost while its keyboard comes up: a lone Shift.
    key(0xffe1)
    time.sleep(0.3)
    for name in sys.argv[2:]:
        key(int(name, 16))
        time.sleep(0.05)
    call(rd, session, iface, 'Stop')
elif command == 'screenshots':
    call('org.freedesktop.impl.portal.PermissionStore',
         '/org/freedesktop/impl/portal/PermissionStore',
         'org.freedesktop.impl.portal.PermissionStore', 'SetPermission',
         ('screenshot', True, 'screenshot', '', [sys.argv[2]]), '(sbssas)')
elif command == 'leave-overview':
    # GNOME Shell opens the overview when its start-up animation ends; a key pressed
    # before that is lost. So the overview is first seen open, then asked to close, and
    # seen closed. The property is read again every 50 ms until the deadline.
    shell = ('org.gnome.Shell', '/org/gnome/Shell')

    def overview():
        value, = call(*shell, 'org.freedesktop.DBus.Properties', 'Get',
                      ('org.gnome.Shell', 'OverviewActive'), '(ss)').unpack()
        return value

    def until(wanted, seconds):
        deadline = time.monotonic() + seconds
        while overview() != wanted:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    if not until(True, 30):
        print('the overview was never seen open; closing it all the same', file=sys.stderr)
    call(*shell, 'org.freedesktop.DBus.Properties', 'Set',
         ('org.gnome.Shell', 'OverviewActive', GLib.Variant('b', False)), '(ssv)')
    if not until(False, 30):
        print('the overview is still open', file=sys.stderr)
        sys.exit(1)
else:
    sys.exit(2)
