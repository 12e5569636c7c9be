#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Stand-ins for the desktop's screenshot services, on the bus in DBUS_SESSION_BUS_ADDRESS:
#   fake_desktop_bus.py DIR MODE
# owns org.kde.KWin (ScreenShot2.CaptureScreen writes a 4x3 picture into the pipe) and
# org.freedesktop.portal.Desktop (Screenshot answers, as MODE says: "grant" writes a PNG
# into DIR and names it, "refuse" answers 2, "silent" never answers). DIR/ready appears
# once both names are owned.
import os
import struct
import sys
import zlib

from gi.repository import Gio, GLib

directory, mode = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()

KWIN = """<node><interface name="org.kde.KWin.ScreenShot2">
<method name="CaptureScreen"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="h" direction="in"/><arg type="a{sv}" direction="out"/></method></interface></node>"""
PORTAL = """<node><interface name="org.freedesktop.portal.Screenshot">
<method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="o" direction="out"/></method></interface></node>"""

# 4 x 3: row y, column x is (x * 60, y * 100, 200), premultiplied ARGB32 rows of 20 bytes.
WIDTH, HEIGHT, STRIDE = 4, 3, 20


def png(path):
    rows = b''.join(b'\0' + b''.join(bytes((x * 60, y * 100, 200)) for x in range(WIDTH))
                    for y in range(HEIGHT))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n'
                  + chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 2, 0, 0, 0))
                  + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def kwin_call(connection, sender, path, interface, method, parameters, invocation):
    fd = invocation.get_message().get_unix_fd_list().get(0)
    data = b''
    for y in range(HEIGHT):
        row = b''.join(bytes((200, y * 100, x * 60, 255)) for x in range(WIDTH))
        data += row + b'\0' * (STRIDE - len(row))
    os.write(fd, data)
    os.close(fd)
    invocation.return_value(GLib.Variant('(a{sv})', ({
        'width': GLib.Variant('u', WIDTH), 'height': GLib.Variant('u', HEIGHT),
        'stride': GLib.Variant('u', STRIDE), 'format': GLib.Variant('u', 6)},)))


def portal_call(connection, sender, path, interface, method, parameters, invocation):
    token = parameters.unpack()[1]['handle_token']
    request = '/org/freedesktop/portal/desktop/request/%s/%s' % (
        sender[1:].replace('.', '_'), token)
    invocation.return_value(GLib.Variant('(o)', (request,)))
    if mode == 'silent':
        return
    if mode == 'grant':
        shot = os.path.join(directory, 'Screenshot.png')
        png(shot)
        answer = (0, {'uri': GLib.Variant('s', 'file://' + shot)})
    else:
        answer = (2, {})

    def respond():
        connection.emit_signal(sender, request, 'org.freedesktop.portal.Request', 'Response',
                               GLib.Variant('(ua{sv})', answer))
        return False
    GLib.timeout_add(50, respond)


bus.register_object('/org/kde/KWin/ScreenShot2',
                    Gio.DBusNodeInfo.new_for_xml(KWIN).interfaces[0], kwin_call, None, None)
bus.register_object('/org/freedesktop/portal/desktop',
                    Gio.DBusNodeInfo.new_for_xml(PORTAL).interfaces[0], portal_call, None, None)
owned = []


def acquired(connection, name):
    owned.append(name)
    if len(owned) == 2:
        open(os.path.join(directory, 'ready'), 'w').close()


for name in ('org.kde.KWin', 'org.freedesktop.portal.Desktop'):
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)
loop.run()
