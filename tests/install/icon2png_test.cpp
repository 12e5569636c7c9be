// SPDX-License-Identifier: MIT
// The menu-icon converter: colours and transparency taken from the colour map, crisp
// nearest-neighbour enlargement, and bad input refused without touching the output.
#include "GraphicsDefs.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the converter as a separate process and judges it by its exit status, its printed text and
// the PNG file it leaves. A test writes a raw file of colour-map indices with WriteIcon, passes
// the command line to Convert, and turns the PNG back into RGBA pixels with Read. The expected
// colours come from system_colors(), either directly or through IndexOf, which goes from a pixel
// back to its index. The files the tests write lie in a temporary folder that is made before each
// test and removed after it, so no test sees another's files.
struct Outcome {
    int status;
    std::string output;
};

// A Picture stays 0 by 0 with no pixels when Read cannot open the file, so tests assert the width
// and height before they call At.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8> rgba;

    // Rows are packed, four bytes to a pixel: in a picture 16 wide, At(15, 15) starts at byte (15
    // * 16 + 15) * 4 = 1020. Nothing checks the range here.
    const uint8* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

class Icon2PngTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/icon2png-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fDir = pattern;
    }

    void TearDown() override { fs::remove_all(fDir); }

    fs::path WriteIcon(const std::string& name, const std::vector<uint8>& indices)
    {
        fs::path path = fDir / name;
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the converter starts. An empty vector still creates a file, of 0 bytes.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(indices.data()), std::streamsize(indices.size()));
        return path;
    }

    // Runs the converter with the given arguments (already quoted for the shell).
    Outcome Convert(const std::string& arguments)
    {
        fs::path log = fDir / "log";
        // The order of the redirections matters: standard error joins standard output only after
        // that has been sent to the log, so one text holds both.
        std::string command
            = std::string(ICON2PNG_PATH) + " " + arguments + " >" + log.string() + " 2>&1";
        int raw = std::system(command.c_str());
        std::ifstream in(log);
        std::string text { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        // std::system returns a wait status, from which the exit code has to be unpacked. A shell
        // that did not exit normally gives -1, which matches no status a test expects.
        return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text };
    }

    static Picture Read(const fs::path& path)
    {
        Picture picture;
        png_image image;
        // libpng's simplified interface needs the structure zeroed and its version field set
        // before the first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            ADD_FAILURE() << "cannot read " << path << ": " << image.message;
            return picture;
        }
        // Asks libpng to convert whatever the file holds to 8-bit RGBA. It must come before
        // PNG_IMAGE_SIZE, which works out the buffer's size from the format.
        image.format = PNG_FORMAT_RGBA;
        picture.width = int(image.width);
        picture.height = int(image.height);
        picture.rgba.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
            ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
        return picture;
    }

    // The colour-map index whose colour the pixel has; the map's colours are all different.
    static int IndexOf(const uint8* pixel)
    {
        const color_map* map = system_colors();
        // Index 255, the transparent one, is left out, and a match needs full opacity, so a
        // transparent pixel or a colour outside the map gives -1.
        for (int i = 0; i < 255; i++) {
            const rgb_color& c = map->color_list[i];
            if (c.red == pixel[0] && c.green == pixel[1] && c.blue == pixel[2] && pixel[3] == 255)
                return i;
        }
        return -1;
    }

    fs::path fDir;
};

