// SPDX-License-Identifier: MIT
// A client of the X11 display that the tests run as a process of their own.
//   x11_client lost   connects to $DISPLAY, shows a window, prints "ready" and keeps the
//                     server busy from several threads, each waiting for answers, until
//                     the connection goes; the process must then end.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "Bitmap.h"
#include "Display.h"
#include "Region.h"

int main(int argc, char** argv)
{
    BPrivate::Display* display = BPrivate::Display::Get();
    if (!display)
        return 1;
    if (argc < 2 || strcmp(argv[1], "lost") != 0) {
        fprintf(stderr, "usage: x11_client lost\n");
        return 2;
    }
    BPrivate::WindowSpec spec;
    spec.outer = BRect(10, 10, 209, 109);
    spec.content = spec.outer;
    spec.title = "lost";
    auto window = display->CreateWindow(spec);
    window->Show();
    window->Present(BPrivate::Region(BRect(0, 0, 199, 99)));
    printf("ready\n");
    fflush(stdout);
    // Three threads keep asking the server for pictures and a grab, as a program drawing
    // or capturing would, so that when the server goes several of them wait for answers
    // at once (with the event thread beside them); none of it may hang.
    auto capture = [display](int32 size) {
        BBitmap bitmap(BRect(0, 0, size - 1, size - 1), B_RGB32);
        for (;;)
            display->ReadScreen(&bitmap, BRect(0, 0, size - 1, size - 1));
    };
    std::thread(capture, 16).detach();
    std::thread(capture, 64).detach();
    for (bool grab = true;; grab = !grab)
        window->GrabPointer(grab);
}
