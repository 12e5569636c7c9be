// SPDX-License-Identifier: MIT
// The real program started as an unlucky or hostile environment starts it: standard
// descriptors closed, resource limits lowered, many starts at once, a screen that does
// not exist. Whatever happens, it either works as always or ends by itself with one line
// on standard error and status 1.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "DeskTest.h"

using namespace e2e;

namespace {

int lines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

std::string link_of(pid_t pid, int fd)
{
    char buffer[256];
    std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string("(closed)");
}

// Sanitizers reserve terabytes of address space and deepen every frame: limits meant for
// the program alone say nothing about a program under them.
bool under_sanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

struct Closed {
    const char* name;
    std::vector<int> descriptors;
};

std::ostream& operator<<(std::ostream& out, const Closed& closed)
{
    return out << closed.name;
}

const Closed kClosed[] = {
    { "Input", { 0 } },
    { "Output", { 1 } },
    { "Error", { 2 } },
    { "All", { 0, 1, 2 } },
};

class ClosedDescriptors : public DeskTest, public testing::WithParamInterface<Closed> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDesk(kDesks[0])); }
};

} // namespace

// Closed at start, descriptor 1 used to become the X connection, and OK's trace lines went
// into the protocol stream. Each is /dev/null now, and OK works as always.
TEST_P(ClosedDescriptors, AreOpenedOnDevNullAndOKWorksAsAlways)
{
    fProgram.SetConditions({ GetParam().descriptors, {} });
    ASSERT_NO_FATAL_FAILURE(StartProgram("3"));
    for (int fd : GetParam().descriptors)
        EXPECT_EQ(link_of(fProgram.Pid(), fd), "/dev/null") << "descriptor " << fd;

    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    std::optional<int> status = fProgram.WaitForExit(10000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0) << fProgram.Stderr();
    EXPECT_EQ(fProgram.CommandLog(1), std::vector<std::string> { "LockWorkstation" });
    EXPECT_EQ(fProgram.ReadSettings(), std::optional<std::string>("3"));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptors, testing::ValuesIn(kClosed),
    [](const testing::TestParamInfo<Closed>& info) { return std::string(info.param.name); });

namespace {

struct Limit {
    const char* name;
    int resource;
    unsigned long soft;
    unsigned long hard;
    // Whether the program can work within it; otherwise it ends with one line.
    bool works;
};

std::ostream& operator<<(std::ostream& out, const Limit& limit)
{
    return out << limit.name;
}

const unsigned long kUnlimited = RLIM_INFINITY;
const Limit kLimits[] = {
    // Too little room for the threads' stacks: the one line, never an abort.
    { "AddressSpace200MB", RLIMIT_AS, 200000ul * 1024, 200000ul * 1024, false },
    // Stacks of 64 KiB are too small for fontconfig: the threads get more, and the main
    // thread's may grow as far as the hard limit lets it...
    { "SoftStack64KiB", RLIMIT_STACK, 64ul * 1024, kUnlimited, true },
    // ...and when that is 64 KiB too, the one line.
    { "Stack64KiB", RLIMIT_STACK, 64ul * 1024, 64ul * 1024, false },
};

class Limits : public DeskTest, public testing::WithParamInterface<Limit> {
protected:
    void SetUp() override
    {
        if (under_sanitizer())
            GTEST_SKIP() << "resource limits mean nothing under a sanitizer";
        ASSERT_NO_FATAL_FAILURE(StartDesk(kDesks[0]));
    }
};

} // namespace

