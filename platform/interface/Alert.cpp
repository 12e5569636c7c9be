// SPDX-License-Identifier: MIT
#include "Alert.h"

#include <algorithm>
#include <cmath>

#include "AlertText.h"

#include "Button.h"
#include "Display.h"
#include "Font.h"
#include "StringView.h"
#include "TextRenderer.h"

namespace {

// What the buttons send to the alert itself.
constexpr uint32 kButtonPressed = 0x5F414C42; // '_ALB'

constexpr float kStripeWidth = 30;
constexpr float kMargin = 10;
// The text starts this far right of the stripe, and wraps at this width.
constexpr float kTextInset = 15;
constexpr float kTextWidth = 260;
constexpr float kLineGap = 2;
constexpr float kButtonHeight = 24;
constexpr float kButtonMinWidth = 75;
constexpr float kButtonPadding = 20;
constexpr float kButtonGap = 8;
constexpr float kTextToButtons = 12;
// However long a message is, the alert shows this many lines of it at most (fewer on a
// screen too low for them); the command's whole message is on standard error already.
constexpr size_t kMaxLines = 24;
// The narrowest the text may become on a narrow screen.
constexpr float kMinTextWidth = 120;

// The stripe: the panel colour a shade darker.
constexpr rgb_color kStripeColor = { 203, 203, 203, 255 };

// The window whose thread is running this, if it is a window's.
BWindow* calling_window()
{
    // The cast gives null for a looper that isn't a window, and _Layout then centres on the
    // screen.
    return dynamic_cast<BWindow*>(BLooper::_CurrentLooper());
}

} // namespace

BAlert::BAlert(const char* title, const char* text, const char* button1, const char* button2,
    const char* button3, button_width width, alert_type type)
    : BWindow(BRect(0, 0, 0, 0), title, B_MODAL_WINDOW,
        B_NOT_CLOSABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE)
    , fText(text ? text : "")
    , fType(type)
{
    // _Layout reads fText and fType, so it can run only after they are initialised. It also
    // replaces the empty frame given to BWindow.
    _Layout(button1, button2, button3, width);
}

BAlert::~BAlert() = default;

