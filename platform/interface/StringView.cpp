#include "StringView.h"

#include <cmath>

#include "ControlLook.h"
#include "Window.h"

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

void BStringView::SetAlignment(alignment flag)
{
    if (flag == fAlignment)
        return;
    fAlignment = flag;
    Invalidate();
}

void BStringView::Draw(BRect)
{
    if (fText.empty())
        return;
    BRect bounds = Bounds();
    float width = StringWidth(fText.c_str());
    float left = 0;
    switch (fAlignment) {
    case B_ALIGN_RIGHT:
        left = bounds.right + 1 - width;
        break;
    case B_ALIGN_CENTER:
        left = std::floor((bounds.Width() + 1 - width) / 2);
        break;
    case B_ALIGN_LEFT:
        break;
    }
    DrawString(fText.c_str(), BPoint(left, BPrivate::centred_baseline(bounds)));
}
