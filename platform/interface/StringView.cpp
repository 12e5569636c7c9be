// SPDX-License-Identifier: MIT
#include "StringView.h"

#include "ControlLook.h"
#include "Window.h"

// Shows a string at the left edge of a view that takes its parent's colour, treating null text as
// empty. SetText() stores a copy and invalidates only when the text differs; Draw() paints that
// copy.
BStringView::BStringView(
    BRect frame, const char* name, const char* text, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , fText(text ? text : "")
{
}

BStringView::~BStringView() = default;

void BStringView::AttachedToWindow()
{
    // A label sits on its parent's panel and takes on its colour.
    if (Parent()) {
        // Read once on attaching, so the parent's colour should be set by then.
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
}

void BStringView::SetText(const char* text)
{
    std::string replacement = text ? text : "";
    if (replacement == fText)
        return;
    fText = replacement;
    Invalidate();
}

void BStringView::Draw(BRect)
{
    if (fText.empty())
        return;
    DrawString(fText.c_str(), BPoint(0, BPrivate::centred_baseline(Bounds())));
}
