// SPDX-License-Identifier: MIT
// A push button: sends its message on a click released inside it; the window's default
// button also answers Enter.
#pragma once

#include "Control.h"

class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BButton() override;

    // Makes the button the window's default button (or no longer so).
    virtual void MakeDefault(bool isDefault);
    bool IsDefault() const;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void AttachedToWindow() override;

    // Whether the button shows its pressed look now.
    bool _IsPressed() const { return fPressed; }

private:
    void _SetPressed(bool pressed);

    bool fTracking = false;
    bool fPressed = false;
    // MakeDefault before the button is in a window takes effect when it is added.
    bool fWantsDefault = false;
};
