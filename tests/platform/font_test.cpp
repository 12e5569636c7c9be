// SPDX-License-Identifier: MIT
// Text: widths and line metrics that fit the dialog's frames, anti-aliased drawing that
// stays inside its box and its clip, UTF-8 decoding, first use from several threads, the
// font found again through its cache, and what happens without fontconfig or any font.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <pixman.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "Font.h"
#include "HeadlessDisplay.h"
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

font_height line_height()
{
    font_height height;
    BPrivate::get_font_height(&height);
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
        float width = string_width(c.text);
        EXPECT_GT(width, 0) << c.text;
        EXPECT_LE(width, c.room) << c.text;
    }
}

TEST(TextMetrics, LineFitsTheSmallestFrame)
{
    font_height height = line_height();
    EXPECT_GT(height.ascent, height.descent);
    EXPECT_GT(height.descent, 0);
    EXPECT_GE(height.leading, 0);
    float line = height.ascent + height.descent + height.leading;
    // Legible, and inside the 20-pixel menu field with a pixel of frame and air each side.
    EXPECT_GE(line, 11);
    EXPECT_LE(line, 20 - 4);
    for (float value : { height.ascent, height.descent, height.leading })
        EXPECT_EQ(value, std::round(value));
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
        { "\xC3", r },
        { "O\nK\t", "OK" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(string_width(c.input), string_width(c.same.c_str())) << c.same;
    // A well-formed sequence is one character, not two replacements.
    EXPECT_LT(string_width("\xC3\xA9"), string_width((r + r).c_str()));
    EXPECT_GT(string_width("\xC3\xA9"), 0);
    EXPECT_GT(string_width("\xF0\x9F\x98\x80"), 0);
}

// The ink of a text lies in its box: from the pen's start to its advance, plus the one
// column that the last letter's anti-aliased edge may reach past it (Noto Sans's K and y
// do at this size, DejaVu Sans's do not), and from the ascent to the descent. Whatever face
// fontconfig gives.
TEST(TextDrawing, InkStaysInsideTheTextBox)
{
    const font_height height = line_height();
    const char* texts[]
        = { "OK", "Cancel", "Lock Workstation", "What do you want the computer to do?",
              "Maintains your session on low power with data still in memory" };
    for (const char* text : texts) {
        Canvas canvas(400, 30, kWhite);
        const BPoint baseline(12, 18);
        draw_string(*canvas.painter, text, baseline, kBlack);
        float width = string_width(text);
        BRect box(baseline.x, baseline.y - height.ascent + 1, baseline.x + width,
            baseline.y + height.descent);
        BRect changed = canvas.Changed(kWhite);
        ASSERT_TRUE(changed.IsValid()) << text;
        EXPECT_TRUE(box.Contains(changed))
            << text << ": box (" << box.left << ", " << box.top << ")-(" << box.right << ", "
            << box.bottom << "), ink at (" << changed.left << ", " << changed.top << ")-("
            << changed.right << ", " << changed.bottom << ")";
        // The advance is no wider than the ink needs: the last letter ends near it.
        EXPECT_GE(changed.right, baseline.x + width - 3) << text;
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

// The cases below run in a fresh process of their own, so that the font is first looked
// for there: by several threads at once, with a fontconfig that knows no fonts, or with no
// file descriptor left to open one.
class FirstUse : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A folder that this test and the processes of its death tests share: they run the
    // test's body again up to their own case, and find the folder through the
    // environment they inherit.
    static std::string SharedFolder()
    {
        const char* known = getenv("FONT_TEST_SHARED");
        if (known)
            return known;
        char folder[] = "/tmp/font_test_XXXXXX";
        if (!mkdtemp(folder))
            return "";
        setenv("FONT_TEST_SHARED", folder, 1);
        return folder;
    }

    // A fontconfig configuration that offers the fonts of `fonts` alone, or none at all.
    // Written once: the death tests' processes, which run the test's body again, find it
    // as it was (a cache checks the configuration's files).
    static std::string FontconfigFile(const std::string& folder, const char* fonts = nullptr)
    {
        std::string path = folder + (fonts ? "/fonts.conf" : "/empty.conf");
        if (std::filesystem::exists(path))
            return path;
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<fontconfig>"
                            << (fonts ? "<dir>" + std::string(fonts) + "</dir>" : "")
                            << "<cachedir>" << folder << "/fontconfig</cachedir></fontconfig>\n";
        return path;
    }

    void TearDown() override
    {
        if (const char* shared = getenv("FONT_TEST_SHARED")) {
            std::error_code ignored;
            std::filesystem::remove_all(shared, ignored);
            unsetenv("FONT_TEST_SHARED");
        }
    }
};

// Uses up every file descriptor there is, as a process that leaks them would. They are
// given back at exit, so that a sanitiser's report at exit can still open what it needs.
void use_up_file_descriptors()
{
    static std::vector<int> taken;
    rlimit limit { 64, 64 };
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 64);
    setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd; (fd = dup(2)) >= 0;)
        taken.push_back(fd);
    atexit([] {
        for (int fd : taken)
            close(fd);
    });
}

