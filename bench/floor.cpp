// SPDX-License-Identifier: MIT
// The floor for start-up: what any program that shows a dimmed copy of the screen must do
// at least, and nothing more. The root is copied into a pixmap by the server, dimmed there
// by one RENDER composite of the tint over it, and made the background of one window
// covering the whole screen, which is then mapped. No pixel passes through this process.
// The window is override-redirect, as the program's backdrop is (a window that covers the
// screen is no window manager's to frame). It waits until it is ended.
//
// The tint is the backdrop's: 95/255 of the screen over 160/255 of (0, 0, 60), so a pixel
// (102, 157, 207) becomes (38, 58, 115), as it does in the program.
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main()
{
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

    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, width, height);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t gcValues[] = { XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0 };
    xcb_create_gc(c, gc, screen->root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    xcb_copy_area(c, screen->root, pixmap, gc, 0, 0, 0, 0, width, height);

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
    xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, format, 0, nullptr);
    // The tint at 160/255, premultiplied, over the copy: one composite, in the server.
    xcb_render_picture_t tint = xcb_generate_id(c);
    xcb_render_color_t colour = { 0, 0, uint16_t((60 * 160 + 127) / 255 * 257), 160 * 257 };
    xcb_render_create_solid_fill(c, tint, colour);
    xcb_render_composite(
        c, XCB_RENDER_PICT_OP_OVER, tint, XCB_NONE, picture, 0, 0, 0, 0, 0, 0, width, height);

    xcb_window_t window = xcb_generate_id(c);
    uint32_t values[] = { pixmap, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    pause();
    return 0;
}