TEST_F(Icon2PngTest, EveryIndexTakesItsColourAndTheTransparentOneHasNone)
{
    // A 16 x 16 icon holds each of the 256 indices exactly once.
    std::vector<uint8> indices(256);
    for (int i = 0; i < 256; i++)
        indices[i] = uint8(i);
    fs::path input = WriteIcon("mini.cmap8", indices);
    fs::path output = fDir / "mini.png";

    // Size 16 is the icon's own size, so one output pixel stands for one index.
    Outcome run = Convert(input.string() + " 16 " + output.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");

    Picture picture = Read(output);
    ASSERT_EQ(picture.width, 16);
    ASSERT_EQ(picture.height, 16);
    const color_map* map = system_colors();
    for (int i = 0; i < 255; i++) {
        // Index 37, for example, is expected at column 37 % 16 = 5 of row 37 / 16 = 2.
        const uint8* p = picture.At(i % 16, i / 16);
        const rgb_color& c = map->color_list[i];
        EXPECT_EQ(p[0], c.red) << "index " << i;
        EXPECT_EQ(p[1], c.green) << "index " << i;
        EXPECT_EQ(p[2], c.blue) << "index " << i;
        EXPECT_EQ(p[3], 255) << "index " << i;
    }
    // Index 255 falls in the last corner, 15 and 15. Only its alpha is checked, since the colour
    // under a fully transparent pixel does not show.
    const uint8* transparent = picture.At(15, 15);
    EXPECT_EQ(transparent[3], 0);
}

// Enlarging must keep every source pixel, in order, each as a block of whole pixels no
// wider than the scale factor rounded up: nothing dropped, nothing blended.
TEST_F(Icon2PngTest, EnlargesWithNearestNeighbourKeepingEveryPixel)
{
    struct Case {
        int size;
        int widest;
    };
    // The widest block is size / 32 rounded up: 48 / 32 = 1.5 gives 2, and 100 / 32 = 3.125 gives
    // 4.
    for (Case c : { Case { 32, 1 }, Case { 48, 2 }, Case { 64, 2 }, Case { 100, 4 } }) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        // Columns and rows numbered by their colour: the icon's index is its column in one
        // file and its row in the other.
        std::vector<uint8> byColumn(1024), byRow(1024);
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < 32; x++) {
                byColumn[size_t(y) * 32 + x] = uint8(x);
                byRow[size_t(y) * 32 + x] = uint8(y);
            }
        }
        // Each file shows one axis only. The column file is read along the rows of the picture and
        // the row file down its columns, so in both the index should climb from 0 to 31.
        for (auto [name, indices, alongRows] :
            { std::tuple { "columns", byColumn, true }, std::tuple { "rows", byRow, false } }) {
            SCOPED_TRACE(name);
            fs::path input = WriteIcon(std::string(name) + ".cmap8", indices);
            fs::path output = fDir / (std::string(name) + ".png");
            Outcome run
                = Convert(input.string() + " " + std::to_string(c.size) + " " + output.string());
            ASSERT_EQ(run.status, 0) << run.output;
            Picture picture = Read(output);
            ASSERT_EQ(picture.width, c.size);
            ASSERT_EQ(picture.height, c.size);

            for (int line = 0; line < c.size; line++) {
                // Starting at -1 forces the first pixel to be index 0. After that the index may
                // only repeat or go up by one, so a dropped or swapped source pixel fails at once.
                int previous = -1;
                int block = 0;
                for (int i = 0; i < c.size; i++) {
                    int source = IndexOf(alongRows ? picture.At(i, line) : picture.At(line, i));
                    ASSERT_GE(source, 0) << "a blended pixel at " << i << " of line " << line;
                    if (source == previous) {
                        block++;
                    } else {
                        ASSERT_EQ(source, previous + 1) << "at " << i << " of line " << line;
                        block = 1;
                    }
                    ASSERT_LE(block, c.widest) << "at " << i << " of line " << line;
                    previous = source;
                }
                // Without this, a line that climbed correctly but stopped at 20, say, would pass.
                ASSERT_EQ(previous, 31) << "line " << line << " ends early";
            }
        }
    }
}

TEST_F(Icon2PngTest, BadInputIsRefusedAndLeavesTheOutputAlone)
{
    std::vector<uint8> icon(1024, 5);
    fs::path good = WriteIcon("good.cmap8", icon);
    // 1000 lies between 31 * 31 = 961 and 32 * 32 = 1024, so no whole side fits it.
    fs::path notSquare = WriteIcon("odd.cmap8", std::vector<uint8>(1000, 5));
    fs::path empty = WriteIcon("empty.cmap8", {});
    fs::path output = fDir / "out.png";
    // This folder is never created, so the output cannot be opened there.
    fs::path readOnlyDir = fDir / "no-such-folder" / "out.png";

    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        { good.string() + " 32", 2, "usage: icon2png" },
        { good.string() + " 32 " + output.string() + " extra", 2, "usage: icon2png" },
        { (fDir / "missing.cmap8").string() + " 32 " + output.string(), 1,
            "icon2png: cannot open" },
        { notSquare.string() + " 32 " + output.string(), 1, "1000 bytes, which is not a square" },
        { empty.string() + " 32 " + output.string(), 1, "0 bytes, which is not a square" },
        { good.string() + " 0 " + output.string(), 1, "size \"0\" is not a whole number" },
        { good.string() + " 12x " + output.string(), 1, "size \"12x\" is not a whole number" },
        { good.string() + " -3 " + output.string(), 1, "size \"-3\" is not a whole number" },
        { good.string() + " 99999 " + output.string(), 1, "size \"99999\" is not a whole number" },
        { good.string() + " 32 " + readOnlyDir.string(), 1, "icon2png: cannot write" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        {
            // The old output is written afresh for each case, and the inner block closes the
            // stream before the converter runs.
            std::ofstream(output) << "previous icon";
        }
        Outcome run = Convert(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Exactly one newline means that a refusal is a single line of text.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;

        std::ifstream in(output);
        std::string kept { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        EXPECT_EQ(kept, "previous icon");
        EXPECT_FALSE(fs::exists(fDir / "out.png.partial"));
    }
}

} // namespace