TEST_P(Limits, TheProgramWorksOrEndsWithOneLineAndStatusOne)
{
    const Limit& limit = GetParam();
    fProgram.SetConditions({ {}, { { limit.resource, limit.soft, limit.hard } } });
    if (limit.works) {
        ASSERT_NO_FATAL_FAILURE(StartProgram("2"));
        ASSERT_NO_FATAL_FAILURE(Click(kCancelButton));
        std::optional<int> status = fProgram.WaitForExit(10000);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 0) << fProgram.Stderr();
        EXPECT_EQ(fProgram.Stderr(), "");
        return;
    }
    // It ends; or, where the limit is one that the moment decides (how much address space
    // its threads' memory pools take depends on how they meet), it works. Such a limit is
    // met three times: a start that aborts only now and then (nine in ten, under 200 MB,
    // before the process guarded itself) must not slip through on a lucky one.
    const int starts = limit.resource == RLIMIT_AS ? 3 : 1;
    for (int start = 1; start <= starts; start++) {
        SCOPED_TRACE("start " + std::to_string(start) + " of " + std::to_string(starts));
        ASSERT_TRUE(fProgram.Start(fServer.Name())) << fProgram.Error();
        std::optional<int> status;
        bool shown = WaitForScreen(
            [&] { return (status = fProgram.WaitForExit(0)).has_value() || NotShown().empty(); });
        ASSERT_TRUE(shown) << "the program neither ended nor showed its windows";
        if (!status) {
            ASSERT_TRUE(limit.resource == RLIMIT_AS) << "it works within a limit it cannot work in";
            ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
            ASSERT_NO_FATAL_FAILURE(Click(kCancelButton));
            status = fProgram.WaitForExit(10000);
            ASSERT_TRUE(status.has_value()) << "Cancel did not end the program";
            EXPECT_EQ(*status, 0) << fProgram.Stderr();
            continue;
        }
        EXPECT_EQ(*status, 1) << "128 and more: a signal ended it";
        std::string errors = fProgram.Stderr();
        EXPECT_EQ(lines(errors), 1) << errors;
        EXPECT_EQ(errors.rfind("Calventide.BeOS: ", 0), 0u) << errors;
        EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, Limits, testing::ValuesIn(kLimits),
    [](const testing::TestParamInfo<Limit>& info) { return std::string(info.param.name); });

namespace {

class Starts : public DeskTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDesk(kDesks[0])); }
};

} // namespace

// ":N.-1" used to open a dialog on screen 0 that claimed "screen -1", beside a normal one.
TEST_F(Starts, AScreenTheServerDoesNotHaveEndsWithOneLineNamingIt)
{
    for (const char* screen : { "-1", "1" }) {
        std::string name = fServer.Name() + "." + screen;
        SCOPED_TRACE(name);
        SandboxedProgram program;
        ASSERT_TRUE(program.Start(name)) << program.Error();
        std::optional<int> status = program.WaitForExit(10000);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 1);
        std::string errors = program.Stderr();
        // One line; with no Wayland compositor to fall back on, it names that search too.
        std::string ending = "display " + name + " has no screen " + screen + "\n";
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_TRUE(errors.rfind("Calventide.BeOS: ", 0) == 0) << errors;
        EXPECT_TRUE(errors.size() >= ending.size()
            && errors.compare(errors.size() - ending.size(), ending.size(), ending) == 0)
            << errors;
        EXPECT_EQ(program.SettingsDirectoryEntries(), std::vector<std::string> {});
    }
}

