// SPDX-License-Identifier: MIT
#include "DeskTest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace e2e {

// These two desks stand in kAllDesks as well, so a change to one of them has to be made in both
// tables.
const Desk kDesks[2] = { { "Bare", "" }, { "Openbox", "openbox" } };
const Desk kAllDesks[4]
    = { { "Bare", "" }, { "Openbox", "openbox" }, { "Fluxbox", "fluxbox" }, { "Icewm", "icewm" } };

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr Rgb kWhite = { 255, 255, 255 };
    constexpr Rgb kBlack = { 0, 0, 0 };
    // The default button's outline, the menu's outer edge and its highlighted row.
    constexpr Rgb kOutline = { 96, 96, 96 };
    constexpr Rgb kMenuEdge = { 108, 108, 108 };
    constexpr Rgb kMenuHighlight = { 115, 120, 184 };
    constexpr Rgb kMenuBackground = { 219, 219, 219 };
    // The close box's bottom and right edges.
    constexpr Rgb kCloseBoxDark = { 150, 110, 0 };
    // The menu field's box on the screen.
    constexpr int kFieldBoxLeft = kFrameLeft + 85;
    constexpr int kMenuRows = 5;

    // The pixel holds red, green and blue from bit 16 down, and the top byte is dropped: 0xffcb00
    // gives (255, 203, 0).
    Rgb from_pixel(uint32_t p)
    {
        return Rgb { int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff) };
    }

    // The inverse of from_pixel for channels from 0 to 255. The (-1, -1, -1) that Pixel gives for
    // a place off the screen must not be passed here.
    uint32_t to_pixel(Rgb c)
    {
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    }

    // Makes the atom if the server does not have it yet, and waits for the answer, so each call is
    // a round trip. Without a reply the result is XCB_ATOM_NONE.
    xcb_atom_t intern(xcb_connection_t* c, const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // Asks for a single 32-bit value and takes it only if four bytes came. A window that is gone,
    // or has no such property of type CARDINAL, gives no pid.
    std::optional<uint32_t> window_pid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> pid;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    // The server lists children from the bottom of the stack to the top, and StackIndex relies on
    // that order. A window that has gone in the meantime gives an empty list.
    std::vector<xcb_window_t> children_of(xcb_connection_t* c, xcb_window_t window)
    {
        std::vector<xcb_window_t> children;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (tree) {
            xcb_window_t* list = xcb_query_tree_children(tree);
            children.assign(list, list + xcb_query_tree_children_length(tree));
            free(tree);
        }
        return children;
    }

} // namespace

// The order matters: the picture needs the server still running, and the watch's connection is
// dropped before the server it belongs to stops.
void DeskTest::TearDown()
{
    // The screen is saved while the program may still show what went wrong.
    if (HasFailure())
        SaveScreen();
    fProgram.Kill();
    fWatch.reset();
    fServer.Stop();
}

void DeskTest::SaveScreen(const std::string& suffix) const
{
    if (!fServer.IsRunning())
        return;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("e2e-") + info->test_suite_name() + "-" + info->name() + suffix;
    // Names of parameterized tests contain slashes, which would otherwise be read as directories
    // in the path.
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    std::string path = std::string(E2E_OUTPUT_DIR) + "/" + name + ".png";
    if (fServer.SavePng(path))
        printf("screen saved as %s\n", path.c_str());
}

