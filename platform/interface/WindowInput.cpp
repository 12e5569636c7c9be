// SPDX-License-Identifier: MIT
// How a window hands mouse and key messages to its views and decorations.
#include <algorithm>
#include <cstring>
#include <functional>

#include "Button.h"
#include "Decorator.h"
#include "Display.h"
#include "View.h"
#include "Window.h"

namespace {

// The modifiers that tell one shortcut from another; the lock keys do not.
constexpr uint32 kShortcutModifiers = B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY | B_OPTION_KEY;

} // namespace

BView* BWindow::_ViewAt(BPoint windowPoint) const
{
    if (!Bounds().Contains(windowPoint))
        return nullptr;
    // The deepest view under the point; later siblings lie on top of earlier ones.
    BView* view = fTopView;
    BPoint local = windowPoint;
    for (;;) {
        BView* hit = nullptr;
        for (int32 i = view->CountChildren() - 1; i >= 0; i--) {
            BView* child = view->ChildAt(i);
            if (!child->IsHidden() && child->Frame().Contains(local)) {
                hit = child;
                break;
            }
        }
        if (!hit)
            return view;
        local -= hit->Frame().LeftTop();
        view = hit;
    }
}

void BWindow::_HandleMouse(BMessage* message)
{
    BPoint screen = _ScreenWhere(message);
    BPoint where = screen - fFrame.LeftTop();
    BPoint offset = _ContentOffset();
    BRect content = Bounds().OffsetByCopy(offset);
    BPoint bufferPoint = where + offset;

    // A drag of the title tab, or a press on the close box, owns the mouse until release.
    if (fDragging) {
        if (message->what == B_MOUSE_MOVED) {
            BPoint delta = screen - fDragStart;
            fDragStart = screen;
            MoveBy(delta.x, delta.y);
        } else if (message->what == B_MOUSE_UP) {
            fDragging = false;
        }
        return;
    }
    if (fPressedDecoration != BPrivate::Decorator::kNone) {
        auto pressed = BPrivate::Decorator::Action(fPressedDecoration);
        bool inside = fDecorator->HitTest(bufferPoint, content) == pressed;
        if (message->what == B_MOUSE_UP) {
            fPressedDecoration = BPrivate::Decorator::kNone;
            if (fDecorator->SetPressed(pressed, false))
                _InvalidateDecorations();
            if (inside && pressed == BPrivate::Decorator::kClose)
                PostMessage(B_QUIT_REQUESTED);
        } else if (message->what == B_MOUSE_MOVED) {
            if (fDecorator->SetPressed(pressed, inside))
                _InvalidateDecorations();
        }
        return;
    }

    if (fMouseTarget) {
        BView* target = fMouseTarget;
        BPoint local = where;
        target->ConvertFromWindow(&local);
        if (message->what == B_MOUSE_MOVED) {
            target->MouseMoved(
                local, target->Bounds().Contains(local) ? B_INSIDE_VIEW : B_OUTSIDE_VIEW, nullptr);
        } else if (message->what == B_MOUSE_UP) {
            fMouseTarget = nullptr;
            target->MouseUp(local);
        } else {
            target->MouseDown(local);
        }
        return;
    }

    if (!content.Contains(bufferPoint)) {
        if (message->what != B_MOUSE_DOWN || !fDecorator)
            return;
        auto action = fDecorator->HitTest(bufferPoint, content);
        if (action == BPrivate::Decorator::kDrag && !(fFlags & B_NOT_MOVABLE)) {
            fDragging = true;
            fDragStart = screen;
        } else if (action == BPrivate::Decorator::kClose && !(fFlags & B_NOT_CLOSABLE)) {
            fPressedDecoration = action;
            if (fDecorator->SetPressed(action, true))
                _InvalidateDecorations();
        }
        return;
    }

    BView* view = _ViewAt(where);
    if (!view)
        return;
    BPoint local = where;
    view->ConvertFromWindow(&local);
    switch (message->what) {
    case B_MOUSE_DOWN:
        // The view pressed gets the moves and the release that follow, wherever they are.
        fMouseTarget = view;
        view->MouseDown(local);
        break;
    case B_MOUSE_UP:
        view->MouseUp(local);
        break;
    case B_MOUSE_MOVED:
        if (fHoverView != view) {
            if (fHoverView) {
                BPoint old = where;
                fHoverView->ConvertFromWindow(&old);
                fHoverView->MouseMoved(old, B_EXITED_VIEW, nullptr);
            }
            fHoverView = view;
            view->MouseMoved(local, B_ENTERED_VIEW, nullptr);
        } else {
            view->MouseMoved(local, B_INSIDE_VIEW, nullptr);
        }
        break;
    }
}

