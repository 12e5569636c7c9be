// Text: widths and line metrics that fit the dialog's frames, anti-aliased drawing that
// stays inside its box and its clip, UTF-8 decoding, first use from several threads, and
// what happens without any font.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <pixman.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Font.h"
#include "Painter.h"
#include "Region.h"
#include "TextRenderer.h"

using BPrivate::draw_string;
using BPrivate::Painter;
using BPrivate::Region;
using BPrivate::string_width;

namespace {

const rgb_color kBlack = make_color(0, 0, 0);
const rgb_color kWhite = make_color(255, 255, 255);

// An x8r8g8b8 back buffer with a painter whose origin is (0, 0) and whose clip is the
// whole buffer unless a test narrows it.
struct Canvas {
    Canvas(int w, int h, rgb_color fill)
        : width(w)
        , height(h)
        , pixels(size_t(w * h))
    {
        for (auto& p : pixels)
            p = pack(fill);
        image = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
        painter = std::make_unique<Painter>(image);
        painter->SetClip(Region(BRect(0, 0, float(w - 1), float(h - 1))));
    }
    ~Canvas()
    {
        painter.reset();
        pixman_image_unref(image);
    }
    static uint32 pack(rgb_color c)
    {
        return 0xff000000u | (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
    }
    rgb_color At(int x, int y) const
    {
        uint32 p = pixels[size_t(y * width + x)];
        return make_color(uint8(p >> 16), uint8(p >> 8), uint8(p));
    }
    // The bounds of the pixels that differ from `fill`, inclusive; invalid if none do.
    BRect Changed(rgb_color fill) const
    {
        BRect bounds;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                if (pixels[size_t(y * width + x)] != pack(fill))
                    bounds = bounds | BRect(float(x), float(y), float(x), float(y));
            }
        }
        return bounds;
    }

    int width;
    int height;
    std::vector<uint32> pixels;
    pixman_image_t* image;
    std::unique_ptr<Painter> painter;
};

font_height plain_height()
{
    font_height height;
    be_plain_font->GetHeight(&height);
    return height;
}

} // namespace

// fontconfig 2.14 loses a few hundred bytes, once, while it parses its configuration files.
// That is not ours to mend, and the leak check of a sanitised build must not fail on it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

TEST(TextMetrics, WidthGrowsWithTheTextAndAddsUp)
{
    EXPECT_EQ(string_width(""), 0);
    EXPECT_EQ(string_width(nullptr), 0);
    float o = string_width("O");
    float ok = string_width("OK");
    float okCancel = string_width("OKCancel");
    EXPECT_GT(o, 0);
    EXPECT_GT(ok, o);
    EXPECT_GT(okCancel, ok);
    // Kerning and hinting may move a pair by a pixel or two, no more.
    EXPECT_NEAR(okCancel, ok + string_width("Cancel"), 2);
    // Widths are whole pixels, so that centring a label lands on the pixel grid.
    EXPECT_EQ(okCancel, std::round(okCancel));
    // Ten times the text is ten times as wide, give or take the kerning at the seams.
    std::string many;
    for (int i = 0; i < 10; i++)
        many += "Cancel ";
    EXPECT_NEAR(string_width(many.c_str()), 10 * string_width("Cancel "), 10);
}

TEST(TextMetrics, DialogTextsFitTheirFrames)
{
    // The room each text has: a button's width less a bevel and some air on each side,
    // the menu field's box less its pop-up mark, and a label's width as far as the
    // window's right edge (labels start at x = 85 in a window 410 pixels wide).
    const float okButton = 81 - 2 * 8;
    const float cancelButton = 84 - 2 * 8;
    const float menuBox = 241 - 24;
    const float label = 410 - 85;
    struct Case {
        const char* text;
        float room;
    };
    const Case cases[] = {
        { "OK", okButton },
        { "Cancel", cancelButton },
        { "What do you want the computer to do?", 353 },
        { "What do you want the computer to do?", label },
        { "Shut down", menuBox },
        { "Restart", menuBox },
        { "Lock Workstation", menuBox },
        { "Stand by", menuBox },
        { "Screen Saver", menuBox },
        { "Shuts down BeOS so that you can safely turn off power.", label },
        { "Shuts down BeOS and starts BeOS again.", label },
        { "Locks this BeOS Workstation.", label },
        { "Maintains your session on low power with data still in memory", label },
        { "Starts your current screen saver.", label },
    };
    for (const Case& c : cases) {
        float width = be_plain_font->StringWidth(c.text);
        EXPECT_GT(width, 0) << c.text;
        EXPECT_LE(width, c.room) << c.text;
    }
}

