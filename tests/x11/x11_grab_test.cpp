// SPDX-License-Identifier: MIT
// While a screen cover is up the program holds the keyboard and the pointer, as a screen
// locker does; it lets go of them for a command (a locker it starts takes them at once),
// takes them again only when a window of its is next shown, and goes on without them,
// after one line on standard error, when another client keeps them for good.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "X11TestSupport.h"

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

    char path[] = "/tmp/x11-grab-stderr-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    cover->Show();
    // A window shown afterwards does not ask again.
    Open(BRect(350, 200, 759, 440), false, B_MODAL_ALL_WINDOW_FEEL)->Show();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    const std::string said = text.str();

    EXPECT_NE(
        said.find("another program holds the keyboard; going on without\n"), std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The window is up all the same, and the locker still has the keyboard.
    Sync();
    EXPECT_TRUE(Viewable(server.Connection(), static_cast<X11Window*>(cover)->XWindow()));
    LockerLetsGo();
}
