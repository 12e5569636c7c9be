// SPDX-License-Identifier: MIT
// The floor for start-up on X11: the least work any program that shows a dialog over a
// dimmed copy of the screen must do, and nothing more. The root is copied into a pixmap by
// the server (the photo, which a real program keeps to repaint exposures from); a window
// with no background covers the screen, so that once mapped it shows the screen as it is,
// and one RENDER composite of the tint over that window makes the dimmed picture; then a
// grey window of the dialog's size is mapped in the middle. No pixel passes through this
// process, and the screen's area is drawn once. Both windows are override-redirect, as the
// program's are. It waits until it is ended.
//
// The tint is the backdrop's: 160/255 of (0, 0, 60) over the screen, so that 95/255 of a
// pixel is left, and (102, 157, 207) becomes (38, 58, 115), as it does in the program.
//
//   floor [WIDTH HEIGHT]   the dialog's size in pixels (default 420 x 272)
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    uint16_t dialogWidth = 420, dialogHeight = 272;
    if (argc == 3) {
        dialogWidth = uint16_t(atoi(argv[1]));
        dialogHeight = uint16_t(atoi(argv[2]));
    }
    int number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "floor: cannot open the display\n");
        return 1;
    }
    xcb_prefetch_extension_data(c, &xcb_render_id);
    xcb_render_query_pict_formats_cookie_t formatsCookie = xcb_render_query_pict_formats(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < number; i++)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    uint16_t width = screen->width_in_pixels, height = screen->height_in_pixels;

    // The photo, kept for exposures.
    xcb_pixmap_t photo = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, photo, screen->root, width, height);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t gcValues[] = { XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0 };
    xcb_create_gc(c, gc, screen->root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    xcb_copy_area(c, screen->root, photo, gc, 0, 0, 0, 0, width, height);

    // The cover: no background, so the server paints nothing and it shows what is there.
    xcb_window_t cover = xcb_generate_id(c);
    uint32_t coverValues[] = { XCB_BACK_PIXMAP_NONE, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, width, height, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, coverValues);
    xcb_map_window(c, cover);

    // The picture format of the root's depth.
    xcb_render_query_pict_formats_reply_t* formats
        = xcb_render_query_pict_formats_reply(c, formatsCookie, nullptr);
    xcb_render_pictformat_t format = 0;
    for (xcb_render_pictforminfo_iterator_t f
         = xcb_render_query_pict_formats_formats_iterator(formats);
         formats && f.rem; xcb_render_pictforminfo_next(&f)) {
        if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == screen->root_depth
            && f.data->direct.alpha_mask == 0) {
            format = f.data->id;
            break;
        }
    }
    free(formats);
    if (!format) {
        fprintf(stderr, "floor: no RENDER format for the root's depth\n");
        return 1;
    }
    // The tint at 160/255, premultiplied, over what the cover shows: one pass, in the server.
    xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, cover, format, 0, nullptr);
    xcb_render_color_t tint = { 0, 0, uint16_t((60 * 160 + 127) / 255 * 257), 160 * 257 };
    xcb_rectangle_t all = { 0, 0, width, height };
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, picture, tint, 1, &all);

    // The dialog: a grey window of its size in the middle, painted by the server.
    xcb_window_t dialog = xcb_generate_id(c);
    uint32_t dialogValues[] = { 0xd8d8d8, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, dialog, screen->root,
        int16_t((width - dialogWidth) / 2), int16_t((height - dialogHeight) / 2), dialogWidth,
        dialogHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, dialogValues);
    xcb_map_window(c, dialog);
    xcb_flush(c);
    pause();
    return 0;
}