void BWindow::_HandleKey(BMessage* message)
{
    const char* bytes = "";
    message->FindString("bytes", &bytes);
    int32 length = int32(strlen(bytes));
    uint32 modifiers = uint32(message->GetInt32("modifiers", 0));
    // While a pop-up menu is open its field takes every key and hands it to the menu,
    // so that Enter picks an item instead of pressing the default button.
    BView* receiver = fMenuOwner ? fMenuOwner : fFocus;
    if (message->what == B_KEY_UP) {
        if (receiver)
            receiver->KeyUp(bytes, length);
        return;
    }
    if (fMenuOwner) {
        fMenuOwner->KeyDown(bytes, length);
        return;
    }
    if (length == 1 && bytes[0] == B_TAB && !(modifiers & (B_CONTROL_KEY | B_COMMAND_KEY))) {
        _NavigateFocus((modifiers & B_SHIFT_KEY) != 0);
        return;
    }
    if (length == 1 && bytes[0] == B_ENTER) {
        if (BButton* button = _EnterButton()) {
            button->Invoke();
            return;
        }
    }
    if (length == 1) {
        uint32 pressed = modifiers & kShortcutModifiers;
        for (const Shortcut& shortcut : fShortcuts) {
            if (shortcut.key == uint32(uint8(bytes[0])) && shortcut.modifiers == pressed) {
                PostMessage(shortcut.message.get());
                return;
            }
        }
    }
    if (fFocus)
        fFocus->KeyDown(bytes, length);
}

BButton* BWindow::_EnterButton() const
{
    // The button the user has moved to with Tab is the one they mean; otherwise Enter
    // confirms the window with its default button.
    auto usable
        = [](BButton* button) { return button && button->IsEnabled() && !button->IsHidden(); };
    BButton* focused = dynamic_cast<BButton*>(fFocus);
    if (usable(focused))
        return focused;
    return usable(fDefaultButton) ? fDefaultButton : nullptr;
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message)
{
    std::unique_ptr<BMessage> owned(message);
    modifiers &= kShortcutModifiers;
    RemoveShortcut(key, modifiers);
    if (owned)
        fShortcuts.push_back(Shortcut { key, modifiers, std::move(owned) });
}

void BWindow::RemoveShortcut(uint32 key, uint32 modifiers)
{
    modifiers &= kShortcutModifiers;
    std::erase_if(fShortcuts, [&](const Shortcut& shortcut) {
        return shortcut.key == key && shortcut.modifiers == modifiers;
    });
}

bool BWindow::HasShortcut(uint32 key, uint32 modifiers) const
{
    modifiers &= kShortcutModifiers;
    return std::any_of(fShortcuts.begin(), fShortcuts.end(), [&](const Shortcut& shortcut) {
        return shortcut.key == key && shortcut.modifiers == modifiers;
    });
}

void BWindow::_NavigateFocus(bool backward)
{
    std::vector<BView*> navigable;
    std::function<void(BView*)> collect = [&](BView* view) {
        for (int32 i = 0; i < view->CountChildren(); i++) {
            BView* child = view->ChildAt(i);
            if (child->IsHidden())
                continue;
            if (child->Flags() & B_NAVIGABLE)
                navigable.push_back(child);
            collect(child);
        }
    };
    collect(fTopView);
    if (navigable.empty())
        return;
    int32 count = int32(navigable.size());
    int32 current = -1;
    for (int32 i = 0; i < count; i++) {
        if (navigable[i] == fFocus)
            current = i;
    }
    // The next view that takes the focus: a disabled control declines it and is passed over.
    int32 step = backward ? count - 1 : 1;
    int32 next = current < 0 ? (backward ? count - 1 : 0) : (current + step) % count;
    for (int32 tried = 0; tried < count; tried++, next = (next + step) % count) {
        if (navigable[next] == fFocus)
            return;
        navigable[next]->MakeFocus(true);
        if (fFocus == navigable[next])
            return;
    }
}

void BWindow::SetDefaultButton(BButton* button)
{
    if (fDefaultButton == button)
        return;
    // Both buttons change their look: the default one wears the darker frame.
    if (fDefaultButton)
        fDefaultButton->Invalidate();
    fDefaultButton = button;
    if (button)
        button->Invalidate();
}
