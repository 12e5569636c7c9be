// SPDX-License-Identifier: MIT
// Finding the font file: fontconfig's answer cached with the file's identity, a cache that
// is stale, damaged or out of reach replaced or passed by without an error, and the
// well-known files where fontconfig has nothing usable. The sources here are stand-ins: a
// "font" is any file whose bytes begin with "font", and fontconfig is a function that
// counts how often it is asked.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FontLocator.h"

using BPrivate::FontFile;
using BPrivate::FontSources;
using BPrivate::locate_font;

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void write_file(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

class FontLocator : public testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/font_locator_test_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        fFolder = folder;
        regular = fFolder + "/Regular.ttf";
        other = fFolder + "/Other.ttf";
        known = fFolder + "/Known.ttf";
        write_file(regular, "font: regular");
        write_file(other, "font: other");
        write_file(known, "font: known");
        sources.cacheFile = fFolder + "/font-cache";
        sources.askFontconfig = [this](FontFile* file, std::vector<std::string>* read) {
            *read = configuration;
            asked++;
            if (answer.path.empty())
                return false;
            *file = answer;
            return true;
        };
        sources.knownFiles = { fFolder + "/Missing.ttf", known };
        answer = { regular, 2 };
        asked = 0;
        open = Opens;
    }
    void TearDown() override { fs::remove_all(fFolder); }

    // One start's search; opens a font file the way FreeType would, by reading it.
    FontFile Locate()
    {
        FontFile found;
        EXPECT_TRUE(locate_font(sources, open, &found));
        return found;
    }

    static bool Opens(const FontFile& file) { return read_file(file.path).rfind("font", 0) == 0; }

public:
    std::string fFolder;
    std::string regular;
    std::string other;
    std::string known;
    FontSources sources;
    FontFile answer;
    int asked = 0;
    // The configuration files that fontconfig says it read.
    std::vector<std::string> configuration;
    std::function<bool(const FontFile&)> open = Opens;
};

} // namespace

TEST_F(FontLocator, FontconfigsAnswerIsCachedAndTheNextStartNeedsNoFontconfig)
{
    EXPECT_EQ(Locate(), answer);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(fs::is_regular_file(sources.cacheFile));
    // The cache is replaced whole: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fFolder), fs::directory_iterator()), 4);

    std::string cached = read_file(sources.cacheFile);
    for (int start = 0; start < 3; start++)
        EXPECT_EQ(Locate(), answer) << "start " << start;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(read_file(sources.cacheFile), cached);
}

