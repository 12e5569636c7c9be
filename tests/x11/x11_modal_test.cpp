// SPDX-License-Identifier: MIT
// The program's two windows as it shows them: a backdrop over the whole screen (modal to
// the application, never in front by itself) and the dialog, modal to all, in front of
// it. Both on a bare X server and under openbox.
#include "X11TestSupport.h"

using namespace x11test;

namespace {

// Tests tell which window is in front by comparing one screen pixel with these, so the two must
// differ from each other and from the red window another test adds.
const uint32 kBackdropColor = 0x000026;
const uint32 kDialogColor = 0xd8d8d8;

// The parameter of the fixture: each test runs once per Desk, on a server of its own.
struct Desk {
    const char* name;
    bool windowManager;
};

std::ostream& operator<<(std::ostream& out, const Desk& desk)
{
    return out << desk.name;
}

// SetUp returns only once both windows are drawn and the dialog has the focus, so a test may start
// with clicks or keys at once.
class X11Modal : public testing::TestWithParam<Desk> {
protected:
    void SetUp() override
    {
        Xvfb::Options options;
        options.windowManager = GetParam().windowManager ? "openbox" : "";
        ASSERT_TRUE(server.Start(options)) << server.Error();
        c = server.Connection();
        display = X11Display::Open(server.Name().c_str());
        ASSERT_NE(display, nullptr);

        // BRect includes its right and bottom edges: -1 to 1601 is 1603 pixels and -1 to 1201 is
        // 1203, one pixel more than the content on each side.
        WindowSpec backdropSpec
            = MakeSpec(BRect(-1, -1, 1601, 1201), backdropLog.Messenger(), "Shut Down BeOS");
        backdropSpec.content = BRect(0, 0, 1600, 1200);
        backdropSpec.feel = B_MODAL_APP_WINDOW_FEEL;
        backdropSpec.flags = B_AVOID_FRONT;
        backdrop = display->CreateWindow(backdropSpec);

        // The frame is 420 by 268 pixels (345 to 764, 178 to 445). The content begins 5 pixels in
        // from the left and 22 down, which leaves the top rows for the tab.
        WindowSpec dialogSpec
            = MakeSpec(BRect(345, 178, 764, 445), dialogLog.Messenger(), "Shut Down BeOS");
        dialogSpec.content = BRect(350, 200, 759, 440);
        dialogSpec.look = B_TITLED_WINDOW_LOOK;
        dialogSpec.feel = B_MODAL_ALL_WINDOW_FEEL;
        dialogSpec.flags = 0x4043;
        dialog = display->CreateWindow(dialogSpec);
        // A title tab over the left part of the top, as the decorations draw it.
        Region shape(BRect(0, 0, 149, 21));
        // Shape rectangles count from the window's own corner. Rows 0 to 21 are 150 pixels wide,
        // rows 22 to 267 the full 420, so the area right of the tab is outside the window.
        shape.Include(BRect(0, 22, 419, 267));
        dialog->SetShape(shape);

        // FillBuffer takes an exclusive right and bottom, unlike the inclusive BRect given to
        // Present: 1603 here and 1602 there name the same last column.
        FillBuffer(backdrop->BackBuffer(), 0, 0, 1603, 1203, kBackdropColor);
        FillBuffer(dialog->BackBuffer(), 0, 0, 420, 268, kDialogColor);
        backdrop->Show();
        backdrop->Present(Region(BRect(0, 0, 1602, 1202)));
        dialog->Show();
        dialog->Present(Region(BRect(0, 0, 419, 267)));
        // Windows appear asynchronously and in no promised order, so both are waited for: (550,
        // 300) is inside the dialog's body, (100, 100) is outside its frame.
        ASSERT_TRUE(WaitUntil([&] {
            return ScreenPixel(display.get(), 550, 300) == kDialogColor
                && ScreenPixel(display.get(), 100, 100) == kBackdropColor;
        }));
        ASSERT_TRUE(WaitUntil([&] { return InputFocus(c) == DialogId(); }))
            << "the focus is on 0x" << std::hex << InputFocus(c);
    }

    void TearDown() override
    {
        // The picture has to be taken while the windows are still up. They then go before the
        // display that created them; after a failed SetUp some of these pointers are null, which
        // reset() accepts.
        SaveScreenOnFailure(server);
        dialog.reset();
        backdrop.reset();
        display.reset();
    }