// Starts the server and paints the desktop picture on its root. A failed ASSERT leaves only this
// function, so a caller has to check HasFatalFailure before it goes on; the same holds for the
// other helpers here that assert.
void DeskTest::StartDesk(const Desk& desk, int screenWidth, int screenHeight)
{
    // The old watch is connected to the server that is about to be replaced; Watch makes a new one
    // when it is next needed.
    fWatch.reset();
    Xvfb::Options options;
    options.windowManager = desk.windowManager;
    options.width = screenWidth;
    options.height = screenHeight;
    ASSERT_TRUE(fServer.Start(options)) << fServer.Error();

    // The picture becomes the root window's background, so that it stays whatever the
    // windows on it do.
    xcb_connection_t* c = fServer.Connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    int width = screen->width_in_pixels;
    int height = screen->height_in_pixels;
    // The bands below hold one 32-bit value for each pixel, with eight bits a channel as to_pixel
    // packs them, which fits a root of depth 24.
    ASSERT_EQ(screen->root_depth, 24);
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(
        c, screen->root_depth, pixmap, screen->root, uint16_t(width), uint16_t(height));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // In bands that a server without BIG-REQUESTS takes.
    int rows = std::max(1, (200 * 1024) / (width * 4));
    std::vector<uint32_t> band;
    // At 200 KiB a band stays under the core protocol's limit of about 256 KiB for a request. A
    // screen 1024 wide takes 204800 / 4096 = 50 rows at a time.
    for (int y0 = 0; y0 < height; y0 += rows) {
        // The last band may be shorter: with 50 rows a band and a height of 768 it starts at row
        // 750 and has 18.
        int n = std::min(rows, height - y0);
        band.resize(size_t(width) * size_t(n));
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < width; x++)
                band[size_t(y) * size_t(width) + size_t(x)] = to_pixel(DesktopColour(x, y0 + y));
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(n), 0,
            int16_t(y0), 0, screen->root_depth, uint32_t(band.size() * 4),
            reinterpret_cast<const uint8_t*>(band.data()));
    }
    // A new background is not painted by itself. Clearing with a width and height of 0 covers the
    // root to its far edges and draws the picture there.
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // Compositing managers draw the desktop from the pixmap this property names, which
    // stays in the server for as long as the helper's connection does. (Not
    // ESETROOT_PMAP_ID as well: a window manager that sets a wallpaper of its own kills the
    // client that made the pixmap named there.)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, intern(c, "_XROOTPMAP_ID"),
        XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    // Only the graphics context is freed. The pixmap has to outlive this function, since the
    // property set above names it.
    xcb_free_gc(c, gc);
    fServer.Sync();
    // The three places lie in squares 0 + 0, 1 + 0 and 9 + 4, so one is white and two are black.
    // The colours must match exactly, as nothing dims the desktop yet.
    ASSERT_TRUE(WaitForScreen([&] {
        return Pixel(10, 10) == kWhite && Pixel(70, 10) == kBlack && Pixel(600, 300) == kBlack;
    })) << "the desktop picture did not show";
}

// Returns once the windows are drawn and the dialog has the keyboard, so that a test can send
// input at once. It needs a desk that StartDesk has set up.
void DeskTest::StartProgram(const std::optional<std::string>& settings)
{
    fProgram.WriteSettings(settings);
    ASSERT_TRUE(fProgram.Start(fServer.Name())) << fProgram.Error();
    // Nothing reaches the program before every command it could start is a stand-in.
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    // On a timeout the message calls NotShown again, which reads the last grab and so names what
    // was still wrong at the end.
    ASSERT_TRUE(WaitForScreen([&] { return NotShown().empty(); }))
        << "the program's windows are not as they should be: " << NotShown()
        << "; the program's standard error: " << fProgram.Stderr();
    // The dialog hears of its focus; so does the watch.
    if (std::optional<ProgramWindow> dialog = Dialog())
        Watch().Select(dialog->window, XCB_EVENT_MASK_FOCUS_CHANGE);
    // The focus may come later than the drawing, so it is waited for separately. The dialog's
    // focus events were selected first, so that a change of focus can end the wait.
    ASSERT_TRUE(WaitFor([&] { return DialogHasFocus(); }, 10000))
        << "the dialog never got the keyboard focus";
}

// Gives the first place that has the wrong colour, or an empty string if all are right. It looks
// at the last grab and not at the live screen, so it belongs inside WaitForScreen or after a Grab.
std::string DeskTest::NotShown() const
{
    struct Expectation {
        const char* what;
        Point where;
        Rgb colour;
    };
    // Above the panels that some desks have along the bottom, and beside the dialog.
    Point bottomRight = { fWidth - 24, fHeight - 68 };
    // On a small screen the place would fall on the dialog or close to it, so it moves to the left
    // edge. With a screen of 780 by 500 and the dialog at (350, 200) it is (756, 432), and 432 is
    // not below 445, so x becomes 10.
    if (bottomRight.x >= fOrigin.x - 5 && bottomRight.y <= fOrigin.y + kFrameBottom - kFrameTop + 5)
        bottomRight.x = 10;
    const Expectation expectations[] = {
        { "the dialog's panel", OnDialog(kBarePanel), kPanelGrey },
        { "the OK button's outline", OnDialog({ kFrameLeft + 280, kFrameTop + 207 }), kOutline },
        { "the title tab", OnDialog({ kFrameLeft + 2, kFrameTop - 8 }), kTabYellow },
        { "the backdrop at the top-left", { 10, 10 }, Dimmed(DesktopColour(10, 10)) },
        { "the backdrop at the bottom", bottomRight,
            Dimmed(DesktopColour(bottomRight.x, bottomRight.y)) },
    };
    for (const Expectation& e : expectations) {
        // The outline is a flat grey and must match exactly; the other places may be off by one in
        // a channel. If the grab failed, Pixel gives (-1, -1, -1) and the first entry already
        // fails.
        if (!Near(Pixel(e.where), e.colour, e.colour == kOutline ? 0 : 1)) {
            std::ostringstream text;
            text << e.what << " at (" << e.where.x << ", " << e.where.y << ") is " << Pixel(e.where)
                 << ", not " << e.colour;
            return text.str();
        }
    }
    return std::string();
}