// Exactly one line on standard error, the program's name first, about the font.
bool one_line_about_the_font(const std::string& output)
{
    const std::string start = std::string(program_invocation_short_name) + ": ";
    return output.rfind(start, 0) == 0 && output.find('\n') == output.size() - 1
        && output.find("font") != std::string::npos;
}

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
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                for (int round = 0; round < 20; round++) {
                    widths[size_t(i)] = string_width(text);
                    draw_string(*canvases[size_t(i)]->painter, text, BPoint(2, 14), kBlack);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        bool same = BPrivate::fonts_available();
        for (int i = 1; i < kThreads; i++) {
            same = same && widths[size_t(i)] == widths[0]
                && canvases[size_t(i)]->pixels == canvases[0]->pixels;
        }
        same = same && canvases[0]->Changed(kWhite).IsValid();
        std::exit(same ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// Fontconfig with an empty configuration knows no fonts; the well-known DejaVu Sans file
// serves instead, and draws. An answer that fontconfig did not give is not cached.
TEST_F(FirstUse, WithoutFontconfigsAnswerAWellKnownFileServes)
{
    const std::string folder = SharedFolder();
    ASSERT_FALSE(folder.empty());
    const std::string config = FontconfigFile(folder);
    auto run = [&] {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
        bool ok = BPrivate::fonts_available();
        Canvas canvas(60, 24, kWhite);
        draw_string(*canvas.painter, "OK", BPoint(4, 16), kBlack);
        ok = ok && canvas.Changed(kWhite).IsValid();
        // DejaVu Sans, not a monospaced face.
        ok = ok && string_width("iiii") < string_width("MMMM");
        ok = ok && !std::filesystem::exists(folder + "/cache/Calventide.BeOS_font");
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$");
}

// A start finds fontconfig's earlier answer in the cache and opens it without fontconfig
// (the library is never even loaded); once the font file has changed, or fontconfig's
// configuration has (another FONTCONFIG_FILE), the answer is stale and fontconfig is asked
// again. The font that fontconfig offers here, DejaVu Sans Mono in a folder of the test's
// own, is one that no other source would give, and its equal widths tell it apart.
TEST_F(FirstUse, TheCachedAnswerServesUntilTheFontFileOrTheConfigurationChanges)
{
    namespace fs = std::filesystem;
    const std::string folder = SharedFolder();
    ASSERT_FALSE(folder.empty());
    const std::string fonts = folder + "/fonts";
    const std::string mono = fonts + "/Mono.ttf";
    fs::create_directories(fonts);
    std::error_code copied;
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", mono,
        fs::copy_options::skip_existing, copied);
    ASSERT_FALSE(copied) << copied.message();
    const std::string onlyMono = FontconfigFile(folder, fonts.c_str());
    const std::string empty = FontconfigFile(folder);
    const std::string cache = folder + "/cache";
    // The exit status: 10 for the monospaced face, 20 for another, plus 1 where fontconfig
    // was loaded to find it.
    auto start = [&](const std::string& config) {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        bool monospaced = string_width("iiii") == string_width("MMMM");
        std::ifstream maps("/proc/self/maps");
        std::string text((std::istreambuf_iterator<char>(maps)), {});
        bool loaded = text.find("libfontconfig") != std::string::npos;
        std::exit(!BPrivate::fonts_available() ? 2 : (monospaced ? 10 : 20) + (loaded ? 1 : 0));
    };
    // fontconfig's answer, which goes into the cache.
    EXPECT_EXIT(start(onlyMono), testing::ExitedWithCode(11), "^$");
    ASSERT_TRUE(fs::exists(cache + "/Calventide.BeOS_font"));
    // The same configuration: the cache alone names the monospaced copy.
    EXPECT_EXIT(start(onlyMono), testing::ExitedWithCode(10), "^$");
    // Another configuration, which knows no font: the cached copy is not taken, and the
    // well-known DejaVu Sans serves (and is not cached).
    EXPECT_EXIT(start(empty), testing::ExitedWithCode(21), "^$");
    EXPECT_EXIT(start(onlyMono), testing::ExitedWithCode(10), "^$");
    // The same path, but not the same file: a new modification time is enough.
    fs::last_write_time(mono, fs::last_write_time(mono) + std::chrono::seconds(5));
    EXPECT_EXIT(start(onlyMono), testing::ExitedWithCode(11), "^$");
}

TEST_F(FirstUse, NoDescriptorLeftSaysSoOnceAndEstimates)
{
    auto run = [] {
        use_up_file_descriptors();
        bool ok = !BPrivate::fonts_available() && !BPrivate::fonts_available();
        // Half an em per character, a line that fits the menu field, and nothing drawn.
        ok = ok && string_width("OK") == 2 * 5 && string_width("\xC3\xA9t\xC3\xA9") == 3 * 5;
        font_height height = line_height();
        ok = ok && height.ascent > 0 && height.descent > 0
            && height.ascent + height.descent + height.leading <= 20;
        Canvas canvas(60, 24, kWhite);
        draw_string(*canvas.painter, "OK", BPoint(4, 16), kBlack);
        ok = ok && !canvas.Changed(kWhite).IsValid();
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), testing::Truly(one_line_about_the_font));
}

// Makes the process's mounts its own and lays an empty folder over the system's fonts,
// where every well-known font file lies. False where that cannot be done (it needs root).
bool hide_the_system_fonts()
{
    return unshare(CLONE_NEWNS) == 0
        && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount("font_test", "/usr/share/fonts", "tmpfs", 0, "size=64k") == 0;
}

// Whether this machine lets a process hide the system's fonts from itself.
bool can_hide_the_system_fonts()
{
    pid_t child = fork();
    if (child == 0)
        _exit(hide_the_system_fonts() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

// Without a font the application object ends the program, with one line and status 1,
// before any window can exist: never a dialog without words whose buttons still act. No
// font here is an empty fontconfig configuration and nothing at the well-known places.
TEST_F(FirstUse, WithoutAFontTheApplicationEndsBeforeAnyWindow)
{
    if (!can_hide_the_system_fonts())
        GTEST_SKIP() << "no private mounts here (they need root)";
    const std::string folder = SharedFolder();
    ASSERT_FALSE(folder.empty());
    const std::string config = FontconfigFile(folder);
    auto start = [&] {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        if (!hide_the_system_fonts())
            std::exit(3);
        BPrivate::HeadlessDisplay display(200, 100, kWhite);
        BPrivate::Display::Install(&display);
        BApplication app("application/x-vnd.test");
        std::exit(0);
    };
    EXPECT_EXIT(start(), testing::ExitedWithCode(1), testing::Truly(one_line_about_the_font));
}
