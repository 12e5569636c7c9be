// SPDX-License-Identifier: MIT
// Connecting: no display to connect to, and a display that goes away while in use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "X11TestSupport.h"
#include "XWatch.h"

using namespace x11test;

namespace {

std::string expected_line(const std::string& what)
{
    return std::string(program_invocation_short_name) + ": " + what + "\n";
}

// A display number no server listens on here.
std::string unused_display()
{
    for (int n = 4000; n < 4100; n++) {
        struct stat st;
        const std::string number = std::to_string(n);
        std::string socket = "/tmp/.X11-unix/X" + number;
        std::string lock = "/tmp/.X" + number + "-lock";
        if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0)
            return ":" + number;
    }
    return ":4099";
}

} // namespace

TEST(X11Connect, WithoutADisplayWritesOneLineNamingWhatItTriedAndGivesNothing)
{
    std::string unused = unused_display();
    struct Case {
        const char* display; // null: DISPLAY unset
        std::string line;
    } cases[] = {
        { nullptr, expected_line("cannot open display (DISPLAY is not set)") },
        { "", expected_line("cannot open display (DISPLAY is not set)") },
        { unused.c_str(), expected_line("cannot open display " + unused) },
        { "not a display name", expected_line("cannot open display not a display name") },
    };
    // X11 alone, whatever Wayland compositor the tests' machine may have.
    ScopedEnv only("CALVENTIDE_DISPLAY", "x11");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        ScopedEnv env("DISPLAY", c.display);
        testing::internal::CaptureStderr();
        std::unique_ptr<BPrivate::Display> display = BPrivate::create_default_display();
        std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(display, nullptr);
        EXPECT_EQ(output, c.line);
    }
}

TEST(X11Connect, AServerThatGoesAwayEndsTheProcessWithOneLineAndAFailure)
{
    Xvfb server;
    ASSERT_TRUE(server.Start()) << server.Error();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    char errPath[] = "/tmp/x11-lost-XXXXXX";
    int errFd = mkstemp(errPath);
    ASSERT_GE(errFd, 0);
    pid_t client = server.Spawn({ X11_CLIENT, "lost" }, {}, out[1], errFd);
    close(out[1]);
    close(errFd);
    ASSERT_GT(client, 0);

    // Wait for the client to be up, with a window on the screen.
    std::string ready;
    char buffer[64];
    ssize_t n;
    while (ready.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof(buffer))) > 0)
        ready.append(buffer, size_t(n));
    close(out[0]);
    ASSERT_EQ(ready, "ready\n");

    server.KillServer();
    int status = Xvfb::Wait(client, 5000);
    std::ifstream file(errPath);
    std::stringstream text;
    text << file.rdbuf();
    unlink(errPath);
    EXPECT_EQ(status, 1) << "the client must end by itself, with a failure";
    EXPECT_EQ(text.str(), "x11_client: lost the connection to the display " + server.Name() + "\n");
}

// One process at a time holds a name on a display; the claim ends with its connection,
// so a process that has gone (or crashed) never keeps the next one out.
TEST(X11Connect, AClaimOnTheDisplayHoldsUntilItsConnectionEnds)
{
    // The selection alone: a lock in the runtime directory would hold until this process ends.
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    Xvfb server;
    ASSERT_TRUE(server.Start()) << server.Error();
    std::unique_ptr<BPrivate::X11Display> first = BPrivate::X11Display::Open(server.Name().c_str());
    std::unique_ptr<BPrivate::X11Display> second
        = BPrivate::X11Display::Open(server.Name().c_str());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->ClaimInstance("application/x-vnd.test"));
    EXPECT_FALSE(second->ClaimInstance("application/x-vnd.test"));
    EXPECT_TRUE(second->ClaimInstance("application/x-vnd.other"));
    // The server lets go of the claim (the selection that carries it loses its owner)
    // once it has seen the connection close; from then on the name is free.
    const char* selection = "_CALVENTIDE_INSTANCE_application/x-vnd.test_S0";
    XWatch watch(server.Name());
    watch.SelectSelection(selection);
    xcb_atom_t atom = watch.Intern(selection);
    auto released = [&] {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            watch.Connection(), xcb_get_selection_owner(watch.Connection(), atom), nullptr);
        bool none = reply && reply->owner == XCB_NONE;
        free(reply);
        return none;
    };
    ASSERT_FALSE(released()) << "the claim is not the selection " << selection;
    first.reset();
    ASSERT_TRUE(watch.WaitUntil(released, XWatch::Clock::now() + std::chrono::seconds(10)))
        << "the server kept the claim of a closed connection";
    EXPECT_TRUE(second->ClaimInstance("application/x-vnd.test"));
}
