// SPDX-License-Identifier: MIT
// The field of a pop-up menu: a bevelled white box with the marked item's label and a
// small triangle, which opens the menu in a window of its own over the box.
#include "MenuField.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ControlLook.h"
#include "MenuItem.h"
#include "MenuWindow.h"
#include "Painter.h"
#include "Window.h"

using namespace BPrivate;

namespace {

// Where the shown text starts inside the box, and the room kept for the triangle.
constexpr float kTextInset = 7;
constexpr float kTriangleRoom = 18;
constexpr int32 kTriangleWidth = 7;
// The gap between the field's own label and its box.
constexpr float kLabelGap = 6;
constexpr rgb_color kBoxFill = { 250, 250, 250, 255 };

} // namespace

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
    bool fixedSize, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , fLabel(label ? label : "")
    , fMenu(menu)
    , fFixedSize(fixedSize)
{
    if (fMenu)
        fMenu->_SetField(this);
}

BMenuField::~BMenuField()
{
    _CloseMenuWindow();
    delete fMenu;
}

const char* BMenuField::_ShownText() const
{
    if (!fMenu)
        return "";
    if (fMenu->IsLabelFromMarked()) {
        if (BMenuItem* marked = fMenu->FindMarked())
            return marked->Label();
    }
    return fMenu->Name();
}

bool BMenuField::_IsMenuOpen() const
{
    return fMenuOpen;
}

BRect BMenuField::_MenuBox() const
{
    // The box leaves the field's top row to the view above: in a dialog a label's
    // frame commonly ends on the row where the field's begins, and would hide the
    // box's top edge.
    BRect box = Bounds();
    box.top += 1;
    // Without a label the box starts at the frame's left edge.
    if (!fLabel.empty())
        box.left = std::min(box.right, std::ceil(StringWidth(fLabel.c_str())) + kLabelGap);
    // A field that is not of fixed size fits its box to the longest label of its menu,
    // never beyond its frame.
    if (!fFixedSize && fMenu) {
        float widest = StringWidth(fMenu->Name());
        for (int32 i = 0; i < fMenu->CountItems(); i++)
            widest = std::max(widest, StringWidth(fMenu->ItemAt(i)->Label()));
        box.right = std::min(box.right, box.left + kTextInset + std::ceil(widest) + kTriangleRoom);
    }
    return box;
}

void BMenuField::AttachedToWindow()
{
    if (Parent()) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
}

void BMenuField::DetachedFromWindow()
{
    _CloseMenuWindow();
}

void BMenuField::SetEnabled(bool enabled)
{
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    if (!enabled && IsFocus())
        MakeFocus(false);
    Invalidate();
}

void BMenuField::MakeFocus(bool focus)
{
    if (focus && !fEnabled)
        return;
    BView::MakeFocus(focus);
}

void BMenuField::Draw(BRect)
{
    Painter* painter = _Painter();
    if (!painter)
        return;
    rgb_color text = fEnabled ? ui_color(B_CONTROL_TEXT_COLOR) : kLookDisabledText;
    if (!fLabel.empty()) {
        SetHighColor(text);
        DrawString(fLabel.c_str(), BPoint(0, centred_baseline(Bounds())));
    }

    BRect box = _MenuBox();
    stroke_bevel(*painter, box, kLookShadow, kLookOutline);
    BRect inner = box.InsetByCopy(1, 1);
    stroke_bevel(*painter, inner, kLookWhite, kLookMidShadow);
    painter->FillRectCopy(inner.InsetByCopy(1, 1), kBoxFill);

    float baseline = centred_baseline(box);
    float left = box.left + kTextInset;
    const char* shown = _ShownText();
    SetHighColor(text);
    DrawString(shown, BPoint(left, baseline));
    if (IsFocus())
        draw_focus_underline(*painter, left, StringWidth(shown), baseline);

    float centre = box.right - std::floor(kTriangleRoom / 2);
    float top = box.top + std::floor((box.Height() + 1 - (kTriangleWidth / 2 + 1)) / 2);
    draw_down_triangle(*painter, centre, top, kTriangleWidth, text);
}

void BMenuField::MouseDown(BPoint where)
{
    if (!fEnabled || !fMenu || !_MenuBox().Contains(where))
        return;
    if (fMenuOpen)
        return;
    BPoint screen = where;
    ConvertToScreen(&screen);
    _Open(false, true, screen);
}