// Moves the real pointer and presses button 1, in screen coordinates. Success means only that
// xdotool ended with 0; the program may not have handled the click yet, so the caller waits for
// its effect.
void DeskTest::Click(Point where)
{
    ASSERT_EQ(fServer.Run({ "xdotool", "mousemove", std::to_string(where.x),
                  std::to_string(where.y), "click", "1" }),
        0);
}

// No window is named, so the key goes to whichever one has the focus. As with Click, the effect
// has to be waited for.
void DeskTest::Key(const std::string& keysym)
{
    ASSERT_EQ(fServer.Run({ "xdotool", "key", keysym }), 0);
}

void DeskTest::Grab()
{
    if (!fServer.Screenshot(&fPixels, &fWidth, &fHeight)) {
        // An old picture must not pass for the present screen. With a size of 0 every Pixel is out
        // of range and gives (-1, -1, -1), which equals no real colour.
        fPixels.clear();
        fWidth = fHeight = 0;
    }
}

Rgb DeskTest::Picture::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return Rgb { -1, -1, -1 };
    return from_pixel(pixels[size_t(y) * size_t(width) + size_t(x)]);
}

// Compares the last grab with an earlier picture of the desktop, row by row, outside the inclusive
// rectangle. A row fails if one pixel is too bright to be dimmed, or if fewer than 98% of its
// pixels match. At most five rows are described, and an empty result means that all passed.
std::vector<std::string> DeskTest::RowsNotDimmed(
    const Picture& before, int left, int top, int right, int bottom) const
{
    std::vector<std::string> failures;
    // The dimming leaves at most 95 of 255 in red and green, and between 38 and 133 in blue.
    auto dimmable = [](Rgb c) { return c.r <= 96 && c.g <= 96 && c.b >= 37 && c.b <= 134; };
    for (int y = 0; y < fHeight && failures.size() < 5; y++) {
        int checked = 0;
        int matching = 0;
        std::optional<int> live;
        for (int x = 0; x < fWidth; x++) {
            if (x >= left && x <= right && y >= top && y <= bottom)
                continue;
            checked++;
            Rgb now = Pixel(x, y);
            // Keeps the leftmost bright pixel. The test is whether `live` holds a value, so a find
            // at x = 0 counts too.
            if (!dimmable(now) && !live)
                live = x;
            if (Near(now, Dimmed(before.At(x, y))))
                matching++;
        }
        std::ostringstream text;
        // One bright pixel fails the row however many others match. Otherwise a few may differ: of
        // 1024 pixels checked, 1004 must match, since 1003 * 100 is less than 1024 * 98. A row
        // wholly inside the rectangle has nothing checked and passes.
        if (live) {
            text << "row " << y << " shows " << Pixel(*live, y) << " at x = " << *live
                 << ", brighter than anything dimmed";
        } else if (matching * 100 < checked * 98) {
            text << "row " << y << ": only " << matching << " of " << checked
                 << " pixels are the dimmed picture";
        } else {
            continue;
        }
        failures.push_back(text.str());
    }
    return failures;
}

// Reads the picture of the last Grab. The range check also covers a grab that failed, or none at
// all, where the size is 0.
Rgb DeskTest::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return Rgb { -1, -1, -1 };
    return from_pixel(fPixels[size_t(y) * size_t(fWidth) + size_t(x)]);
}