// Starts at the same moment, by the names that all reach the same screen: one dialog,
// and every other start says so on standard output and leaves. Without a runtime
// directory the display's own claim decides alone.
TEST_F(Starts, OfManySimultaneousStartsExactlyOneShowsADialog)
{
    const int kStarts = 12;
    const int kRounds = 3;
    std::string names[] = { fServer.Name(), fServer.Name() + ".0", "unix" + fServer.Name() };
    for (bool runtimeDirectory : { true, false }) {
        char pattern[] = "/tmp/calventide-e2e-runtime.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        for (int round = 0; round < kRounds; round++) {
            SCOPED_TRACE(std::string(runtimeDirectory ? "by the lock" : "by the selection")
                + ", round " + std::to_string(round));
            std::vector<std::unique_ptr<SandboxedProgram>> programs;
            for (int i = 0; i < kStarts; i++) {
                programs.push_back(std::make_unique<SandboxedProgram>());
                programs.back()->SetRuntimeDirectory(runtimeDirectory ? pattern : "");
            }
            for (int i = 0; i < kStarts; i++)
                ASSERT_TRUE(programs[size_t(i)]->Start(names[i % 3]))
                    << programs[size_t(i)]->Error();
            // Those that lost leave within moments; the one that won stays.
            std::vector<bool> ended(size_t(kStarts), false);
            int left = 0;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (left < kStarts - 1 && std::chrono::steady_clock::now() < deadline) {
                for (size_t i = 0; i < programs.size(); i++) {
                    if (ended[i])
                        continue;
                    std::optional<int> status = programs[i]->WaitForExit(5);
                    if (!status)
                        continue;
                    ended[i] = true;
                    left++;
                    EXPECT_EQ(*status, 0) << programs[i]->Stderr();
                    EXPECT_EQ(programs[i]->Stdout(), "");
                    EXPECT_EQ(programs[i]->Stderr(),
                        "Calventide.BeOS: Calventide.BeOS is already running on this display\n");
                }
            }
            ASSERT_EQ(left, kStarts - 1) << "dialogs shown: " << kStarts - left;
            // The winner stays: its dialog is on the screen, and once its event thread has
            // handled everything the server told it since the others left, it still runs.
            size_t winner = size_t(std::find(ended.begin(), ended.end(), false) - ended.begin());
            ASSERT_LT(winner, programs.size());
            pid_t pid = programs[winner]->Pid();
            auto dialogShown = [&] {
                for (const ProgramWindow& w : ProgramWindows(pid)) {
                    if (w.viewable && w.width < 1000)
                        return true;
                }
                return false;
            };
            Watch().Select(fServer.Root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
            EXPECT_TRUE(
                Watch().WaitUntil(dialogShown, XWatch::Clock::now() + std::chrono::seconds(10)))
                << "the winner shows no dialog; its standard error: " << programs[winner]->Stderr();
            fServer.Sync();
            EXPECT_TRUE(ProgramCaughtUp(pid)) << "the winner's event thread did not answer";
            EXPECT_EQ(programs[winner]->WaitForExit(0), std::nullopt)
                << "the winner left too; its standard error: " << programs[winner]->Stderr();
        }
        std::filesystem::remove_all(pattern);
    }
}

namespace {

struct Taking {
    const char* name;
    // Which of the program's windows another client takes away.
    bool dialog;
    // Destroyed (the program ends as if it were closed) or unmapped (it comes back).
    bool destroy;
};

std::ostream& operator<<(std::ostream& out, const Taking& taking)
{
    return out << taking.name;
}

const Taking kTakings[] = {
    { "DialogUnmapped", true, false },
    { "BackdropUnmapped", false, false },
    { "DialogDestroyed", true, true },
    { "BackdropDestroyed", false, true },
};

class TakenAway : public DeskTest, public testing::WithParamInterface<std::tuple<Desk, Taking>> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDesk(std::get<0>(GetParam()))); }
};

} // namespace