TEST(TextMetrics, LineFitsTheSmallestFrame)
{
    font_height height = plain_height();
    EXPECT_GT(height.ascent, height.descent);
    EXPECT_GT(height.descent, 0);
    EXPECT_GE(height.leading, 0);
    float line = height.ascent + height.descent + height.leading;
    // Legible, and inside the 20-pixel menu field with a pixel of frame and air each side.
    EXPECT_GE(line, 11);
    EXPECT_LE(line, 20 - 4);
    for (float value : { height.ascent, height.descent, height.leading })
        EXPECT_EQ(value, std::round(value));

    font_height viaRenderer;
    BPrivate::get_font_height(&viaRenderer);
    EXPECT_EQ(viaRenderer.ascent, height.ascent);
    EXPECT_EQ(viaRenderer.descent, height.descent);
    EXPECT_EQ(viaRenderer.leading, height.leading);
}

TEST(TextMetrics, FontsCopyResizeAndClamp)
{
    EXPECT_EQ(BFont(), *be_plain_font);
    EXPECT_EQ(BFont(nullptr), *be_plain_font);
    EXPECT_EQ(be_plain_font->Size(), B_DEFAULT_FONT_SIZE);
    EXPECT_EQ(be_bold_font->Size(), B_DEFAULT_FONT_SIZE);
    EXPECT_EQ(be_bold_font->Face(), B_BOLD_FACE);
    EXPECT_EQ(BFont(be_bold_font), *be_bold_font);

    const char* text = "What do you want the computer to do?";
    EXPECT_EQ(string_width(text, be_plain_font), string_width(text));
    EXPECT_GE(be_bold_font->StringWidth(text), be_plain_font->StringWidth(text));

    BFont large;
    large.SetSize(20);
    font_height largeHeight;
    large.GetHeight(&largeHeight);
    EXPECT_GT(large.StringWidth(text), 1.5f * be_plain_font->StringWidth(text));
    EXPECT_GT(largeHeight.ascent, plain_height().ascent);

    BFont font;
    font.SetSize(-3);
    EXPECT_EQ(font.Size(), B_MIN_FONT_SIZE);
    font.SetSize(1e9f);
    EXPECT_EQ(font.Size(), B_MAX_FONT_SIZE);
    font.SetSize(std::nanf(""));
    EXPECT_EQ(font.Size(), B_MAX_FONT_SIZE);
    // The extremes still measure without trouble.
    EXPECT_GT(font.StringWidth("W"), 100);
    font.SetSize(B_MIN_FONT_SIZE);
    EXPECT_GE(font.StringWidth("W"), 0);
}

TEST(TextMetrics, LengthLimitsTheBytesRead)
{
    EXPECT_EQ(be_plain_font->StringWidth("Cancel", 3), string_width("Can"));
    EXPECT_EQ(be_plain_font->StringWidth("Cancel", 0), 0);
    EXPECT_EQ(be_plain_font->StringWidth("Cancel", -1), string_width("Cancel"));
    EXPECT_EQ(be_plain_font->StringWidth("Cancel", 100), string_width("Cancel"));
    // A buffer without a terminating NUL, ending where its allocation ends.
    auto bytes = std::make_unique<char[]>(6);
    std::memcpy(bytes.get(), "Cancel", 6);
    EXPECT_EQ(be_plain_font->StringWidth(bytes.get(), 6), string_width("Cancel"));
    // A length that cuts a character in two leaves a truncated sequence.
    EXPECT_EQ(string_width("\xC3\xA9", 1), string_width("\xEF\xBF\xBD"));
}

