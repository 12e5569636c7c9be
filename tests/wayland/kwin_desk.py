#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The eyes of the KWin test, on the session's bus:
#   kwin_desk.py shot FILE   the whole workspace through org.kde.KWin.ScreenShot2 into FILE:
#                            a line "WIDTH HEIGHT STRIDE", then the rows of premultiplied
#                            ARGB32 pixels as KWin wrote them
import fcntl
import os
import sys
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
reading, writing = os.pipe()
fds = Gio.UnixFDList.new()
index = fds.append(writing)
os.close(writing)
answers = []
bus.call_with_unix_fd_list('org.kde.KWin', '/org/kde/KWin/ScreenShot2', 'org.kde.KWin.ScreenShot2',
                           'CaptureWorkspace', GLib.Variant('(a{sv}h)', ({}, index)), None, 0,
                           10000, fds, None, lambda source, result: answers.append(
                               bus.call_with_unix_fd_list_finish(result)))
fcntl.fcntl(reading, fcntl.F_SETFL, os.O_NONBLOCK)
data = bytearray()
context = GLib.MainContext.default()
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    context.iteration(False)
    try:
        chunk = os.read(reading, 1 << 20)
        if not chunk:
            break
        data += chunk
    except BlockingIOError:
        time.sleep(0.005)
    if answers:
        info = answers[0][0].unpack()[0]
        # The pipe's other end stays open in the call's file list: the size says when
        # all of it is in.
        if len(data) >= info['stride'] * info['height']:
            break
if not answers:
    sys.exit(1)
info = answers[0][0].unpack()[0]
with open(sys.argv[2], 'wb') as out:
    out.write(b'%d %d %d\n' % (info['width'], info['height'], info['stride']))
    out.write(data)