void BMenuField::MouseUp(BPoint where)
{
    // The release of the press that opened the menu can reach this window before the
    // menu's window holds the pointer: it belongs to the menu.
    if (fMenuOpen && fOpenedByPress) {
        fOpenedByPress = false;
        BPoint screen = where;
        ConvertToScreen(&screen);
        BMessage released(kMenuPointerReleased);
        released.AddPoint("screen_where", screen);
        fMenuWindow.SendMessage(&released);
    }
}

void BMenuField::MouseMoved(BPoint, uint32, const BMessage*)
{
}

void BMenuField::KeyDown(const char* bytes, int32 numBytes)
{
    if (fMenuOpen) {
        // The menu's window normally has the keys itself; any that still arrive here
        // are handed on, so they never act on this window behind the menu.
        BMessage key(B_KEY_DOWN);
        key.AddString("bytes", bytes);
        if (fMenuWindow.SendMessage(&key) != B_OK && Window()) {
            // The menu has closed already and its news is on the way: the key comes back
            // to this window after it.
            Window()->PostMessage(Window()->CurrentMessage());
        }
        return;
    }
    if (fEnabled && numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_DOWN_ARROW)) {
        _OpenMenu(true);
        return;
    }
    BView::KeyDown(bytes, numBytes);
}

void BMenuField::_OpenMenu(bool highlightMarked)
{
    _Open(highlightMarked, false, BPoint());
}

void BMenuField::_Open(bool highlightMarked, bool byPress, BPoint pressPoint)
{
    BWindow* window = Window();
    if (!window || !fMenu || fMenuOpen)
        return;
    MenuOpening opening;
    for (int32 i = 0; i < fMenu->CountItems(); i++) {
        BMenuItem* item = fMenu->ItemAt(i);
        opening.entries.push_back(MenuEntry { item->Label(), item->IsEnabled(), item->IsMarked() });
        if (highlightMarked && item->IsMarked())
            opening.highlight = i;
    }
    opening.fieldBox = ConvertToScreen(_MenuBox());
    opening.byPress = byPress;
    opening.pressPoint = pressPoint;
    opening.target = BMessenger(window);
    opening.field = this;
    opening.session = ++fMenuSession;

    auto* menuWindow = new MenuWindow(opening);
    fMenuWindow = BMessenger(menuWindow);
    fMenuOpen = true;
    fOpenedByPress = byPress;
    window->_SetMenuOwner(this);
    menuWindow->Show();
}

void BMenuField::MessageReceived(BMessage* message)
{
    if (message->what != kMenuClosed) {
        BView::MessageReceived(message);
        return;
    }
    if (!fMenuOpen || message->GetInt32("_session", -1) != fMenuSession)
        return;
    int32 index = message->GetInt32("index", -1);
    _MenuClosed(fMenu ? fMenu->ItemAt(index) : nullptr);
}

void BMenuField::_MenuClosed(BMenuItem* picked)
{
    fMenuOpen = false;
    fOpenedByPress = false;
    fMenuWindow = BMessenger();
    BWindow* window = Window();
    if (window) {
        if (window->_MenuOwner() == this)
            window->_SetMenuOwner(nullptr);
        // The press that opened the menu may never have been released in this window.
        if (window->_MouseTarget() == this)
            window->_SetMouseTarget(nullptr);
    }
    Invalidate();
    _Pick(picked);
}

void BMenuField::_Pick(BMenuItem* picked)
{
    if (!picked || !picked->IsEnabled() || !fMenu || fMenu->IndexOf(picked) < 0)
        return;
    // Marking it unmarks the others in radio mode, and the box shows its label.
    picked->SetMarked(true);
    BWindow* window = Window();
    if (window && picked->Message()) {
        BMessage message(*picked->Message());
        message.AddInt32("index", fMenu->IndexOf(picked));
        message.AddPointer("source", picked);
        window->PostMessage(&message);
    }
}

void BMenuField::_CloseMenuWindow()
{
    if (!fMenuOpen)
        return;
    fMenuOpen = false;
    fMenuWindow.SendMessage(kMenuOrphaned);
    fMenuWindow = BMessenger();
    if (Window() && Window()->_MenuOwner() == this)
        Window()->_SetMenuOwner(nullptr);
}
