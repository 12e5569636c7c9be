// SPDX-License-Identifier: MIT
// While a screen cover is up the program holds the keyboard and the pointer, as a screen
// locker does; it lets go of them for a command (a locker it starts takes them at once),
// takes them again only when a window of its is next shown, and goes on without them,
// after one line on standard error, when another client keeps them for good.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "FileWait.h"
#include "X11TestSupport.h"
#include "XWatch.h"

using namespace x11test;
using BPrivate::DisplayWindow;
using BPrivate::WindowSpec;
using BPrivate::X11Display;
using BPrivate::X11Window;

namespace {

class X11Grabs : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start()) << server.Error();
        display = X11Display::Open(server.Name().c_str());
        ASSERT_NE(display, nullptr);
        locker = xcb_connect(server.Name().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(locker));
    }

    void TearDown() override
    {
        windows.clear();
        display.reset();
        xcb_disconnect(locker);
        server.Stop();
    }

    DisplayWindow* Open(BRect frame, bool cover, window_feel feel)
    {
        WindowSpec spec = MakeSpec(frame, log.Messenger(), "grab");
        spec.screenCover = cover;
        spec.feel = feel;
        windows.push_back(display->CreateWindow(spec));
        return windows.back().get();
    }

    // What another client (a screen locker) gets when it asks for the keyboard now.
    uint8 LockerGrab()
    {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(locker)).data->root;
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(locker,
            xcb_grab_keyboard(
                locker, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        uint8 status = reply ? reply->status : 255;
        free(reply);
        return status;
    }

    // Whether a client other than the test's holds the keyboard, asked without taking it:
    // a grab dated before the last one is refused as too old when the keyboard is free,
    // and as held when another client has it.
    bool KeyboardHeldByAnother()
    {
        xcb_connection_t* probe = server.Connection();
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(probe)).data->root;
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(probe,
            xcb_grab_keyboard(probe, 0, root, 1, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        uint8 status = reply ? reply->status : 255;
        free(reply);
        EXPECT_NE(status, XCB_GRAB_STATUS_SUCCESS) << "the probe took the keyboard";
        return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }

    void LockerLetsGo()
    {
        xcb_ungrab_keyboard(locker, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(locker, xcb_get_input_focus(locker), nullptr));
    }

    // The display's requests have reached the server.
    void Sync()
    {
        BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
        display->ReadScreen(&probe, BRect(0, 0, 0, 0));
    }

    Xvfb server;
    std::unique_ptr<X11Display> display;
    xcb_connection_t* locker = nullptr;
    MessageLog log;
    std::vector<std::unique_ptr<DisplayWindow>> windows;
};

} // namespace

TEST_F(X11Grabs, TheInputIsHeldWhileACoverIsUpAndLetGoForACommandUntilAWindowIsShown)
{
    DisplayWindow* cover = Open(BRect(0, 0, 1023, 767), true, B_MODAL_APP_WINDOW_FEEL);
    DisplayWindow* dialog = Open(BRect(350, 200, 759, 440), false, B_MODAL_ALL_WINDOW_FEEL);
    cover->Show();
    dialog->Show();
    Sync();
    EXPECT_EQ(LockerGrab(), XCB_GRAB_STATUS_ALREADY_GRABBED) << "the program does not hold it";

    // Before a command: the grabs are gone by the time the call returns.
    display->ReleaseInput();
    EXPECT_EQ(LockerGrab(), XCB_GRAB_STATUS_SUCCESS);
    // The program does nothing to take them back on its own, even once the locker ends.
    dialog->Activate();
    LockerLetsGo();
    Sync();
    EXPECT_EQ(LockerGrab(), XCB_GRAB_STATUS_SUCCESS);
    LockerLetsGo();

    // A window shown afterwards (an alert) takes them again.
    DisplayWindow* alert = Open(BRect(400, 300, 600, 400), false, B_MODAL_ALL_WINDOW_FEEL);
    alert->Show();
    Sync();
    EXPECT_EQ(LockerGrab(), XCB_GRAB_STATUS_ALREADY_GRABBED);

    // A menu's pointer grab comes and goes; the program still holds the keyboard after.
    DisplayWindow* menu = Open(BRect(435, 336, 675, 436), false, B_NORMAL_WINDOW_FEEL);
    menu->Show();
    menu->GrabPointer(true);
    Sync();
    EXPECT_EQ(LockerGrab(), XCB_GRAB_STATUS_ALREADY_GRABBED);
    menu->GrabPointer(false);
    menu->Hide();
    Sync();
    EXPECT_EQ(LockerGrab(), XCB_GRAB_STATUS_ALREADY_GRABBED);

    // Without a cover on the screen nothing is held.
    cover->Hide();
    Sync();
    EXPECT_EQ(LockerGrab(), XCB_GRAB_STATUS_SUCCESS);
    LockerLetsGo();
}

