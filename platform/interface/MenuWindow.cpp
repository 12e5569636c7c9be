// SPDX-License-Identifier: MIT
#include "MenuWindow.h"

#include "QuitReply.h"

#include "AccessibleTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ControlLook.h"
#include "Display.h"
#include "Font.h"
#include "Painter.h"
#include "TextRenderer.h"
#include "View.h"

namespace BPrivate {

namespace {

    // A press that moves less than this many pixels is a click, not a drag.
    constexpr float kDragDistance = 3;
    // Room after the longest label.
    constexpr float kLabelEnd = 14;

    // The one view of a menu window: the frame, the rows and the highlight.
    class MenuView : public BView {
    public:
        MenuView(BRect frame, MenuWindow* window)
            : BView(frame, "menu", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
            , fMenuWindow(window)
        {
            SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
        }

        BRect RowRect(int32 index) const
        {
            float height = MenuWindow::ItemHeight();
            float top = MenuWindow::kFrame + float(index) * height;
            return BRect(
                MenuWindow::kFrame, top, Bounds().right - MenuWindow::kFrame, top + height - 1);
        }

        void Draw(BRect) override
        {
            Painter* painter = _Painter();
            if (!painter)
                return;
            BRect bounds = Bounds();
            stroke_bevel(*painter, bounds, kLookDarkShadow, kLookOutline);
            stroke_bevel(*painter, bounds.InsetByCopy(1, 1), kLookWhite, kLookShadow);

            const std::vector<MenuEntry>& entries = fMenuWindow->_Entries();
            for (int32 i = 0; i < int32(entries.size()); i++) {
                const MenuEntry& entry = entries[size_t(i)];
                BRect row = RowRect(i);
                bool highlighted = i == fMenuWindow->_Highlight();
                rgb_color text = ui_color(B_MENU_ITEM_TEXT_COLOR);
                if (highlighted) {
                    painter->FillRectCopy(row, ui_color(B_MENU_SELECTION_BACKGROUND_COLOR));
                    text = ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR);
                }
                if (!entry.enabled)
                    text = kLookDisabledText;
                if (entry.marked) {
                    float top = row.top + std::floor((row.Height() + 1 - 8) / 2);
                    draw_check_mark(*painter, BPoint(row.left + 5, top), text);
                }
                draw_string(*painter, entry.label.c_str(),
                    BPoint(MenuWindow::kLabelLeft, centred_baseline(row)), text);
            }
        }

    private:
        MenuWindow* fMenuWindow;
    };

} // namespace

float MenuWindow::ItemHeight()
{
    font_height height;
    get_font_height(&height);
    return std::ceil(height.ascent + height.descent) + 4;
}

BRect MenuWindow::FrameFor(const MenuOpening& opening, BRect screen)
{
    float labelWidth = 0;
    int32 marked = 0;
    for (size_t i = 0; i < opening.entries.size(); i++) {
        labelWidth = std::max(labelWidth, string_width(opening.entries[i].label.c_str()));
        if (opening.entries[i].marked)
            marked = int32(i);
    }
    float itemHeight = ItemHeight();
    float width = std::max(opening.fieldBox.Width() + 1, kLabelLeft + labelWidth + kLabelEnd);
    float height = std::max(float(opening.entries.size()), 1.0f) * itemHeight + 2 * kFrame;

    // The marked row lies centred on the box, its label beside the field's text.
    BRect box = opening.fieldBox;
    float rowTop = box.top + std::floor((box.Height() + 1 - itemHeight) / 2);
    BRect frame(0, 0, width - 1, height - 1);
    frame.OffsetTo(box.left, rowTop - kFrame - float(marked) * itemHeight);

    // Kept on the screen: pushed back from the right and bottom edges first, so that
    // a menu larger than the screen shows its beginning.
    if (frame.right > screen.right)
        frame.OffsetBy(screen.right - frame.right, 0);
    if (frame.bottom > screen.bottom)
        frame.OffsetBy(0, screen.bottom - frame.bottom);
    if (frame.left < screen.left)
        frame.OffsetBy(screen.left - frame.left, 0);
    if (frame.top < screen.top)
        frame.OffsetBy(0, screen.top - frame.top);
    return frame;
}

namespace {

