// SPDX-License-Identifier: MIT
// A line of text, drawn from the left edge.
#pragma once

#include <string>

#include "View.h"

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
    ~BStringView() override;

    // Replaces the text and redraws just this view.
    void SetText(const char* text);
    const char* Text() const { return fText.c_str(); }

    void Draw(BRect updateRect) override;
    void AttachedToWindow() override;

private:
    std::string fText;
};