TEST_F(FontLocator, AStaleAnswerIsReplacedByFontconfigsNewOne)
{
    struct Case {
        const char* name;
        std::function<void(FontLocator&)> change;
    };
    const Case cases[] = {
        { "modified in place, same size",
            [](FontLocator& t) {
                write_file(t.regular, "font: REGULAR");
                fs::last_write_time(
                    t.regular, fs::last_write_time(t.regular) + std::chrono::seconds(3));
            } },
        { "grown, same time",
            [](FontLocator& t) {
                auto time = fs::last_write_time(t.regular);
                write_file(t.regular, "font: regular, longer");
                fs::last_write_time(t.regular, time);
            } },
        { "another file put in its place, same size and time",
            [](FontLocator& t) {
                auto time = fs::last_write_time(t.regular);
                std::string fresh = t.regular + ".new";
                write_file(fresh, "font: REGULAR");
                fs::last_write_time(fresh, time);
                fs::rename(fresh, t.regular);
            } },
        { "removed, fontconfig now names another",
            [](FontLocator& t) {
                fs::remove(t.regular);
                t.answer = { t.other, 0 };
            } },
        { "replaced by a folder",
            [](FontLocator& t) {
                fs::remove(t.regular);
                fs::create_directory(t.regular);
                t.answer = { t.other, 1 };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EXPECT_EQ(Locate(), answer);
        c.change(*this);
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(asked, 2);
        // The new answer is cached in its turn.
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(asked, 2);
    }
}

TEST_F(FontLocator, ADamagedCacheIsRebuiltWithoutAWord)
{
    const std::string good = [&] {
        Locate();
        return read_file(sources.cacheFile);
    }();
    const size_t lineEnd = good.find('\n') + 1;
    const std::string tag = good.substr(0, lineEnd);
    const std::string identity = good.substr(lineEnd, good.find('\n', lineEnd) + 1 - lineEnd);
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        { "empty", "" },
        { "the tag alone", tag },
        { "another version", "calventide-font 1\n" + good.substr(lineEnd) },
        { "no path", tag + identity },
        { "no line break at the end", good.substr(0, good.size() - 1) },
        { "a relative path", tag + identity + "Regular.ttf\n" },
        { "a second path", good + regular + "\n" },
        { "a NUL in the path", tag + identity + regular + std::string(1, '\0') + "x\n" },
        { "letters for numbers", tag + "a b c d e f\n" + regular + "\n" },
        { "a number too few", tag + identity.substr(identity.find(' ') + 1) + regular + "\n" },
        { "a negative index",
            tag + identity.substr(0, identity.rfind(' ')) + " -1\n" + regular + "\n" },
        { "a number too large",
            tag + "99999999999999999999999 " + identity.substr(identity.find(' ') + 1) + regular
                + "\n" },
        { "binary",
            std::string("\x7f"
                        "ELF\x02\x01\x01\0\0\0\0",
                12) },
        { "far too long", tag + identity + "/" + std::string(70000, 'a') + "\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(sources.cacheFile, c.contents);
        asked = 0;
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(read_file(sources.cacheFile), good);
    }
}

// A cache that cannot be read or written is passed by: a folder or a FIFO in its place
// (which must not hang the start), or a cache folder that does not exist.
TEST_F(FontLocator, ACacheOutOfReachIsNoError)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* cacheFile;
    };
    const Case cases[] = {
        { "a folder", [](const std::string& path) { fs::create_directory(path); }, "font-cache" },
        { "a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, "font-cache" },
        { "no such folder", [](const std::string&) {}, "missing/font-cache" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sources.cacheFile = fFolder + "/" + c.cacheFile;
        c.make(sources.cacheFile);
        asked = 0;
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(Locate(), answer);
        EXPECT_GE(asked, 1);
        fs::remove_all(sources.cacheFile);
    }
}

TEST_F(FontLocator, WellKnownFilesServeWhereFontconfigHasNothingUsable)
{
    struct Case {
        const char* name;
        FontFile answer;
    };
    const Case cases[] = {
        { "no answer", {} },
        { "a file that does not open", { fFolder + "/Missing.ttf", 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        EXPECT_EQ(Locate(), (FontFile { known, 0 }));
        // Not cached: the next start asks fontconfig again.
        EXPECT_FALSE(fs::exists(sources.cacheFile));
    }
    // A cached answer that no longer opens, though its identity still holds, is asked again.
    answer = { regular, 0 };
    Locate();
    open = [this](const FontFile& file) { return file.path != regular && Opens(file); };
    asked = 0;
    EXPECT_EQ(Locate(), (FontFile { known, 0 }));
    EXPECT_EQ(asked, 1);
}

TEST_F(FontLocator, NothingUsableIsFalse)
{
    answer = {};
    sources.knownFiles = { fFolder + "/Missing.ttf", fFolder };
    FontFile found { "untouched", 7 };
    EXPECT_FALSE(locate_font(sources, open, &found));
    EXPECT_EQ(found, (FontFile { "untouched", 7 }));
    EXPECT_FALSE(locate_font(FontSources {}, open, &found));
}

// Starts at the same moment share the cache file: each finds the font, and the file is
// whole afterwards.
TEST_F(FontLocator, StartsAtOnceLeaveOneWholeCache)
{
    std::atomic<int> calls { 0 };
    sources.askFontconfig = [&](FontFile* file, std::vector<std::string>*) {
        calls++;
        *file = { regular, 2 };
        return true;
    };
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::atomic<int> found { 0 };
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; round++) {
                FontFile file;
                if (locate_font(sources, Opens, &file) && file == FontFile { regular, 2 })
                    found++;
                // Now and then the cache goes, as a user clearing ~/.cache would.
                if (round % 5 == 0)
                    unlink(sources.cacheFile.c_str());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(found, kThreads * 20);
    calls = 0;
    Locate();
    Locate();
    EXPECT_LE(calls, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(fFolder), fs::directory_iterator()), 4);
}

// A real start keeps its cache in the user's cache folder, as the XDG rules place it, and
// makes that folder (private to the user) when it first writes there.
TEST(FontLocatorSources, TheCacheLivesInTheUsersCacheFolder)
{
    char folder[] = "/tmp/font_locator_test_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string root = folder;
    const std::string savedCache = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    struct Case {
        const char* name;
        std::string cacheHome;
        std::string home;
        std::string expected;
    };
    const Case cases[] = {
        { "XDG_CACHE_HOME", root + "/xdg/cache", root + "/home", root + "/xdg/cache" },
        { "a relative XDG_CACHE_HOME is ignored", "xdg/cache", root + "/home",
            root + "/home/.cache" },
        { "an empty one too", "", root + "/home", root + "/home/.cache" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("XDG_CACHE_HOME", c.cacheHome.c_str(), 1);
        setenv("HOME", c.home.c_str(), 1);
        FontSources sources = BPrivate::default_font_sources();
        EXPECT_EQ(sources.cacheFile, c.expected + "/Calventide.BeOS_font");
        EXPECT_TRUE(sources.askFontconfig);
        EXPECT_FALSE(sources.knownFiles.empty());
        // Nothing is made until there is something to write.
        EXPECT_FALSE(fs::exists(c.expected));

        write_file(root + "/font.ttf", "font");
        sources.askFontconfig = [&](FontFile* file, std::vector<std::string>*) {
            *file = { root + "/font.ttf", 0 };
            return true;
        };
        FontFile found;
        EXPECT_TRUE(locate_font(
            sources, [](const FontFile&) { return true; }, &found));
        EXPECT_TRUE(fs::is_regular_file(sources.cacheFile));
        struct stat info;
        ASSERT_EQ(stat(c.expected.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        fs::remove_all(root + "/xdg");
        fs::remove_all(root + "/home");
    }
    setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(root);
}

// The cached answer holds only while fontconfig would read the same configuration: a
// configuration file edited, a rule added to a folder of them, a user's fonts.conf where
// there was none, or the environment pointing fontconfig elsewhere each make the next
// start ask fontconfig again. Untouched, no start asks.
TEST_F(FontLocator, AChangedFontconfigConfigurationIsAskedAgain)
{
    const std::string conf = fFolder + "/fonts.conf";
    const std::string confD = fFolder + "/conf.d";
    const std::string userConf = fFolder + "/user-fonts.conf";
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        { "the configuration file edited",
            [&] { write_file(conf, "<fontconfig>changed</fontconfig>"); } },
        { "a rule added to its folder",
            [&] { write_file(confD + "/66-noto.conf", "<fontconfig/>"); } },
        { "a user's file where there was none", [&] { write_file(userConf, "<fontconfig/>"); } },
        { "FONTCONFIG_FILE set", [&] { setenv("FONTCONFIG_FILE", conf.c_str(), 1); } },
        { "FONTCONFIG_PATH set", [&] { setenv("FONTCONFIG_PATH", confD.c_str(), 1); } },
    };
    const char* savedFile = getenv("FONTCONFIG_FILE");
    const std::string keptFile = savedFile ? savedFile : "";
    const char* savedPath = getenv("FONTCONFIG_PATH");
    const std::string keptPath = savedPath ? savedPath : "";
    configuration = { conf, confD, userConf };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsetenv("FONTCONFIG_FILE");
        unsetenv("FONTCONFIG_PATH");
        fs::remove(userConf);
        fs::remove_all(confD);
        fs::create_directory(confD);
        write_file(conf, "<fontconfig/>");
        fs::remove(sources.cacheFile);
        answer = { regular, 0 };
        asked = 0;
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(asked, 1) << "an untouched configuration was asked again";

        // The changed preference: fontconfig now answers with another face.
        c.change();
        answer = { other, 0 };
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(Locate(), answer);
        EXPECT_EQ(asked, 2);
    }
    if (savedFile)
        setenv("FONTCONFIG_FILE", keptFile.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    if (savedPath)
        setenv("FONTCONFIG_PATH", keptPath.c_str(), 1);
    else
        unsetenv("FONTCONFIG_PATH");
}

// With the real fontconfig: a start under a second configuration (FONTCONFIG_FILE naming
// one that prefers another family) draws that family, not the one an earlier start under
// the first configuration cached.
TEST(FontLocatorSources, ASecondFontconfigConfigurationIsFollowed)
{
    char folder[] = "/tmp/font_locator_test_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string root = folder;
    const char* savedCache = getenv("XDG_CACHE_HOME");
    const std::string keptCache = savedCache ? savedCache : "";
    const char* savedFile = getenv("FONTCONFIG_FILE");
    const std::string keptFile = savedFile ? savedFile : "";
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    auto exists = [](const FontFile& file) { return access(file.path.c_str(), R_OK) == 0; };

    FontFile first;
    FontSources sources = BPrivate::default_font_sources();
    bool answered = locate_font(sources, exists, &first);
    // A family the first answer is not.
    std::string family
        = first.path.find("DejaVu") == std::string::npos ? "DejaVu Sans" : "Noto Sans";
    write_file(root + "/fonts.conf",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        "  <match target=\"pattern\"><test name=\"family\"><string>sans-serif</string></test>\n"
        "    <edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>"
            + family + "</string></edit></match>\n</fontconfig>\n");
    setenv("FONTCONFIG_FILE", (root + "/fonts.conf").c_str(), 1);
    FontFile wanted;
    bool offered = BPrivate::match_sans_serif(&wanted);
    if (!answered || !offered || wanted.path == first.path) {
        fs::remove_all(root);
        if (savedCache)
            setenv("XDG_CACHE_HOME", keptCache.c_str(), 1);
        if (savedFile)
            setenv("FONTCONFIG_FILE", keptFile.c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        GTEST_SKIP() << "fontconfig offers no second sans-serif family here (" << family << ")";
    }

    FontFile second;
    sources = BPrivate::default_font_sources();
    EXPECT_TRUE(locate_font(sources, exists, &second));
    EXPECT_EQ(second, wanted) << "the font cached under the first configuration was kept";

    if (savedCache)
        setenv("XDG_CACHE_HOME", keptCache.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    if (savedFile)
        setenv("FONTCONFIG_FILE", keptFile.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    fs::remove_all(root);
}
