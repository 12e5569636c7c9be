// The desktop screenshot's own parts, without a desktop: the file a portal names, and the
// PNG read back as the screen's pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DesktopShot.h"
#include "PngWriter.h"

using BPrivate::DesktopShot;

TEST(DesktopShot, OnlyALocalFileUriNamesAPath)
{
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        { "file:///tmp/Screenshot.png", "/tmp/Screenshot.png" },
        { "file://localhost/tmp/a.png", "/tmp/a.png" },
        { "file:///home/u/Pictures/Screenshot%20from%202027.png",
            "/home/u/Pictures/Screenshot from 2027.png" },
        { "file:///tmp/100%25.png", "/tmp/100%.png" },
        // A NUL escape would cut the path where it stands.
        { "file:///tmp/a%00/etc/passwd", "" },
        { "file://otherhost/tmp/a.png", "" },
        { "https://example.org/a.png", "" },
        { "/tmp/a.png", "" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopShot::PathOfUri(c.uri), c.path) << c.uri;
}

TEST(DesktopShot, APngIsReadAsTheScreensPixels)
{
    char path[] = "/tmp/desktop-shot-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Three pixels a row, two rows, with a stride wider than the row.
    const uint32_t rgb[]
        = { 0x00ff0000, 0x0000ff00, 0x000000ff, 0, 0x00ffffff, 0x00102030, 0x00000000, 0 };
    std::string error;
    ASSERT_TRUE(png_writer::write(path, 3, 2, png_writer::Pixels::kXrgb32, rgb, 16, &error))
        << error;
    DesktopShot::Picture picture;
    std::string why;
    ASSERT_TRUE(DesktopShot::ReadPng(path, &picture, &why)) << why;
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    ASSERT_EQ(picture.pixels.size(), 6u);
    const uint32_t wanted[] = { 0x00ff0000, 0x0000ff00, 0x000000ff, 0x00ffffff, 0x00102030, 0 };
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(picture.pixels[i] & 0xffffff, wanted[i]) << i;
    // What is not a PNG says so, and the file is left for its owner.
    FILE* file = fopen(path, "w");
    ASSERT_TRUE(file);
    fputs("not a picture", file);
    fclose(file);
    EXPECT_FALSE(DesktopShot::ReadPng(path, &picture, &why));
    EXPECT_NE(why.find(path), std::string::npos) << why;
    unlink(path);
    EXPECT_FALSE(DesktopShot::ReadPng("/nonexistent/shot.png", &picture, &why));
}
