// SPDX-License-Identifier: MIT
#include "Control.h"

#include "Window.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , fLabel(label ? label : "")
    , fMessage(message)
{
}

BControl::~BControl() = default;

void BControl::SetLabel(const char* label)
{
    std::string text = label ? label : "";
    if (text == fLabel)
        return;
    fLabel = text;
    Invalidate();
}

void BControl::SetValue(int32 value)
{
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

void BControl::SetEnabled(bool enabled)
{
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    // A control that can no longer be used gives up the focus.
    if (!enabled && IsFocus())
        MakeFocus(false);
    Invalidate();
}

status_t BControl::Invoke(BMessage* message)
{
    BMessage* source = message ? message : fMessage.get();
    if (!source)
        return B_BAD_VALUE;
    BWindow* window = Window();
    if (!window)
        return B_BAD_PORT_ID;
    BMessage copy(*source);
    copy.AddPointer("source", this);
    copy.AddInt32("be:value", fValue);
    return window->PostMessage(&copy);
}

void BControl::MakeFocus(bool focus)
{
    // The window marks the old and the new focus for redrawing, so each shows or drops
    // its focus mark.
    if (focus && !fEnabled)
        return;
    BView::MakeFocus(focus);
}