// The timeout becomes a fixed end time here, so checks that take long do not stretch the wait.
bool DeskTest::WaitFor(const std::function<bool()>& fact, int timeoutMs)
{
    return Watch().WaitUntilShown(
        fact, XWatch::Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool DeskTest::WaitForScreen(const std::function<bool()>& condition, int timeoutMs)
{
    // Each check gets a fresh grab, so conditions can use Pixel directly. The last grab stays
    // afterwards, and what is read next is the picture the condition was judged on.
    return WaitFor(
        [&] {
            Grab();
            return condition();
        },
        timeoutMs);
}

// Walks the window tree and collects the windows whose _NET_WM_PID is the given process, mapped or
// not. Without a connection or a positive pid the list is empty.
std::vector<DeskTest::ProgramWindow> DeskTest::ProgramWindows(pid_t programPid) const
{
    std::vector<ProgramWindow> found;
    xcb_connection_t* c = fServer.Connection();
    if (!c || programPid <= 0)
        return found;
    xcb_atom_t pidAtom = intern(c, "_NET_WM_PID");
    xcb_window_t root = fServer.Root();
    // Clients sit at the root or, under a window manager, inside its frames.
    std::function<void(xcb_window_t, xcb_window_t, int)> visit
        = [&](xcb_window_t window, xcb_window_t topLevel, int depth) {
              std::optional<uint32_t> pid = window_pid(c, window, pidAtom);
              if (pid && pid_t(*pid) == programPid) {
                  ProgramWindow w;
                  w.window = window;
                  w.topLevel = topLevel;
                  xcb_get_geometry_reply_t* geometry
                      = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
                  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                      c, xcb_get_window_attributes(c, window), nullptr);
                  // The geometry's own position is relative to the parent, which may be a frame.
                  // Translating the window's (0, 0) to the root gives its place on the screen.
                  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
                      c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
                  // The window may go away between the requests. It is listed only if all three
                  // replies came, so no entry has half its fields filled.
                  if (geometry && attributes && origin) {
                      w.x = origin->dst_x;
                      w.y = origin->dst_y;
                      w.width = geometry->width;
                      w.height = geometry->height;
                      w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                      w.overrideRedirect = attributes->override_redirect;
                      found.push_back(w);
                  }
                  free(geometry);
                  free(attributes);
                  free(origin);
              }
              // The children of a matching window are visited too. Top-level windows have depth 1,
              // so the walk reaches depth 3: a frame, a window inside it and a client inside that.
              if (depth < 3) {
                  for (xcb_window_t child : children_of(c, window))
                      visit(child, topLevel, depth + 1);
              }
          };
    for (xcb_window_t top : children_of(c, root))
        visit(top, top, 1);
    return found;
}

std::optional<DeskTest::ProgramWindow> DeskTest::Dialog() const
{
    // The window whose area holds the dialog's frame, and is not the screen-wide backdrop.
    int right = fOrigin.x + kFrameRight - kFrameLeft;
    int bottom = fOrigin.y + kFrameBottom - kFrameTop;
    std::optional<ProgramWindow> backdrop = Backdrop();
    for (const ProgramWindow& w : ProgramWindows()) {
        if (backdrop && w.window == backdrop->window)
            continue;
        // x + width is one past the last column, hence the strict comparison: with the frame from
        // 350 to 759, the window must reach at least 760. It may be larger than the frame, but has
        // to be under 1000 wide.
        if (w.width < 1000 && w.x <= fOrigin.x && w.y <= fOrigin.y && w.x + w.width > right
            && w.y + w.height > bottom)
            return w;
    }
    return std::nullopt;
}

// Asks the server for the root's size instead of using fWidth, so that it works without a grab.
std::optional<DeskTest::ProgramWindow> DeskTest::Backdrop() const
{
    // The window over the whole screen (its frame may reach beyond).
    xcb_connection_t* c = fServer.Connection();
    xcb_get_geometry_reply_t* root
        = xcb_get_geometry_reply(c, xcb_get_geometry(c, fServer.Root()), nullptr);
    int width = root ? root->width : 0;
    int height = root ? root->height : 0;
    free(root);
    for (const ProgramWindow& w : ProgramWindows()) {
        if (w.x <= 0 && w.y <= 0 && w.x + w.width >= width && w.y + w.height >= height)
            return w;
    }
    return std::nullopt;
}

std::optional<DeskTest::ProgramWindow> DeskTest::MenuWindow() const
{
    // The pop-up menu is the program's small window that does not hold the dialog's frame.
    std::optional<ProgramWindow> dialog = Dialog();
    std::optional<ProgramWindow> backdrop = Backdrop();
    for (const ProgramWindow& w : ProgramWindows()) {
        // Only a viewable window counts, so a menu that is unmapped but not destroyed is taken as
        // closed, which WaitForMenuClosed relies on.
        if (w.viewable && w.width < 1000 && (!dialog || w.window != dialog->window)
            && (!backdrop || w.window != backdrop->window))
            return w;
    }
    return std::nullopt;
}

// A higher index is nearer the front. Only children of the root are found, so pass a
// ProgramWindow's `topLevel`; a client inside a window manager's frame gives -1.
int DeskTest::StackIndex(xcb_window_t topLevel) const
{
    std::vector<xcb_window_t> order = children_of(fServer.Connection(), fServer.Root());
    auto it = std::find(order.begin(), order.end(), topLevel);
    return it == order.end() ? -1 : int(it - order.begin());
}

std::vector<xcb_window_t> DeskTest::ClientList() const
{
    xcb_connection_t* c = fServer.Connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
        xcb_get_property(
            c, 0, fServer.Root(), intern(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    std::vector<xcb_window_t> windows;
    if (reply && reply->format == 32) {
        auto* list = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        // The length is in bytes and each window id takes four. If the property is not set, the
        // format is 0 and the list stays empty.
        windows.assign(list, list + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return windows;
}

std::string DeskTest::WindowTitle(xcb_window_t window) const
{
    xcb_connection_t* c = fServer.Connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
        xcb_get_property(
            c, 0, window, intern(c, "_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string title;
    // The value has no terminating zero, so its length is used. The request is for 256 units of
    // four bytes, so a title is cut after 1024 bytes.
    if (reply)
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
            size_t(xcb_get_property_value_length(reply)));
    free(reply);
    return title;
}

// Gives the connection that the waits listen on, making it if needed. A new watch selects events
// on the root only, so selections on other windows, such as the dialog's focus, are lost, and a
// reference kept from before is no longer valid.
XWatch& DeskTest::Watch()
{
    // Made again for a server started anew, and after the server has gone.
    if (!fWatch || !fWatch->IsOpen() || xcb_connection_has_error(fWatch->Connection())
        || fWatchedDisplay != fServer.Name()) {
        fWatchedDisplay = fServer.Name();
        fWatch = std::make_unique<XWatch>(fWatchedDisplay);
        // Windows made, mapped, moved and destroyed, and the window manager's properties
        // (the active window among them): what the waits look at changes with them.
        fWatch->Select(
            fWatch->Root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    return *fWatch;
}

// Sends the program a numbered message and waits until the same number stands in a property of its
// leader window. It gives false if no window of the process names a leader, or if the answer does
// not come in time.
bool DeskTest::ProgramCaughtUp(pid_t pid, int timeoutMs)
{
    xcb_connection_t* c = fServer.Connection();
    xcb_atom_t leaderAtom = intern(c, "WM_CLIENT_LEADER");
    xcb_window_t leader = XCB_NONE;
    // One window that names the leader is enough, so the search stops at the first.
    for (const ProgramWindow& w : ProgramWindows(pid)) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w.window, leaderAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (reply && xcb_get_property_value_length(reply) == 4)
            leader = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        free(reply);
        if (leader != XCB_NONE)
            break;
    }
    if (leader == XCB_NONE)
        return false;
    XWatch& watch = Watch();
    xcb_connection_t* w = watch.Connection();
    if (!w)
        return false;
    xcb_atom_t markerAtom = watch.Intern("_CALVENTIDE_WAKE");
    // The answer is a change of the leader's property, which the watch hears of.
    watch.Select(leader, XCB_EVENT_MASK_PROPERTY_CHANGE);
    // A new number for each call, because the last answer stays on the property: after 3 was
    // answered, only 4 ends the next wait.
    uint32_t marker = ++fMarker;
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = leader;
    message.type = markerAtom;
    message.data.data32[0] = marker;
    message.data.data32[1] = 1;
    // With no event mask the event goes to the client that made the window.
    xcb_send_event(w, 0, leader, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // Requests wait in a buffer on this side; the flush sends the message off before the wait
    // begins.
    xcb_flush(w);
    auto answered = [&] {
        uint32_t seen = 0;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            w, xcb_get_property(w, 0, leader, markerAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (reply && xcb_get_property_value_length(reply) == 4)
            seen = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        // A property that is missing or of another size leaves `seen` at 0, and the wait goes on.
        return seen == marker;
    };
    return watch.WaitUntil(answered, XWatch::Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool DeskTest::DialogHasFocus() const
{
    xcb_connection_t* c = fServer.Connection();
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
    free(reply);
    std::optional<ProgramWindow> dialog = Dialog();
    // The focus must be on the dialog's own window; a frame around it does not count, nor does a
    // focus set to no window.
    return dialog && focus == dialog->window;
}

// Waits for the menu, works out its rows and returns once it is drawn. The place is compared with
// fixed screen coordinates, so the dialog has to stand at kFrameLeft and kFrameTop.
void DeskTest::WaitForMenu(MenuPlace* place)
{
    std::optional<ProgramWindow> menu;
    // The condition stores the window it found, so the place below comes from the same look that
    // ended the wait.
    ASSERT_TRUE(WaitFor([&] { return (menu = MenuWindow()).has_value(); }, 10000))
        << "no menu opened";
    place->left = menu->x;
    place->top = menu->y;
    place->width = menu->width;
    place->height = menu->height;
    // Five rows of one height inside a two-pixel frame.
    ASSERT_EQ((place->height - 4) % kMenuRows, 0) << "menu height " << place->height;
    // A height of 94, for example, leaves 90 inside the frame and so 18 for each row.
    place->rowHeight = (place->height - 4) / kMenuRows;
    ASSERT_GE(place->rowHeight, 12);
    ASSERT_EQ(place->left, kFieldBoxLeft) << "the menu opens at the field's box";
    // The field's box runs from 435 to 675 on the screen, so the menu must be at least 241 wide.
    ASSERT_GE(place->width, kFrameLeft + 325 - kFieldBoxLeft + 1)
        << "the menu is narrower than the field";
    // Drawn: its outer edge, and the first row's background, plain or highlighted.
    ASSERT_TRUE(WaitForScreen([&] {
        // Three pixels in is just past the two-pixel frame, near the row's left edge.
        // HighlightedRow looks at the same place in each row.
        Rgb row = Pixel(place->left + 3, place->RowTop(0) + 1);
        return Pixel(place->left, place->top + 1) == kMenuEdge
            && (row == kMenuBackground || row == kMenuHighlight);
    })) << "the menu window was not drawn";
}

void DeskTest::WaitForMenuClosed()
{
    ASSERT_TRUE(WaitFor([&] { return !MenuWindow().has_value(); }, 10000))
        << "the menu stayed open";
}

// Gives the row's index, -1 if none is highlighted and -2 if more than one is, so that a highlight
// left behind is noticed. It reads the last grab.
int DeskTest::HighlightedRow(const MenuPlace& place) const
{
    int found = -1;
    for (int row = 0; row < kMenuRows; row++) {
        if (Pixel(place.left + 3, place.RowTop(row) + 1) == kMenuHighlight)
            found = found == -1 ? row : -2;
    }
    return found;
}

void DeskTest::FindCloseBox(Point* centre)
{
    // The box sits on the left of the tab, which lies above the frame's top-left corner.
    Grab();
    // The bounds start inside out, so the first match sets all four. If nothing matches, `right`
    // stays at -1 and the check after the search fails.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    for (int y = kFrameTop - 40; y < kFrameTop; y++) {
        for (int x = kFrameLeft - 5; x < kFrameLeft + 40; x++) {
            // This colour is on the bottom and right edges only, but the bottom one spans the
            // box's width and the right one its height, so their bounds are those of the whole
            // box.
            if (Pixel(x, y) == kCloseBoxDark) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "no close box on the title tab";
    int width = right - left + 1;
    int height = bottom - top + 1;
    // Dark pixels found elsewhere in the searched area would stretch the bounds, and the checks of
    // shape and size are there to notice that. Dark columns 354 to 367, for example, give a width
    // of 14 and a centre at 361.
    ASSERT_EQ(width, height) << "the close box is not square";
    ASSERT_GE(width, 6);
    ASSERT_LE(width, 24);
    ASSERT_EQ(Pixel(left + width / 2, bottom + 2), kTabYellow) << "the close box is not on the tab";
    *centre = Point { left + width / 2, top + height / 2 };
}

} // namespace e2e
