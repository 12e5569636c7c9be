// SPDX-License-Identifier: MIT
// A view that the user operates, which sends its message to its window when invoked.
#pragma once

#include <memory>
#include <string>

#include "Message.h"
#include "View.h"

enum {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1,
};

class BControl : public BView {
public:
    // Takes ownership of the message.
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode, uint32 flags);
    ~BControl() override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    virtual void SetValue(int32 value);
    int32 Value() const { return fValue; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    // Takes ownership of the message.
    BMessage* Message() const { return fMessage.get(); }
    uint32 Command() const { return fMessage ? fMessage->what : 0; }

    // Posts a copy of the message (or of the control's own) to the window.
    virtual status_t Invoke(BMessage* message = nullptr);

    void MakeFocus(bool focus = true) override;

private:
    std::string fLabel;
    std::unique_ptr<BMessage> fMessage;
    int32 fValue = 0;
    bool fEnabled = true;
};
