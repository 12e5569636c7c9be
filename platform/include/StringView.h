// A line of text.
#pragma once

#include <string>

#include "View.h"

enum alignment {
    B_ALIGN_LEFT = 0,
    B_ALIGN_RIGHT = 1,
    B_ALIGN_CENTER = 2,
};

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
    ~BStringView() override;

    // Replaces the text and redraws just this view.
    void SetText(const char* text);
    const char* Text() const { return fText.c_str(); }
    void SetAlignment(alignment flag);
    alignment Alignment() const { return fAlignment; }

    void Draw(BRect updateRect) override;
    void AttachedToWindow() override;

private:
    std::string fText;
    alignment fAlignment = B_ALIGN_LEFT;
};
