// SPDX-License-Identifier: MIT
// xshot: small X helper for the run command, the end-to-end tests and the benchmarks.
//   xshot desktop            paint a sample desktop picture on the root window
//   xshot save FILE.png      save the whole screen as a PNG
//   xshot wait-still MS MAX  wait until the screen has not changed for MS milliseconds
//                            (at most MAX milliseconds); prints the time it waited
//   xshot pixel X Y          print the colour of one pixel of the screen as "R G B"
// It talks to $DISPLAY through xcb and needs a 24- or 32-bit TrueColor screen.
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PngWriter.h"

namespace {

[[noreturn]] void die(const std::string& message)
{
    fprintf(stderr, "xshot: %s\n", message.c_str());
    exit(1);
}

struct Screen {
    xcb_connection_t* connection;
    xcb_screen_t* screen;
    int width;
    int height;
};

Screen open_screen()
{
    int number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(connection)) {
        const char* name = getenv("DISPLAY");
        die(std::string("cannot open display ") + (name ? name : "(DISPLAY is not set)"));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number; i++)
        xcb_screen_next(&it);
    if (it.data->root_depth != 24 && it.data->root_depth != 32)
        die("the screen must be 24 or 32 bits deep");
    return Screen { connection, it.data, it.data->width_in_pixels, it.data->height_in_pixels };
}

// Reads the screen in bands small enough for one reply each; pixels as 0x00RRGGBB.
std::vector<uint32_t> grab(const Screen& s)
{
    std::vector<uint32_t> pixels(size_t(s.width) * size_t(s.height));
    int band = std::max(1, int((1 << 22) / (s.width * 4)));
    for (int y = 0; y < s.height; y += band) {
        int rows = std::min(band, s.height - y);
        xcb_get_image_cookie_t cookie = xcb_get_image(s.connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
            s.screen->root, 0, int16_t(y), uint16_t(s.width), uint16_t(rows), ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(s.connection, cookie, nullptr);
        if (!reply)
            die("cannot read the screen");
        const uint8_t* data = xcb_get_image_data(reply);
        int length = xcb_get_image_data_length(reply);
        int stride = length / rows;
        for (int r = 0; r < rows; r++)
            memcpy(&pixels[size_t(y + r) * s.width], data + r * stride, size_t(s.width) * 4);
        free(reply);
    }
    for (uint32_t& p : pixels)
        p &= 0xffffff;
    return pixels;
}

void save(const Screen& s, const char* path)
{
    std::vector<uint32_t> pixels = grab(s);
    std::string why;
    if (!png_writer::write(path, s.width, s.height, png_writer::Pixels::kXrgb32, pixels.data(),
            size_t(s.width) * 4, &why))
        die(std::string("cannot write ") + path + ": " + why);
}

// A calm sample desktop: a sky gradient, a sun, hills, and two plain "windows" (a white
// one and a black one) so that the dimmed copy shows light and dark areas.
void desktop(const Screen& s)
{
    std::vector<uint32_t> pixels(size_t(s.width) * size_t(s.height));
    for (int y = 0; y < s.height; y++) {
        double t = double(y) / s.height;
        for (int x = 0; x < s.width; x++) {
            int r = int(40 + 120 * t), g = int(90 + 100 * t), b = int(170 + 60 * t);
            double hill = s.height * (0.72 + 0.06 * std::sin(x * 0.006));
            if (y > hill) {
                r = 60;
                g = int(120 + 30 * std::sin(x * 0.01));
                b = 70;
            }
            double dx = x - s.width * 0.78, dy = y - s.height * 0.22;
            if (dx * dx + dy * dy < 0.004 * s.width * s.width) {
                r = 255;
                g = 214;
                b = 90;
            }
            pixels[size_t(y) * s.width + x] = uint32_t(r << 16 | g << 8 | b);
        }
    }
    auto rect = [&](int x0, int y0, int x1, int y1, uint32_t color) {
        for (int y = std::max(0, y0); y < std::min(s.height, y1); y++)
            for (int x = std::max(0, x0); x < std::min(s.width, x1); x++)
                pixels[size_t(y) * s.width + x] = color;
    };
    rect(s.width / 16, s.height / 12, s.width / 16 + s.width / 4, s.height / 12 + s.height / 3,
        0xffffff);
    rect(s.width / 16, s.height / 12, s.width / 16 + s.width / 4, s.height / 12 + 18, 0xffcb00);
    rect(s.width / 2, s.height / 2, s.width / 2 + s.width / 5, s.height / 2 + s.height / 4,
        0x000000);

    // Put the picture in a pixmap and make it the root window's background.
    xcb_pixmap_t pixmap = xcb_generate_id(s.connection);
    xcb_create_pixmap(s.connection, s.screen->root_depth, pixmap, s.screen->root, uint16_t(s.width),
        uint16_t(s.height));
    xcb_gcontext_t gc = xcb_generate_id(s.connection);
    xcb_create_gc(s.connection, gc, pixmap, 0, nullptr);
    int band = std::max(1, int((1 << 18) / (s.width * 4)));
    for (int y = 0; y < s.height; y += band) {
        int rows = std::min(band, s.height - y);
        xcb_put_image(s.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(s.width),
            uint16_t(rows), 0, int16_t(y), 0, s.screen->root_depth,
            uint32_t(size_t(s.width) * rows * 4),
            reinterpret_cast<const uint8_t*>(&pixels[size_t(y) * s.width]));
    }
    xcb_change_window_attributes(s.connection, s.screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(s.connection, 0, s.screen->root, 0, 0, 0, 0);
    xcb_free_pixmap(s.connection, pixmap);
    xcb_free_gc(s.connection, gc);
    free(xcb_get_input_focus_reply(s.connection, xcb_get_input_focus(s.connection), nullptr));
}

void wait_still(const Screen& s, int stillMs, int maxMs)
{
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start)
                       .count());
    };
    std::vector<uint32_t> last = grab(s);
    auto lastChange = std::chrono::steady_clock::now();
    while (elapsed() < maxMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<uint32_t> now = grab(s);
        if (now != last) {
            last.swap(now);
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange
            >= std::chrono::milliseconds(stillMs)) {
            printf("%d\n", elapsed());
            return;
        }
    }
    die("the screen did not come to rest");
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "desktop" && argc == 2) {
        Screen s = open_screen();
        desktop(s);
        xcb_disconnect(s.connection);
    } else if (command == "save" && argc == 3) {
        Screen s = open_screen();
        save(s, argv[2]);
        xcb_disconnect(s.connection);
    } else if (command == "pixel" && argc == 4) {
        Screen s = open_screen();
        int x = atoi(argv[2]), y = atoi(argv[3]);
        if (x < 0 || y < 0 || x >= s.width || y >= s.height)
            die("the pixel lies outside the screen");
        uint32_t p = grab(s)[size_t(y) * s.width + x];
        printf("%u %u %u\n", p >> 16, (p >> 8) & 0xff, p & 0xff);
        xcb_disconnect(s.connection);
    } else if (command == "wait-still" && argc == 4) {
        Screen s = open_screen();
        wait_still(s, atoi(argv[2]), atoi(argv[3]));
        xcb_disconnect(s.connection);
    } else {
        fprintf(stderr,
            "usage: xshot desktop | xshot save FILE.png | xshot wait-still MS MAX | xshot pixel X "
            "Y\n");
        return 2;
    }
    return 0;
}
