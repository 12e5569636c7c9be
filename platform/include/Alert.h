// SPDX-License-Identifier: MIT
// An alert: a small modal window that tells the user something, with up to three buttons
// in its bottom-right corner, the last of them the default one. The platform's look: a
// thick border without a title tab, a darker stripe down the left edge, the text wrapped
// into lines beside it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Invoker.h"
#include "Window.h"

class BButton;
class BStringView;

enum alert_type {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT,
    B_IDEA_ALERT,
    B_WARNING_ALERT,
    B_STOP_ALERT,
};

enum button_width {
    B_WIDTH_AS_USUAL = 0,
    B_WIDTH_FROM_WIDEST,
    B_WIDTH_FROM_LABEL,
};

class BAlert : public BWindow {
public:
    // Builds the alert; it is not shown. Built on a window's thread, it stands centred
    // over that window, otherwise centred on the screen. Empty alerts have no stripe.
    BAlert(const char* title, const char* text, const char* button1, const char* button2 = nullptr,
        const char* button3 = nullptr, button_width width = B_WIDTH_AS_USUAL,
        alert_type type = B_INFO_ALERT);
    ~BAlert() override;

    // Typing `key` presses button `index`. An alert of one button also takes Escape for it.
    void SetShortcut(int32 index, char key);
    int32 CountButtons() const { return int32(fButtons.size()); }
    BButton* ButtonAt(int32 index) const;
    const char* Text() const { return fText.c_str(); }
    alert_type Type() const { return fType; }
    // The lines the text was wrapped into.
    const std::vector<std::string>& Lines() const { return fLines; }

    // Shows the alert and returns at once. The button that closes it sends a copy of the
    // invoker's message, with "which" (int32) the button's index, to the invoker's
    // target; the alert then quits and deletes the invoker. With no invoker the alert
    // only closes.
    status_t Go(BInvoker* invoker);

    void MessageReceived(BMessage* message) override;

private:
    void _Layout(const char* button1, const char* button2, const char* button3, button_width width);

    std::string fText;
    alert_type fType;
    std::vector<std::string> fLines;
    std::vector<BButton*> fButtons;
    std::unique_ptr<BInvoker> fInvoker;
};
