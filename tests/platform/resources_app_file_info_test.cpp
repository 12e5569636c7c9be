// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppFileInfo.h"
#include "Bitmap.h"
#include "File.h"
#include "ResourceTestData.h"
#include "storage/ResourceWriter.h"

using BPrivate::ResourceEntry;
using BPrivate::ResourceWriter;
using Bytes = std::vector<uint8>;
using resource_test::Entry;
using resource_test::IconPixels;

namespace {

// Checks how BAppFileInfo::GetIcon fetches an icon from the resources attached to an executable.
// The fixture copies /bin/true into a scratch folder for each test, ResourceWriter adds the icons
// to that copy, and a BFile opened on it afterwards is handed to BAppFileInfo. Icons that arrive
// are compared with IconPixels, as colour map indices or as 32-bit colours. Calls that must fail
// get a bitmap filled with 0xa5, and PixelsOf then shows that no byte of it changed.
Bytes PixelsOf(const BBitmap& bitmap)
{
    const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
    return Bytes(bits, bits + bitmap.BitsLength());
}

class AppFileInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/app_file_info_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fScratch = pattern;
        fProgram = fScratch + "/program";
        std::filesystem::copy_file("/bin/true", fProgram);
    }
    void TearDown() override { std::filesystem::remove_all(fScratch); }

    // One call must carry all the entries the program is to have, because WriteTo replaces an
    // earlier block instead of adding to it. A failed ASSERT here ends the helper but not the test
    // that called it.
    void WriteResources(const std::vector<ResourceEntry>& entries)
    {
        ResourceWriter writer;
        std::string error;
        for (const ResourceEntry& entry : entries)
            ASSERT_EQ(writer.Add(entry, &error), B_OK) << error;
        ASSERT_EQ(writer.WriteTo(fProgram.c_str(), &error), B_OK) << error;
    }

    void WriteStandardIcons()
    {
        WriteResources({ Entry(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", IconPixels(32)),
            Entry(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", IconPixels(16)) });
    }

    std::string fScratch;
    std::string fProgram;
};

TEST_F(AppFileInfoTest, IconsArriveAsColourMapIndices)
{
    WriteStandardIcons();
    BFile file(fProgram.c_str(), B_READ_ONLY);
    BAppFileInfo info(&file);
    ASSERT_EQ(info.InitCheck(), B_OK);

    for (int side : { 32, 16 }) {
        SCOPED_TRACE(side);
        // BRect edges are inclusive, so 0 to side - 1 spans side pixels. The same number serves as
        // the icon_size, whose values are the side lengths 32 and 16.
        BBitmap icon(BRect(0, 0, side - 1, side - 1), B_CMAP8);
        ASSERT_EQ(info.GetIcon(&icon, icon_size(side)), B_OK);
        Bytes expected = IconPixels(side);
        const uint8* bits = static_cast<const uint8*>(icon.Bits());
        for (int y = 0; y < side; y++) {
            // Compared row by row because the bitmap's rows may be longer than the icon's, which
            // lie side bytes apart.
            ASSERT_EQ(
                memcmp(bits + y * icon.BytesPerRow(), expected.data() + y * side, size_t(side)), 0)
                << "row " << y;
        }
    }
}

TEST_F(AppFileInfoTest, IconIsConvertedIntoThirtyTwoBitBitmaps)
{
    WriteStandardIcons();
    BFile file(fProgram.c_str(), B_READ_ONLY);
    BAppFileInfo info(&file);
    Bytes indices = IconPixels(32);
    const color_map* map = system_colors();

    for (color_space space : { B_RGB32, B_RGBA32 }) {
        SCOPED_TRACE(space);
        BBitmap icon(BRect(0, 0, 31, 31), space);
        ASSERT_EQ(info.GetIcon(&icon, B_LARGE_ICON), B_OK);
        int transparent = 0;
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < 32; x++) {
                // Four bytes a pixel, checked below in the order blue, green, red, alpha.
                const uint8* pixel
                    = static_cast<const uint8*>(icon.Bits()) + y * icon.BytesPerRow() + 4 * x;
                uint8 index = indices[size_t(y * 32 + x)];
                rgb_color c = map->color_list[index];
                uint8 alpha = 255;
                // The transparent index is not looked up in the colour map: it becomes
                // B_TRANSPARENT_COLOR with alpha 0, while the other indices get alpha 255. This is
                // asked of B_RGB32 as well as B_RGBA32.
                if (index == B_TRANSPARENT_MAGIC_CMAP8) {
                    c = B_TRANSPARENT_COLOR;
                    alpha = 0;
                    transparent++;
                }
                ASSERT_EQ(pixel[0], c.blue) << x << "," << y;
                ASSERT_EQ(pixel[1], c.green) << x << "," << y;
                ASSERT_EQ(pixel[2], c.red) << x << "," << y;
                ASSERT_EQ(pixel[3], alpha) << x << "," << y;
            }
        }
        // Without a transparent pixel in the icon the branch above would never have been tried.
        EXPECT_GT(transparent, 0);
    }
}

TEST_F(AppFileInfoTest, IconIsAlsoFoundByItsName)
{
    // Id 7 instead of the usual 101, so a search by id 101 finds nothing and only the name can
    // lead to the icon.
    WriteResources({ Entry(B_LARGE_ICON_TYPE, 7, "BEOS:L:STD_ICON", IconPixels(32)) });
    BFile file(fProgram.c_str(), B_READ_ONLY);
    BAppFileInfo info(&file);
    BBitmap icon(BRect(0, 0, 31, 31), B_CMAP8);
    EXPECT_EQ(info.GetIcon(&icon, B_LARGE_ICON), B_OK);
    // Compares the whole buffer, so it also requires that the bitmap's rows carry no padding.
    EXPECT_EQ(PixelsOf(icon), IconPixels(32));
}

// One GetIcon call that must fail, with the resources to write, the bitmap to offer and the size
// to ask for. With writeBlock false the program has no block at all, which gives
// B_ENTRY_NOT_FOUND; a block without the wanted icon gives B_NAME_NOT_FOUND.
struct IconFailure {
    const char* label;
    std::vector<ResourceEntry> resources;
    bool writeBlock;
    BRect bounds;
    color_space space;
    icon_size which;
    status_t status;
};

TEST_F(AppFileInfoTest, FailuresLeaveTheBitmapAlone)
{
    const char mime[] = "application/x-vnd.Be-elfexecutable";
    const std::vector<ResourceEntry> icons
        = { Entry(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", IconPixels(32)),
              Entry(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", IconPixels(16)) };
    const BRect large(0, 0, 31, 31);
    const BRect mini(0, 0, 15, 15);
    const IconFailure cases[] = {
        { "no resource block", {}, false, large, B_CMAP8, B_LARGE_ICON, B_ENTRY_NOT_FOUND },
        { "no icon in the block",
            { Entry(B_MIME_STRING_TYPE, 2, "BEOS:TYPE", Bytes(mime, mime + sizeof(mime))) }, true,
            large, B_CMAP8, B_LARGE_ICON, B_NAME_NOT_FOUND },
        { "only the other size", { icons[1] }, true, large, B_CMAP8, B_LARGE_ICON,
            B_NAME_NOT_FOUND },
        { "icon of the wrong length",
            { Entry(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", Bytes(1000, 1)) }, true, large,
            B_CMAP8, B_LARGE_ICON, B_BAD_DATA },
        { "mini icon of the large icon's length",
            { Entry(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", IconPixels(32)) }, true, mini,
            B_CMAP8, B_MINI_ICON, B_BAD_DATA },
        { "bitmap too small", icons, true, mini, B_CMAP8, B_LARGE_ICON, B_BAD_VALUE },
        { "bitmap too large", icons, true, BRect(0, 0, 32, 32), B_RGB32, B_LARGE_ICON,
            B_BAD_VALUE },
        { "bitmap too wide", icons, true, BRect(0, 0, 31, 15), B_CMAP8, B_MINI_ICON, B_BAD_VALUE },
        { "unknown icon size", icons, true, large, B_CMAP8, icon_size(24), B_BAD_VALUE },
    };
    for (const IconFailure& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a program without a block, so nothing of the case before can
        // answer for it. The old copy has to go first, since copy_file fails when the target
        // exists.
        std::filesystem::remove(fProgram);
        std::filesystem::copy_file("/bin/true", fProgram);
        if (c.writeBlock)
            WriteResources(c.resources);

        BFile file(fProgram.c_str(), B_READ_ONLY);
        BAppFileInfo info(&file);
        // Attaching to the file succeeds even with no block or a bad icon; the trouble only shows
        // in GetIcon.
        ASSERT_EQ(info.InitCheck(), B_OK);
        BBitmap icon(c.bounds, c.space);
        ASSERT_TRUE(icon.IsValid());
        memset(icon.Bits(), 0xa5, size_t(icon.BitsLength()));
        EXPECT_EQ(info.GetIcon(&icon, c.which), c.status);
        EXPECT_EQ(PixelsOf(icon), Bytes(size_t(icon.BitsLength()), 0xa5));
    }
}

TEST_F(AppFileInfoTest, NeedsAnOpenReadableFile)
{
    WriteStandardIcons();
    BBitmap icon(BRect(0, 0, 31, 31), B_CMAP8);
    memset(icon.Bits(), 0xa5, size_t(icon.BitsLength()));

    BAppFileInfo info;
    EXPECT_EQ(info.InitCheck(), B_NO_INIT);
    EXPECT_EQ(info.GetIcon(&icon, B_LARGE_ICON), B_NO_INIT);
    EXPECT_EQ(info.SetTo(nullptr), B_BAD_VALUE);
    BFile closed(fProgram.c_str(), B_READ_ONLY);
    closed.Unset();
    EXPECT_EQ(info.SetTo(&closed), B_BAD_VALUE);
    // The status of the failed SetTo sticks: the answer is now B_BAD_VALUE, no longer the
    // B_NO_INIT of an object that was never set.
    EXPECT_EQ(info.GetIcon(&icon, B_LARGE_ICON), B_BAD_VALUE);
    BFile missing((fScratch + "/missing").c_str(), B_READ_ONLY);
    EXPECT_EQ(info.SetTo(&missing), B_BAD_VALUE);
    EXPECT_EQ(PixelsOf(icon), Bytes(size_t(icon.BitsLength()), 0xa5));

    BFile file(fProgram.c_str(), B_READ_ONLY);
    // The same object works again after failed calls, once it is given an open file.
    ASSERT_EQ(info.SetTo(&file), B_OK);
    EXPECT_EQ(info.GetIcon(nullptr, B_LARGE_ICON), B_BAD_VALUE);
    EXPECT_EQ(info.GetIcon(&icon, B_LARGE_ICON), B_OK);
    EXPECT_EQ(PixelsOf(icon), IconPixels(32));
}

} // namespace