void BAlert::_Layout(
    const char* button1, const char* button2, const char* button3, button_width width)
{
    float textLeft = (fType == B_EMPTY_ALERT ? 0 : kStripeWidth) + kTextInset;
    font_height height;
    BPrivate::get_font_height(&height);
    float lineHeight = std::ceil(height.ascent + height.descent + height.leading);

    // The alert, its border included, fits the screen (the primary monitor), with its
    // buttons on it: the text is as narrow as the screen needs, and has as many lines as
    // the screen's height leaves room for.
    BRect screen(0, 0, 1023, 767);
    if (BPrivate::Display* display = BPrivate::Display::Get()) {
        BRect device = display->PrimaryFrame();
        double scale = display->Scale();
        screen = BRect(0, 0, std::floor(float((device.Width() + 1) / scale)) - 1,
            std::floor(float((device.Height() + 1) / scale)) - 1);
    }
    BRect outer = _OuterFrame();
    float insetsWidth = outer.Width() - Frame().Width();
    float insetsHeight = outer.Height() - Frame().Height();
    float textWidth = std::max(
        kMinTextWidth, std::min(kTextWidth, screen.Width() + 1 - insetsWidth - textLeft - kMargin));
    float room
        = screen.Height() + 1 - insetsHeight - kMargin - kTextToButtons - kButtonHeight - kMargin;
    size_t maxLines = std::min(kMaxLines, size_t(std::max(1.0f, room / (lineHeight + kLineGap))));
    fLines = BPrivate::wrap_alert_text(fText, textWidth, maxLines,
        [](const std::string& piece) { return BPrivate::string_width(piece.c_str()); });

    std::vector<const char*> labels;
    for (const char* label : { button1, button2, button3 }) {
        if (label)
            labels.push_back(label);
    }
    std::vector<float> widths;
    float widest = 0;
    for (const char* label : labels) {
        float w = std::ceil(BPrivate::string_width(label)) + kButtonPadding;
        if (width != B_WIDTH_FROM_LABEL)
            w = std::max(w, kButtonMinWidth);
        widths.push_back(w);
        widest = std::max(widest, w);
    }
    if (width == B_WIDTH_FROM_WIDEST)
        std::fill(widths.begin(), widths.end(), widest);
    float buttonsWidth = 0;
    for (float w : widths)
        buttonsWidth += w + (buttonsWidth > 0 ? kButtonGap : 0);

    float contentWidth = std::max(textLeft + textWidth + kMargin, buttonsWidth + 2 * kMargin);
    float textBottom = kMargin + float(fLines.size()) * (lineHeight + kLineGap);
    float contentHeight = textBottom + kTextToButtons + kButtonHeight + kMargin;

    // Centred over the window that raises the alert, or on the screen; never above or
    // left of the screen's corner (the window moves itself up and left when it reaches
    // past the other edges).
    BRect around(0, 0, contentWidth - 1, contentHeight - 1);
    if (BWindow* parent = calling_window())
        around = parent->Frame();
    else
        around = screen;
    float left = std::floor(around.left + (around.Width() + 1 - contentWidth) / 2);
    float top = std::floor(around.top + (around.Height() + 1 - contentHeight) / 2);
    left = std::max(left, screen.left + (Frame().left - outer.left));
    top = std::max(top, screen.top + (Frame().top - outer.top));
    MoveTo(BPoint(left, top));
    ResizeTo(contentWidth - 1, contentHeight - 1);

    const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
    BView* root = new BView(Bounds(), "_alertPanel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    root->SetViewColor(panel);
    AddChild(root);
    if (fType != B_EMPTY_ALERT) {
        BView* stripe = new BView(BRect(0, 0, kStripeWidth - 1, contentHeight - 1), "_alertStripe",
            B_FOLLOW_TOP_BOTTOM | B_FOLLOW_LEFT, B_WILL_DRAW);
        stripe->SetViewColor(kStripeColor);
        root->AddChild(stripe);
    }
    for (size_t i = 0; i < fLines.size(); i++) {
        float lineTop = kMargin + float(i) * (lineHeight + kLineGap);
        root->AddChild(new BStringView(
            BRect(textLeft, lineTop, contentWidth - kMargin - 1, lineTop + lineHeight - 1),
            "_alertLine", fLines[i].c_str()));
    }
    float right = contentWidth - kMargin;
    float buttonTop = contentHeight - kMargin - kButtonHeight;
    std::vector<BButton*> placed(labels.size());
    for (size_t i = labels.size(); i-- > 0;) {
        BMessage* message = new BMessage(kButtonPressed);
        message->AddInt32("which", int32(i));
        BButton* button = new BButton(
            BRect(right - widths[i], buttonTop, right - 1, buttonTop + kButtonHeight - 1),
            "_alertButton", labels[i], message);
        placed[i] = button;
        right -= widths[i] + kButtonGap;
    }
    for (BButton* button : placed) {
        root->AddChild(button);
        fButtons.push_back(button);
    }
    if (!fButtons.empty())
        fButtons.back()->MakeDefault(true);
    if (fButtons.size() == 1)
        SetShortcut(0, B_ESCAPE);
}

BButton* BAlert::ButtonAt(int32 index) const
{
    return index >= 0 && index < CountButtons() ? fButtons[size_t(index)] : nullptr;
}

// Makes `key`, typed without modifiers, act like the button at `index`. An index without a button
// is ignored, and a second call for the same key replaces the first.
void BAlert::SetShortcut(int32 index, char key)
{
    if (!ButtonAt(index))
        return;
    BMessage* message = new BMessage(kButtonPressed);
    message->AddInt32("which", index);
    // Going through uint8 keeps a char above 127 from being sign-extended into a huge key value.
    // The window takes over the message.
    AddShortcut(uint32(uint8(key)), 0, message);
}

status_t BAlert::Go(BInvoker* invoker)
{
    // Stored before Show, which starts the window's thread: a button press could be handled there
    // at once. The alert owns the invoker from here on.
    fInvoker.reset(invoker);
    Show();
    return B_OK;
}

void BAlert::MessageReceived(BMessage* message)
{
    if (message->what != kButtonPressed) {
        BWindow::MessageReceived(message);
        return;
    }
    int32 which = message->GetInt32("which", 0);
    // Without an invoker, or with one that has no message, the alert just closes.
    if (fInvoker && fInvoker->Message()) {
        // "which" is added to a copy, leaving the invoker's own message unchanged.
        BMessage report(*fInvoker->Message());
        report.AddInt32("which", which);
        fInvoker->Invoke(&report);
    }
    // On the window's own thread this takes effect only after the current message is handled, so
    // the alert still exists when this method returns. Afterwards it is deleted, and pointers to
    // it or its buttons are no longer valid.
    Quit();
}