TEST_F(X11Grabs, AKeyboardAnotherClientKeepsIsDoneWithoutAfterOneLine)
{
    ASSERT_EQ(LockerGrab(), XCB_GRAB_STATUS_SUCCESS);
    DisplayWindow* cover = Open(BRect(0, 0, 1023, 767), true, B_MODAL_APP_WINDOW_FEEL);

    char folder[] = "/tmp/x11-grab-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/stderr";
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    cover->Show();
    // A window shown afterwards does not ask again.
    Open(BRect(350, 200, 759, 440), false, B_MODAL_ALL_WINDOW_FEEL)->Show();
    // The event thread asks again for about a second, then says so once.
    bool said = wait_in_folder(
        folder, [&] { return !complete_lines(path).empty(); }, 10000);
    // A second try, had one begun, would say so a second later: the window shown after
    // the cover began none, so a round trip after the line finds it alone.
    Sync();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    std::vector<std::string> lines = complete_lines(path);
    unlink(path.c_str());
    rmdir(folder);

    ASSERT_TRUE(said) << "no line within 10 s";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("another program holds the keyboard; going on without"),
        std::string::npos)
        << lines[0];
    // The window is up all the same, and the locker still has the keyboard.
    EXPECT_TRUE(Viewable(server.Connection(), static_cast<X11Window*>(cover)->XWindow()));
    LockerLetsGo();
}

TEST_F(X11Grabs, AKeyboardAnotherClientHoldsForAWhileIsTakenOnceFreeAndTheWindowsDoNotWaitForIt)
{
    ASSERT_EQ(LockerGrab(), XCB_GRAB_STATUS_SUCCESS);
    DisplayWindow* cover = Open(BRect(0, 0, 1023, 767), true, B_MODAL_APP_WINDOW_FEEL);
    DisplayWindow* dialog = Open(BRect(350, 200, 759, 440), false, B_MODAL_ALL_WINDOW_FEEL);
    XWatch watch(server.Name());
    ASSERT_TRUE(watch.IsOpen());
    // The keyboard's grab moving to the cover takes the focus from the dialog for a
    // moment, which wakes the watch.
    watch.Select(static_cast<X11Window*>(dialog)->XWindow(), XCB_EVENT_MASK_FOCUS_CHANGE);

    // Both calls return while the locker still holds the keyboard: nothing waits for
    // the grab's answer.
    cover->Show();
    dialog->Show();
    Sync();
    EXPECT_EQ(KeyboardHeldByAnother(), true) << "the locker lost the keyboard";

    LockerLetsGo();
    // The program asks again a while later, and has the keyboard then.
    EXPECT_TRUE(watch.WaitUntil(
        [&] { return KeyboardHeldByAnother(); }, XWatch::Clock::now() + std::chrono::seconds(10)))
        << "the keyboard was not taken once free";
    EXPECT_TRUE(Viewable(server.Connection(), static_cast<X11Window*>(dialog)->XWindow()));
}