    // The cast holds because X11Display made the window; call it only after CreateWindow has
    // succeeded.
    xcb_window_t DialogId() const { return static_cast<X11Window*>(dialog.get())->XWindow(); }
    xcb_window_t BackdropId() const { return static_cast<X11Window*>(backdrop.get())->XWindow(); }

    int Xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = { "xdotool" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return server.Run(argv);
    }

    // The child of the root that holds a window: itself, or a window manager's frame.
    xcb_window_t TopLevel(xcb_window_t window)
    {
        // Climbs from parent to parent until the next one is the root. A window directly under the
        // root is returned on the first turn; one inside a frame gives the frame. A window that is
        // gone yields no reply, hence XCB_NONE.
        for (;;) {
            xcb_query_tree_reply_t* tree
                = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            if (!tree)
                return XCB_NONE;
            xcb_window_t parent = tree->parent;
            xcb_window_t root = tree->root;
            free(tree);
            if (parent == root)
                return window;
            window = parent;
        }
    }

    // Where a top-level window is in the stacking order, bottom first.
    int StackIndex(xcb_window_t window)
    {
        // Only siblings have a stacking order, so a framed window is looked up by its frame among
        // the root's children.
        xcb_window_t top = TopLevel(window);
        xcb_query_tree_reply_t* tree
            = xcb_query_tree_reply(c, xcb_query_tree(c, server.Root()), nullptr);
        // Stays -1 when the query fails or the window is not in the tree.
        int index = -1;
        if (tree) {
            xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); i++) {
                if (children[i] == top)
                    index = i;
            }
            free(tree);
        }
        return index;
    }

    // Members are destroyed in reverse order: the server outlives the display, and the logs
    // outlive the windows that send to them.
    Xvfb server;
    xcb_connection_t* c = nullptr;
    std::unique_ptr<X11Display> display;
    MessageLog backdropLog;
    MessageLog dialogLog;
    std::unique_ptr<BPrivate::DisplayWindow> backdrop;
    std::unique_ptr<BPrivate::DisplayWindow> dialog;
};

} // namespace

TEST_P(X11Modal, BothWindowsStayAtTheirFramesWithTheDialogInFront)
{
    int x = 0, y = 0;
    ASSERT_TRUE(WindowOrigin(c, DialogId(), &x, &y));
    EXPECT_EQ(x, 345);
    EXPECT_EQ(y, 178);
    ASSERT_TRUE(WindowOrigin(c, BackdropId(), &x, &y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_GT(StackIndex(DialogId()), StackIndex(BackdropId()));
    // Beside the title tab the dialog is see-through: the backdrop shows there.
    EXPECT_EQ(ScreenPixel(display.get(), 600, 185), kBackdropColor);
    // (400, 185) is (55, 7) in the dialog, on the tab; (600, 185) above is (255, 7), past the
    // tab's last column, 149.
    EXPECT_EQ(ScreenPixel(display.get(), 400, 185), kDialogColor);
    EXPECT_TRUE(dialogLog.Next(B_WINDOW_ACTIVATED).has_value());
}

TEST_P(X11Modal, AClickOnTheBackdropReachesNobodyAndLeavesTheDialogInFrontWithTheFocus)
{
    backdropLog.TakeAll();
    dialogLog.TakeAll();
    ASSERT_EQ(Xdotool({ "mousemove", "100", "100", "click", "1" }), 0);
    ASSERT_EQ(Xdotool({ "mousemove", "900", "700", "click", "1" }), 0);
    // Any click that reached a window has been posted and logged by now.
    SettleEvents(server, display.get());
    EXPECT_EQ(backdropLog.Count(B_MOUSE_DOWN), 0);
    EXPECT_EQ(backdropLog.Count(B_MOUSE_UP), 0);
    EXPECT_EQ(dialogLog.Count(B_MOUSE_DOWN), 0);
    EXPECT_TRUE(WaitUntil([&] { return StackIndex(DialogId()) > StackIndex(BackdropId()); }));
    EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(display.get(), 550, 300) == kDialogColor; }));
    EXPECT_TRUE(WaitUntil([&] { return InputFocus(c) == DialogId(); }))
        << "the focus is on 0x" << std::hex << InputFocus(c);

    // Keys still go to the dialog alone.
    ASSERT_EQ(Xdotool({ "key", "Tab" }), 0);
    std::optional<BMessage> key = dialogLog.Next(B_KEY_DOWN);
    ASSERT_TRUE(key.has_value());
    const char* bytes = nullptr;
    ASSERT_EQ(key->FindString("bytes", &bytes), B_OK);
    EXPECT_STREQ(bytes, "\t");
    EXPECT_EQ(backdropLog.Count(B_KEY_DOWN), 0);
}