    BRect frame_on_screen(const MenuOpening& opening)
    {
        Display* display = Display::Get();
        // Menus stay on the primary monitor, where their window's frame is placed.
        BRect screen = display ? display->InPoints(display->PrimaryFrame()) : BRect(0, 0, 1e6, 1e6);
        return MenuWindow::FrameFor(opening, screen);
    }

} // namespace

MenuWindow::MenuWindow(const MenuOpening& opening)
    : BWindow(frame_on_screen(opening), "menu", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
        B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_NOT_CLOSABLE
            | B_AVOID_FOCUS)
    , fOpening(opening)
    , fHighlight(opening.highlight)
    , fOpeningPress(opening.byPress)
{
    _SetIsMenu(true);
    fView = new MenuView(Bounds(), this);
    AddChild(fView);
    if (fHighlight < 0 || fHighlight >= int32(fOpening.entries.size())
        || !fOpening.entries[size_t(fHighlight)].enabled)
        fHighlight = -1;
    if (fOpening.byPress)
        fHighlight = _ItemAt(fOpening.pressPoint);
}

MenuWindow::~MenuWindow() = default;

void MenuWindow::DispatchMessage(BMessage* message)
{
    // The pointer is taken on the window's own thread, as soon as it runs, so that no
    // other thread reaches the display window while this one may close it.
    if (!fGrabbed && !fReported) {
        fGrabbed = true;
        if (_DisplayWindow())
            _DisplayWindow()->GrabPointer(true);
    }
    bool input = message->what == B_MOUSE_DOWN || message->what == B_MOUSE_MOVED
        || message->what == B_MOUSE_UP || message->what == kMenuPointerReleased
        || message->what == B_KEY_DOWN || message->what == B_KEY_UP;
    // An orphaned menu waits, hidden, for the application's quit; late input is dropped.
    if (input && fOrphaned)
        return;
    // Keys typed right after the one that closed the menu belong to the window behind
    // it: they go back there, after the news of the close, which was sent first.
    if ((message->what == B_KEY_DOWN || message->what == B_KEY_UP) && fReported) {
        fOpening.target.SendMessage(message);
        return;
    }
    // A screen reader's listeners see the keys first; those they consume are dropped.
    if ((message->what == B_KEY_DOWN || message->what == B_KEY_UP)
        && AccessibleTree::Get().KeyConsumed(message))
        return;
    if (!fAnnounced && AccessibleTree::IsOn()) {
        fAnnounced = true;
        AccessibleTree::Get().SetMenuHighlight(fOpening.field, true, fHighlight);
    }
    switch (message->what) {
    case B_MOUSE_DOWN:
        _MouseDown(_ScreenWhere(message));
        break;
    case B_MOUSE_MOVED:
        _MouseMoved(_ScreenWhere(message), uint32(message->GetInt32("buttons", 0)));
        break;
    case B_MOUSE_UP:
    case kMenuPointerReleased:
        _MouseUp(_ScreenWhere(message));
        break;
    case B_KEY_DOWN: {
        const char* bytes = "";
        message->FindString("bytes", &bytes);
        _KeyDown(bytes);
        break;
    }
    case B_KEY_UP:
        break;
    case kMenuOrphaned:
        // Nobody waits for the outcome any more.
        fReported = true;
        fOrphaned = true;
        if (fGrabbed && _DisplayWindow())
            _DisplayWindow()->GrabPointer(false);
        if (!IsHidden())
            Hide();
        return;
    default:
        BWindow::DispatchMessage(message);
        return;
    }
    if (!fReported)
        UpdateIfNeeded();
}

void MenuWindow::Quit()
{
    if (_HasThread() && !IsLooperThread()) {
        // Closes on its own thread, where it reports.
        BWindow::Quit();
        return;
    }
    if (fClosing) {
        BWindow::Quit();
        return;
    }
    _Report(-1);
    if (fGrabbed && _DisplayWindow())
        _DisplayWindow()->GrabPointer(false);
    // The menu leaves the screen now, but its thread lives on until the messages already
    // queued have been handled: keys typed right behind the one that closed it go back to
    // the window behind it (see DispatchMessage) instead of being lost.
    fClosing = true;
    if (!IsHidden())
        Hide();
    PostMessage(BPrivate::kQuitNow);
}

int32 MenuWindow::_ItemAt(BPoint screenPoint) const
{
    BPoint local = screenPoint;
    ConvertFromScreen(&local);
    for (int32 i = 0; i < int32(fOpening.entries.size()); i++) {
        if (static_cast<MenuView*>(fView)->RowRect(i).Contains(local))
            return i;
    }
    return -1;
}

void MenuWindow::_SetHighlight(int32 index)
{
    if (index >= 0 && !fOpening.entries[size_t(index)].enabled)
        index = -1;
    if (index == fHighlight)
        return;
    auto* view = static_cast<MenuView*>(fView);
    if (fHighlight >= 0)
        view->Invalidate(view->RowRect(fHighlight));
    fHighlight = index;
    if (fHighlight >= 0)
        view->Invalidate(view->RowRect(fHighlight));
    if (fAnnounced)
        AccessibleTree::Get().SetMenuHighlight(fOpening.field, true, fHighlight);
}

void MenuWindow::_MoveHighlight(int32 step)
{
    int32 count = int32(fOpening.entries.size());
    if (count == 0)
        return;
    // From nothing highlighted, Down starts at the top and Up at the bottom; otherwise
    // the highlight moves to the next enabled item and stops at the first and the last.
    int32 index = fHighlight;
    if (index < 0)
        index = step > 0 ? -1 : count;
    for (int32 next = index + step; next >= 0 && next < count; next += step) {
        if (fOpening.entries[size_t(next)].enabled) {
            _SetHighlight(next);
            return;
        }
    }
}

void MenuWindow::_Report(int32 index)
{
    if (fReported)
        return;
    fReported = true;
    AccessibleTree::Get().SetMenuHighlight(fOpening.field, false, -1);
    BMessage message(kMenuClosed);
    message.AddPointer(kTargetViewField, fOpening.field);
    message.AddInt32("_session", fOpening.session);
    message.AddInt32("index", index);
    // The field's window may have gone meanwhile; then nobody needs to know.
    fOpening.target.SendMessage(&message);
}

void MenuWindow::_Pick(int32 index)
{
    _Report(index);
    Quit();
}

void MenuWindow::_MouseDown(BPoint where)
{
    if (!Frame().Contains(where)) {
        // A click outside closes the menu and picks nothing.
        _Pick(-1);
        return;
    }
    fPressedInside = true;
    _SetHighlight(_ItemAt(where));
}

bool MenuWindow::_FarFromPress(BPoint where) const
{
    BPoint moved = where - fOpening.pressPoint;
    return std::fabs(moved.x) >= kDragDistance || std::fabs(moved.y) >= kDragDistance;
}

void MenuWindow::_MouseMoved(BPoint where, uint32 buttons)
{
    if (fOpeningPress && buttons != 0 && _FarFromPress(where))
        fDragged = true;
    _SetHighlight(_ItemAt(where));
}

void MenuWindow::_MouseUp(BPoint where)
{
    bool openingRelease = fOpeningPress && !fPressedInside;
    // A release handed on by the field comes without the moves before it: its distance
    // from the press tells a drag from a click as well.
    bool dragged = fDragged || (openingRelease && _FarFromPress(where));
    fOpeningPress = false;
    fDragged = false;
    fPressedInside = false;
    if (openingRelease && !dragged) {
        // The click that opened the menu: it stays open for the next click.
        return;
    }
    int32 index = _ItemAt(where);
    if (index >= 0 && fOpening.entries[size_t(index)].enabled) {
        _Pick(index);
        return;
    }
    // Dragged from the field and let go away from the items: nothing picked.
    if (openingRelease || !Frame().Contains(where))
        _Pick(-1);
}

void MenuWindow::_KeyDown(const char* bytes)
{
    if (strlen(bytes) != 1)
        return;
    switch (bytes[0]) {
    case B_UP_ARROW:
        _MoveHighlight(-1);
        break;
    case B_DOWN_ARROW:
        _MoveHighlight(1);
        break;
    case B_ENTER:
        if (fHighlight >= 0)
            _Pick(fHighlight);
        break;
    case B_ESCAPE:
        _Pick(-1);
        break;
    }
}

} // namespace BPrivate
