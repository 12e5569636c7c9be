// SPDX-License-Identifier: MIT
// A screen locker's first step, for the end-to-end tests: it takes the keyboard with an
// active grab on the root, once, and writes the grab's status (0 for success) to the
// file it is given.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: keyboard_grabber RESULT-FILE\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "keyboard_grabber: no display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(c,
        xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    int status = reply ? reply->status : -1;
    free(reply);
    FILE* out = fopen(argv[1], "w");
    if (!out)
        return 1;
    fprintf(out, "%d\n", status);
    fclose(out);
    xcb_disconnect(c);
    return 0;
}