TEST_P(X11Modal, ClicksAndKeysOnTheDialogReachIt)
{
    dialogLog.TakeAll();
    ASSERT_EQ(Xdotool({ "mousemove", "550", "300", "click", "1", "key", "Return" }), 0);
    std::optional<BMessage> down = dialogLog.Next(B_MOUSE_DOWN);
    ASSERT_TRUE(down.has_value());
    // The position is in screen coordinates; counted from the frame's corner it would be (205,
    // 122).
    EXPECT_EQ(down->GetPoint("screen_where", BPoint()), BPoint(550, 300));
    std::optional<BMessage> key = dialogLog.Next(B_KEY_DOWN);
    ASSERT_TRUE(key.has_value());
    const char* bytes = nullptr;
    ASSERT_EQ(key->FindString("bytes", &bytes), B_OK);
    // The Return key arrives as a newline, not as a carriage return.
    EXPECT_STREQ(bytes, "\n");
    EXPECT_EQ(backdropLog.Count(B_MOUSE_DOWN), 0);
}

TEST_P(X11Modal, AnotherApplicationsNewWindowStaysBehindTheBackdrop)
{
    if (!GetParam().windowManager)
        GTEST_SKIP() << "without a window manager the newest window is in front, whoever's it is";
    xcb_window_t other = xcb_generate_id(c);
    uint32 values[] = { 0xff0000 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, server.Root(), 50, 50, 200, 200, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c, other);
    server.Sync();
    // The window manager places it, shows it and may raise it; the display answers each
    // time by putting the backdrop back over it, and once the display has handled all
    // the window manager did, it is behind.
    EXPECT_TRUE(WaitUntil([&] { return StackIndex(other) >= 0; }));
    EXPECT_TRUE(WaitUntil([&] { return StackIndex(other) < StackIndex(BackdropId()); }));
    SettleEvents(server, display.get());
    EXPECT_LT(StackIndex(other), StackIndex(BackdropId()));
    EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(display.get(), 150, 150) == kBackdropColor; }));
    EXPECT_EQ(ScreenPixel(display.get(), 550, 300), kDialogColor);
    EXPECT_TRUE(WaitUntil([&] { return InputFocus(c) == DialogId(); }))
        << "the focus is on 0x" << std::hex << InputFocus(c);
    xcb_destroy_window(c, other);
    server.Sync();
}

TEST_P(X11Modal, TheWindowManagerNeitherMovesNorResizesTheDialog)
{
    if (!GetParam().windowManager)
        GTEST_SKIP() << "only a window manager moves windows";
    // Openbox moves a window dragged with Alt held, and resizes it with Alt and the right
    // button, unless the window says it may not be.
    ASSERT_EQ(Xdotool({ "mousemove", "550", "300", "keydown", "alt", "mousedown", "1", "mousemove",
                  "580", "330", "sleep", "0.1", "mousemove", "650", "400", "mouseup", "1",
                  "mousedown", "3", "mousemove", "680", "430", "sleep", "0.1", "mousemove", "720",
                  "470", "mouseup", "3", "keyup", "alt" }),
        0);
    SettleEvents(server, display.get());
    int x = 0, y = 0;
    ASSERT_TRUE(WindowOrigin(c, DialogId(), &x, &y));
    EXPECT_EQ(x, 345);
    EXPECT_EQ(y, 178);
    xcb_get_geometry_reply_t* geometry
        = xcb_get_geometry_reply(c, xcb_get_geometry(c, DialogId()), nullptr);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->width, 420);
    EXPECT_EQ(geometry->height, 268);
    free(geometry);
}

// The last argument makes each Desk's name the suffix of its tests, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Desks, X11Modal,
    testing::Values(Desk { "Bare", false }, Desk { "Openbox", true }),
    [](const testing::TestParamInfo<Desk>& info) { return std::string(info.param.name); });
