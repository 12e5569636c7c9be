// SPDX-License-Identifier: MIT
// One instance per screen: the display's name read into a key, screens that do not
// exist refused, and claims that exactly one of many simultaneous starts wins.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "display/x11/X11DisplayName.h"
#include "X11TestSupport.h"

using namespace x11test;

TEST(X11DisplayName, NamesOfTheSameScreenShareAKeyAndOthersDoNot)
{
    struct Case {
        const char* name;
        const char* key; // null: no display name
    } cases[] = {
        { ":0", ":0.0" },
        { ":0.0", ":0.0" },
        { "unix:0", ":0.0" },
        { "unix:0.0", ":0.0" },
        { "unix/:0.0", ":0.0" },
        { ":00.00", ":0.0" },
        { ":0.1", ":0.1" },
        { ":7", ":7.0" },
        // Through TCP: possibly another server than the local socket's.
        { "localhost:0", "localhost:0.0" },
        { "LocalHost:0.0", "localhost:0.0" },
        { "tcp/localhost:0", "tcp/localhost:0.0" },
        { "tcp/:0", "tcp/:0.0" },
        { "host.example:10.2", "host.example:10.2" },
        // Kept as asked: the display refuses a screen that does not exist.
        { ":0.-1", ":0.-1" },
        { "", nullptr },
        { "0", nullptr },
        { ":", nullptr },
        { ":0.", nullptr },
        { ":0.1x", nullptr },
        { ":2147483648", nullptr },
    };
    for (const Case& c : cases) {
        BPrivate::X11DisplayName parsed;
        bool ok = BPrivate::parse_x11_display_name(c.name, &parsed);
        EXPECT_EQ(ok, c.key != nullptr) << c.name;
        if (ok && c.key) {
            EXPECT_EQ(parsed.key, c.key) << c.name;
        }
    }
}

// ":N.-1" used to land on screen 0 while its claim named screen -1, beside a normal start.
TEST(X11Connect, AScreenTheServerDoesNotHaveIsRefusedWithOneLine)
{
    Xvfb server;
    ASSERT_TRUE(server.Start()) << server.Error();
    for (const char* screen : { "-1", "1", "7", "2147483647" }) {
        std::string name = server.Name() + "." + screen;
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        std::unique_ptr<BPrivate::X11Display> display = BPrivate::X11Display::Open(name.c_str());
        std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(display, nullptr);
        EXPECT_EQ(output,
            std::string(program_invocation_short_name) + ": display " + name + " has no screen "
                + screen + "\n");
    }
    std::unique_ptr<BPrivate::X11Display> zero
        = BPrivate::X11Display::Open((server.Name() + ".0").c_str());
    EXPECT_NE(zero, nullptr);
}

namespace {

struct Road {
    const char* name;
    // Whether a usable runtime directory is there, so that the lock decides.
    bool runtimeDirectory;
};

std::ostream& operator<<(std::ostream& out, const Road& road)
{
    return out << road.name;
}

class SimultaneousClaims : public testing::TestWithParam<Road> { };

} // namespace

// Many starts at the same moment, each with a connection of its own: one wins, by the
// lock or, without a runtime directory, by the selection alone. Each round uses names
// for the display that all mean the same screen.
TEST_P(SimultaneousClaims, ExactlyOneOfTwentyWins)
{
    Xvfb server;
    ASSERT_TRUE(server.Start()) << server.Error();
    char pattern[] = "/tmp/x11_instance_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", GetParam().runtimeDirectory ? pattern : nullptr);
    std::string names[] = { server.Name(), server.Name() + ".0", "unix" + server.Name() };
    const int kStarts = 20;
    const int kRounds = 10;
    for (int round = 0; round < kRounds; round++) {
        std::vector<std::unique_ptr<BPrivate::X11Display>> displays;
        for (int i = 0; i < kStarts; i++) {
            displays.push_back(BPrivate::X11Display::Open(names[i % 3].c_str()));
            ASSERT_NE(displays.back(), nullptr);
        }
        std::string claim = "application/x-vnd.race" + std::to_string(round);
        std::atomic<bool> go { false };
        std::atomic<int> won { 0 };
        std::vector<std::thread> starts;
        for (auto& display : displays) {
            starts.emplace_back([&, raw = display.get()] {
                while (!go)
                    std::this_thread::yield();
                if (raw->ClaimInstance(claim.c_str()))
                    won++;
            });
        }
        go = true;
        for (std::thread& start : starts)
            start.join();
        EXPECT_EQ(won, 1) << "round " << round;
    }
    std::filesystem::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(Roads, SimultaneousClaims,
    testing::Values(Road { "ByTheLock", true }, Road { "ByTheSelection", false }),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });
