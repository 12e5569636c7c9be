// SPDX-License-Identifier: MIT
#include "WindowStack.h"

#include <algorithm>

#include "Message.h"

namespace BPrivate {

namespace {

    // How often a window modal to all takes the focus back from another program, at most.
    const int32 kReclaimsPerSecond = 8;

} // namespace

bool is_modal(window_feel feel)
{
    return feel == B_MODAL_ALL_WINDOW_FEEL || feel == B_MODAL_APP_WINDOW_FEEL
        || feel == B_MODAL_SUBSET_WINDOW_FEEL;
}

bool takes_focus(bool isMenu, uint32 flags)
{
    return !isMenu && !(flags & B_AVOID_FOCUS);
}

int32 stacking_layer(bool isMenu, window_feel feel)
{
    if (isMenu)
        return 3;
    switch (feel) {
    case B_MODAL_ALL_WINDOW_FEEL:
    case B_FLOATING_ALL_WINDOW_FEEL:
        return 2;
    case B_MODAL_APP_WINDOW_FEEL:
    case B_MODAL_SUBSET_WINDOW_FEEL:
    case B_FLOATING_APP_WINDOW_FEEL:
    case B_FLOATING_SUBSET_WINDOW_FEEL:
        return 1;
    default:
        return 0;
    }
}

WindowStack::Entry* WindowStack::_Find(const DisplayWindow* window)
{
    for (Entry& entry : fEntries) {
        if (entry.window == window)
            return &entry;
    }
    return nullptr;
}

const WindowStack::Entry* WindowStack::_Find(const DisplayWindow* window) const
{
    return const_cast<WindowStack*>(this)->_Find(window);
}

void WindowStack::_Post(const DisplayWindow* window, const BMessage& message) const
{
    if (const Entry* entry = _Find(window))
        entry->target.SendMessage(&message);
}

void WindowStack::Add(DisplayWindow* window, const WindowSpec& spec)
{
    fEntries.push_back(Entry { window, spec.target, spec.isMenu, spec.feel, spec.flags });
}

StackOrders WindowStack::Remove(DisplayWindow* window)
{
    StackOrders orders;
    fShown.erase(std::remove(fShown.begin(), fShown.end(), window), fShown.end());
    fEntries.erase(std::remove_if(fEntries.begin(), fEntries.end(),
                       [&](const Entry& entry) { return entry.window == window; }),
        fEntries.end());
    if (fGrab == window) {
        fGrab = nullptr;
        orders.releaseGrab = true;
    }
    if (fFocus == window)
        fFocus = nullptr;
    return orders;
}

std::vector<DisplayWindow*> WindowStack::Stack() const
{
    std::vector<DisplayWindow*> stack(fShown);
    auto layer = [this](const DisplayWindow* window) {
        const Entry* entry = _Find(window);
        return stacking_layer(entry->isMenu, entry->feel);
    };
    std::stable_sort(stack.begin(), stack.end(),
        [&](const DisplayWindow* a, const DisplayWindow* b) { return layer(a) < layer(b); });
    return stack;
}

bool WindowStack::IsShown(const DisplayWindow* window) const
{
    return std::find(fShown.begin(), fShown.end(), window) != fShown.end();
}

bool WindowStack::IsBlocked(const DisplayWindow* window) const
{
    // A shown modal window takes the input of every window below it; menus are above
    // them all and never blocked; hidden windows get nothing.
    const Entry* entry = _Find(window);
    if (!entry)
        return true;
    if (entry->isMenu)
        return false;
    std::vector<DisplayWindow*> stack = Stack();
    bool above = false;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (*it == window)
            return above;
        const Entry* other = _Find(*it);
        if (!other->isMenu && is_modal(other->feel))
            above = true;
    }
    return true;
}

DisplayWindow* WindowStack::_TopModal() const
{
    std::vector<DisplayWindow*> stack = Stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Entry* entry = _Find(*it);
        if (!entry->isMenu && is_modal(entry->feel))
            return *it;
    }
    return nullptr;
}

DisplayWindow* WindowStack::_TopFocusable() const
{
    std::vector<DisplayWindow*> stack = Stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Entry* entry = _Find(*it);
        if (takes_focus(entry->isMenu, entry->flags) && !IsBlocked(*it))
            return *it;
    }
    return nullptr;
}

std::vector<DisplayWindow*> WindowStack::_Above(const DisplayWindow* window, bool withSelf) const
{
    // The window and everything that belongs above it, bottom to top. Raising them in
    // this order puts the screen's stacking right whatever it was before.
    std::vector<DisplayWindow*> stack = Stack();
    auto it = std::find(stack.begin(), stack.end(), window);
    if (it == stack.end())
        return {};
    if (!withSelf)
        ++it;
    return std::vector<DisplayWindow*>(it, stack.end());
}

void WindowStack::_Raise(DisplayWindow* window)
{
    fShown.erase(std::remove(fShown.begin(), fShown.end(), window), fShown.end());
    fShown.push_back(window);
}

StackOrders WindowStack::Show(DisplayWindow* window)
{
    StackOrders orders;
    Entry* entry = _Find(window);
    if (!entry || IsShown(window))
        return orders;
    // Front of its layer; a window that avoids the front is put there too, since a
    // newly shown window appears on top, but the screen is not asked to raise it.
    fShown.push_back(window);
    if (is_modal(entry->feel)) {
        // The window below it, menus aside.
        for (DisplayWindow* candidate : Stack()) {
            if (candidate == window)
                break;
            if (!_Find(candidate)->isMenu)
                orders.modalParent = candidate;
        }
    }
    if (takes_focus(entry->isMenu, entry->flags) && !IsBlocked(window))
        orders.focus = window;
    orders.raise = _Above(window, !(entry->flags & B_AVOID_FRONT));
    return orders;
}

StackOrders WindowStack::Hide(DisplayWindow* window)
{
    StackOrders orders;
    if (!IsShown(window))
        return orders;
    fShown.erase(std::remove(fShown.begin(), fShown.end(), window), fShown.end());
    if (fGrab == window) {
        fGrab = nullptr;
        orders.releaseGrab = true;
    }
    const Entry* entry = _Find(window);
    if (fFocus == window || (entry && entry->active))
        orders.focus = _TopFocusable();
    return orders;
}

StackOrders WindowStack::SetAttributes(DisplayWindow* window, window_feel feel, uint32 flags)
{
    StackOrders orders;
    Entry* entry = _Find(window);
    if (!entry)
        return orders;
    entry->feel = feel;
    entry->flags = flags;
    if (IsShown(window)) {
        _Raise(window);
        orders.raise = _Above(window, true);
    }
    return orders;
}

StackOrders WindowStack::Activate(DisplayWindow* window)
{
    StackOrders orders;
    orders.focus = FocusTargetFor(window);
    return orders;
}

DisplayWindow* WindowStack::FocusTargetFor(DisplayWindow* window) const
{
    return IsBlocked(window) ? _TopModal() : window;
}

bool WindowStack::SetGrab(DisplayWindow* window, bool grab)
{
    if (grab) {
        fGrab = window;
        return true;
    }
    if (fGrab != window)
        return false;
    fGrab = nullptr;
    return true;
}

StackOrders WindowStack::Mouse(
    uint32 what, DisplayWindow* window, BPoint screenWhere, uint32 buttons, uint32 modifiers)
{
    StackOrders orders;
    DisplayWindow* target = fGrab ? fGrab : window;
    const Entry* entry = _Find(target);
    if (!entry)
        return orders;
    bool press = what == B_MOUSE_DOWN;
    if (!fGrab && IsBlocked(target)) {
        // A click on a window below a modal one goes nowhere; if a window manager raised
        // the clicked window, the modal ones go back in front, and keep the focus.
        if (press) {
            orders.raise = _Above(target, false);
            DisplayWindow* modal = _TopModal();
            const Entry* modalEntry = _Find(modal);
            if (modalEntry && !modalEntry->active)
                orders.focus = modal;
        }
        return orders;
    }
    if (press && !fGrab && !entry->isMenu) {
        // Nobody but us raises or focuses a clicked window where no window manager runs.
        if (!(entry->flags & B_AVOID_FRONT)) {
            _Raise(target);
            orders.raise = _Above(target, true);
        }
        if (takes_focus(entry->isMenu, entry->flags) && !entry->active)
            orders.focus = target;
    }
    BMessage message(what);
    message.AddPoint("screen_where", screenWhere);
    message.AddInt32("buttons", int32(buttons));
    message.AddInt32("modifiers", int32(modifiers));
    entry->target.SendMessage(&message);
    return orders;
}

void WindowStack::Key(
    uint32 what, DisplayWindow* window, const char* bytes, int32 key, uint32 modifiers)
{
    DisplayWindow* target = fGrab ? fGrab : window;
    const Entry* entry = _Find(target);
    if (!entry || (!fGrab && IsBlocked(target)))
        return;
    BMessage message(what);
    message.AddString("bytes", bytes);
    message.AddInt32("key", key);
    message.AddInt32("modifiers", int32(modifiers));
    entry->target.SendMessage(&message);
}

void WindowStack::CloseRequest(DisplayWindow* window)
{
    _Post(window, BMessage(B_QUIT_REQUESTED));
}

StackOrders WindowStack::FocusIn(DisplayWindow* window)
{
    StackOrders orders;
    Entry* entry = _Find(window);
    if (!entry)
        return orders;
    if (IsBlocked(window)) {
        // A window manager gave the focus to a window below a modal one: hand it on.
        DisplayWindow* modal = _TopModal();
        if (modal != window)
            orders.focus = modal;
        return orders;
    }
    fFocus = window;
    if (!entry->active) {
        entry->active = true;
        BMessage message(B_WINDOW_ACTIVATED);
        message.AddBool("active", true);
        entry->target.SendMessage(&message);
    }
    return orders;
}

StackOrders WindowStack::FocusOut(DisplayWindow* window)
{
    StackOrders orders;
    Entry* entry = _Find(window);
    if (!entry)
        return orders;
    if (fFocus == window)
        fFocus = nullptr;
    // A window modal to all keeps the keyboard while it is shown: another application's
    // window that took it (a new one, mapped by a window manager that focuses new
    // windows) gives it back.
    if (entry->feel == B_MODAL_ALL_WINDOW_FEEL && IsShown(window) && window == _TopModal()) {
        auto now = std::chrono::steady_clock::now();
        if (now - fReclaimPeriod > std::chrono::seconds(1)) {
            fReclaimPeriod = now;
            fReclaims = 0;
        }
        if (fReclaims < kReclaimsPerSecond) {
            fReclaims++;
            orders.focus = window;
        }
    }
    if (entry->active) {
        entry->active = false;
        BMessage message(B_WINDOW_ACTIVATED);
        message.AddBool("active", false);
        entry->target.SendMessage(&message);
    }
    return orders;
}

} // namespace BPrivate