TEST(Utf8, IllFormedBytesCountAsReplacementCharacters)
{
    const char* replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* input;
        std::string same;
    };
    const std::string r = replacement;
    const Case cases[] = {
        { "a\xFF"
          "b",
            "a" + r + "b" },
        { "a\xC3", "a" + r },
        { "\xC3(", r + "(" },
        { "\xE2\x82", r },
        { "\xE2\x82(", r + "(" },
        { "\xC0\xAF", r + r },
        { "\xED\xA0\x80", r + r + r },
        { "\xF4\x90\x80\x80", r + r + r + r },
        { "\x80\x80", r + r },
        { "O\nK\t", "OK" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(string_width(c.input), string_width(c.same.c_str())) << c.same;
    // A well-formed sequence is one character, not two replacements.
    EXPECT_LT(string_width("\xC3\xA9"), string_width((r + r).c_str()));
    EXPECT_GT(string_width("\xC3\xA9"), 0);
    EXPECT_GT(string_width("\xF0\x9F\x98\x80"), 0);
}

TEST(TextDrawing, InkStaysInsideTheTextBox)
{
    const font_height height = plain_height();
    const char* texts[]
        = { "OK", "Cancel", "Lock Workstation", "What do you want the computer to do?",
              "Maintains your session on low power with data still in memory" };
    for (const char* text : texts) {
        Canvas canvas(400, 30, kWhite);
        const BPoint baseline(12, 18);
        draw_string(*canvas.painter, text, baseline, kBlack);
        float width = string_width(text);
        BRect box(baseline.x, baseline.y - height.ascent + 1, baseline.x + width - 1,
            baseline.y + height.descent);
        BRect changed = canvas.Changed(kWhite);
        ASSERT_TRUE(changed.IsValid()) << text;
        EXPECT_TRUE(box.Contains(changed))
            << text << ": ink at (" << changed.left << ", " << changed.top << ")-(" << changed.right
            << ", " << changed.bottom << ")";
        // The letters sit on the baseline row and reach well up into the ascent.
        EXPECT_GE(changed.bottom, baseline.y) << text;
        EXPECT_LE(changed.top, baseline.y - height.ascent / 2) << text;

        // Black on white gives greys: solid stems, and anti-aliased edges in between.
        int solid = 0;
        int partial = 0;
        for (int y = 0; y < canvas.height; y++) {
            for (int x = 0; x < canvas.width; x++) {
                rgb_color c = canvas.At(x, y);
                EXPECT_TRUE(c.red == c.green && c.green == c.blue);
                if (c.red < 64)
                    solid++;
                else if (c.red < 224)
                    partial++;
            }
        }
        EXPECT_GT(solid, 0) << text;
        EXPECT_GT(partial, 0) << text;
    }
}

TEST(TextDrawing, HonoursTheClip)
{
    const char* text = "Cancel";
    const BPoint baseline(4, 16);
    Canvas whole(60, 24, kWhite);
    draw_string(*whole.painter, text, baseline, kBlack);

    // A clip that leaves out the right half of the text, then one that leaves out a band
    // through its middle.
    const int split = int(baseline.x + string_width(text) / 2);
    Region leftOnly(BRect(0, 0, float(split - 1), 23));
    Region band(BRect(0, 0, 59, 23));
    band.Exclude(BRect(0, 10, 59, 13));
    for (const Region& clip : { leftOnly, band }) {
        Canvas clipped(60, 24, kWhite);
        clipped.painter->SetClip(clip);
        draw_string(*clipped.painter, text, baseline, kBlack);
        bool inkInside = false;
        for (int y = 0; y < 24; y++) {
            for (int x = 0; x < 60; x++) {
                rgb_color expected
                    = clip.Contains(BPoint(float(x), float(y))) ? whole.At(x, y) : kWhite;
                ASSERT_EQ(clipped.At(x, y), expected) << x << ", " << y;
                inkInside = inkInside || expected != kWhite;
            }
        }
        EXPECT_TRUE(inkInside);
    }

    // An empty clip draws nothing at all.
    Canvas none(60, 24, kWhite);
    none.painter->SetClip(Region());
    draw_string(*none.painter, text, baseline, kBlack);
    EXPECT_FALSE(none.Changed(kWhite).IsValid());
}

TEST(TextDrawing, FollowsThePainterOrigin)
{
    Canvas atZero(50, 30, kWhite);
    draw_string(*atZero.painter, "OK", BPoint(3, 14), kBlack);
    Canvas shifted(50, 30, kWhite);
    shifted.painter->SetOrigin(BPoint(7, 5));
    draw_string(*shifted.painter, "OK", BPoint(3, 14), kBlack);
    for (int y = 0; y < 25; y++) {
        for (int x = 0; x < 43; x++)
            ASSERT_EQ(shifted.At(x + 7, y + 5), atZero.At(x, y)) << x << ", " << y;
    }
    // Text drawn far outside the buffer, or with its pen far to the left, draws nothing.
    Canvas away(50, 30, kWhite);
    draw_string(*away.painter, "OK", BPoint(-1e6f, 14), kBlack);
    draw_string(*away.painter, "OK", BPoint(3, 1e12f), kBlack);
    draw_string(*away.painter, "OK", BPoint(std::nanf(""), 14), kBlack);
    EXPECT_FALSE(away.Changed(kWhite).IsValid());
}

TEST(TextDrawing, BlendsTheColourOverWhatIsBelow)
{
    const rgb_color blue = make_color(0, 0, 255);
    Canvas canvas(60, 24, blue);
    draw_string(*canvas.painter, "OK", BPoint(4, 16), make_color(255, 0, 0));
    int edges = 0;
    for (int y = 0; y < 24; y++) {
        for (int x = 0; x < 60; x++) {
            rgb_color c = canvas.At(x, y);
            // Each pixel is red over blue in proportion to the glyph's coverage.
            EXPECT_EQ(c.green, 0);
            EXPECT_NEAR(int(c.red) + int(c.blue), 255, 2) << x << ", " << y;
            if (c.red > 32 && c.blue > 32)
                edges++;
        }
    }
    EXPECT_GT(edges, 0);
}

TEST(TextDrawing, IllFormedTextDrawsWithoutHarm)
{
    const char* inputs[] = { "\xFF", "OK\xC3", "\xED\xA0\x80OK", "\xF4\x90\x80\x80", "\x01\x02\n",
        "\xF0\x9F\x98\x80", "" };
    for (const char* input : inputs) {
        Canvas canvas(60, 24, kWhite);
        draw_string(*canvas.painter, input, BPoint(4, 16), kBlack);
        BRect changed = canvas.Changed(kWhite);
        // The replacement character's wide diamond may reach a pixel past its advance.
        if (changed.IsValid()) {
            EXPECT_LE(changed.right, 4 + string_width(input)) << input;
        }
    }
    Canvas canvas(60, 24, kWhite);
    draw_string(*canvas.painter, nullptr, BPoint(4, 16), kBlack);
    EXPECT_FALSE(canvas.Changed(kWhite).IsValid());
}

// The cases below run in a fresh process of their own, so that the fonts are first used
// there: by several threads at once, or with fontconfig knowing no fonts at all.
class FirstUse : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FirstUse, ThreadsStartingTogetherDrawTheSameText)
{
    auto run = [] {
        constexpr int kThreads = 8;
        const char* text = "What do you want the computer to do?";
        std::vector<std::unique_ptr<Canvas>> canvases;
        for (int i = 0; i < kThreads; i++)
            canvases.push_back(std::make_unique<Canvas>(260, 20, kWhite));
        std::vector<float> widths(kThreads);
        std::latch start(kThreads);
        // The start-up warm-up races the threads' first text too.
        BPrivate::prepare_fonts_in_background();
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++) {
            // Even threads use the plain face, odd ones the bold face.
            threads.emplace_back([&, i] {
                const BFont* font = i % 2 ? be_bold_font : be_plain_font;
                start.arrive_and_wait();
                for (int round = 0; round < 20; round++) {
                    widths[size_t(i)] = string_width(text, font);
                    draw_string(*canvases[size_t(i)]->painter, text, BPoint(2, 14), kBlack, font);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        bool same = BPrivate::fonts_available();
        for (int i = 2; i < kThreads; i++) {
            same = same && widths[size_t(i)] == widths[size_t(i % 2)]
                && canvases[size_t(i)]->pixels == canvases[size_t(i % 2)]->pixels;
        }
        same = same && canvases[0]->Changed(kWhite).IsValid();
        std::exit(same ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST_F(FirstUse, MissingFontSaysSoOnceAndEstimates)
{
    auto run = [] {
        // A fontconfig set-up that knows no fonts at all.
        char config[] = "/tmp/font_test_XXXXXX";
        int fd = mkstemp(config);
        const char empty[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        bool ok = fd >= 0 && write(fd, empty, sizeof(empty) - 1) == ssize_t(sizeof(empty) - 1);
        close(fd);
        setenv("FONTCONFIG_FILE", config, 1);
        ok = ok && !BPrivate::fonts_available();
        unlink(config);
        // Half an em per character, and nothing drawn.
        ok = ok && string_width("OK") == 2 * std::round(B_DEFAULT_FONT_SIZE / 2);
        ok = ok && string_width("\xC3\xA9t\xC3\xA9") == 3 * std::round(B_DEFAULT_FONT_SIZE / 2);
        font_height height = plain_height();
        ok = ok && height.ascent > 0 && height.descent > 0
            && height.ascent + height.descent + height.leading <= 20;
        Canvas canvas(60, 24, kWhite);
        draw_string(*canvas.painter, "OK", BPoint(4, 16), kBlack);
        draw_string(*canvas.painter, "Cancel", BPoint(4, 16), kBlack, be_bold_font);
        ok = ok && !canvas.Changed(kWhite).IsValid();
        std::exit(ok ? 0 : 1);
    };
    auto saidOnce = [](const std::string& output) {
        const std::string line = std::string(program_invocation_short_name)
            + ": no sans-serif font found (install fonts-dejavu-core)\n";
        size_t first = output.find(line);
        return first != std::string::npos && output.find(line, first + 1) == std::string::npos;
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), testing::Truly(saidOnce));
}