// Another client unmapping or destroying one of the program's windows used to leave the
// full-screen backdrop with no way out but a kill. An unmapped window comes back; a
// destroyed one ends the program as its closing would.
TEST_P(TakenAway, AWindowComesBackOrTheProgramEndsAsIfClosed)
{
    const Taking& taking = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(StartProgram("3"));
    std::optional<ProgramWindow> window = taking.dialog ? Dialog() : Backdrop();
    ASSERT_TRUE(window.has_value());
    xcb_connection_t* c = fServer.Connection();
    if (taking.destroy)
        xcb_destroy_window(c, window->window);
    else
        xcb_unmap_window(c, window->window);
    xcb_flush(c);

    if (taking.destroy) {
        std::optional<int> status = fProgram.WaitForExit(10000);
        ASSERT_TRUE(status.has_value()) << "the program still runs with a window gone";
        EXPECT_EQ(*status, 0) << fProgram.Stderr();
        EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
        EXPECT_EQ(fProgram.ReadSettings(), std::optional<std::string>("3"));
        return;
    }
    ASSERT_TRUE(WaitForScreen([&] {
        std::optional<ProgramWindow> again = taking.dialog ? Dialog() : Backdrop();
        return again && again->viewable && NotShown().empty();
    })) << "the window never came back: "
        << NotShown();
    // And the dialog still answers: Cancel ends the program.
    ASSERT_TRUE(WaitForScreen([&] { return DialogHasFocus(); }));
    ASSERT_NO_FATAL_FAILURE(Click(kCancelButton));
    std::optional<int> status = fProgram.WaitForExit(10000);
    ASSERT_TRUE(status.has_value()) << "Cancel did not end the program";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Desks, TakenAway,
    testing::Combine(testing::ValuesIn(kDesks), testing::ValuesIn(kTakings)),
    [](const testing::TestParamInfo<std::tuple<Desk, Taking>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A pipe in the settings file's place used to hold the program in open() for as long as
// nobody wrote to it, with no window, keeping the display claimed.
TEST_F(Starts, APipeForTheSettingsFileNeitherHangsNorKeepsTheDisplay)
{
    std::string file = fProgram.SettingsDirectory() + "/Calventide.BeOS_settings";
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    ASSERT_TRUE(fProgram.Start(fServer.Name())) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    ASSERT_TRUE(WaitForScreen([&] { return NotShown().empty(); }))
        << "no dialog: " << NotShown() << "; standard error: " << fProgram.Stderr();
    EXPECT_EQ(fProgram.Stderr(), "Calventide.BeOS: cannot read " + file + ": not a regular file\n");
    ASSERT_TRUE(WaitForScreen([&] { return DialogHasFocus(); }));
    ASSERT_NO_FATAL_FAILURE(Click(kCancelButton));
    std::optional<int> status = fProgram.WaitForExit(10000);
    ASSERT_TRUE(status.has_value()) << "Cancel did not end the program";
    EXPECT_EQ(*status, 0);
    struct stat info;
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";
}

namespace {

class TakenAwayAgain : public DeskTest, public testing::WithParamInterface<Desk> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam())); }
};

} // namespace

// Another client that takes the dialog away as soon as it is back, many times a second:
// the program gives up the fight, but never by leaving the backdrop without its dialog.
// Either the dialog is back once the other client stops, or the program has ended as if
// it had been closed.
TEST_P(TakenAwayAgain, TheDialogComesBackOrTheProgramEndsOnceTheOtherClientStops)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("3"));
    xcb_connection_t* c = fServer.Connection();
    std::optional<ProgramWindow> dialog = Dialog();
    ASSERT_TRUE(dialog.has_value());
    // The dialog's map and unmap events wake the waits below.
    Watch().Select(dialog->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    for (int i = 0; i < 30; i++) {
        // Each time the dialog is back (or the program has let it go, or has given up the
        // fight: it is not back within a while), it is taken away again.
        Watch().WaitUntil(
            [&] {
                dialog = Dialog();
                return !dialog || dialog->viewable;
            },
            XWatch::Clock::now() + std::chrono::milliseconds(300));
        if (!dialog || !dialog->viewable)
            break;
        xcb_unmap_window(c, dialog->window);
        xcb_flush(c);
    }
    bool back = WaitForScreen(
        [&] {
            std::optional<ProgramWindow> dialog = Dialog();
            return !fProgram.WaitForExit(0) ? dialog && dialog->viewable && NotShown().empty()
                                            : true;
        },
        5000);
    EXPECT_TRUE(back) << "the backdrop stays without its dialog: " << NotShown();
    if (std::optional<int> status = fProgram.WaitForExit(0)) {
        EXPECT_EQ(*status, 0) << fProgram.Stderr();
        EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
    }
}

INSTANTIATE_TEST_SUITE_P(Desks, TakenAwayAgain, testing::ValuesIn(kDesks),
    [](const testing::TestParamInfo<Desk>& info) { return std::string(info.param.name); });
