// SPDX-License-Identifier: MIT
// The alert: its text wrapped into lines beside the stripe, its buttons in the bottom-right
// corner with the last one the default, and Go, which reports the button that closed it
// to the invoker's target. And the placement rule every window follows on a screen too
// small for it.
#include <gtest/gtest.h>

#include <mutex>
#include <cmath>
#include <string>
#include <vector>

#include "Alert.h"
#include "AlertText.h"
#include "Button.h"
#include "HeadlessApp.h"
#include "TextRenderer.h"
#include "Window.h"

namespace {

constexpr uint32 kAlertDone = 0x446F6E65; // 'Done'

// A window that keeps what it is sent.
class RecordingWindow : public BWindow {
public:
    RecordingWindow()
        : BWindow(BRect(100, 100, 499, 399), "Recorder", B_TITLED_WINDOW, 0)
    {
    }
    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (message->what == kAlertDone)
            fWhich.push_back(message->GetInt32("which", -1));
    }
    std::vector<int32> Which()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fWhich;
    }

private:
    std::mutex fLock;
    std::vector<int32> fWhich;
};

int32 CountAlerts()
{
    int32 count = 0;
    for (int32 i = 0; BWindow* window = be_app->WindowAt(i); i++) {
        if (dynamic_cast<BAlert*>(window))
            count++;
    }
    return count;
}

} // namespace

// Lines never run wider than the text's room; soft breaks fall between words, the text's
// own line breaks are kept, and a word too long for a line is cut into pieces that fit.
TEST(AlertText, WrapsAtSpacesAtItsOwnBreaksAndInsideWordsTooLongForALine)
{
    HeadlessApp harness(800, 600);
    const float room = 260;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "one short line", "The computer could not be shut down." },
        { "a long sentence",
            "shutdown: cannot power off: systemctl poweroff failed (status 1): Failed to power "
            "off system via logind: Access denied; See system logs for details." },
        { "its own breaks", "First line.\n\nThird line, after an empty one." },
        { "a long path",
            "/usr/lib/a/very/long/path/that/does/not/fit/on/one/line/of/the/alert/at/all" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BAlert* alert = new BAlert("Title", c.text.c_str(), "OK");
        std::vector<std::string> lines = alert->Lines();
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines)
            EXPECT_LE(BPrivate::string_width(line.c_str()), room) << line;
        // The lines give back the text: joined by its own breaks, and by a space where
        // they were wrapped (or by nothing, inside a word that was cut).
        size_t at = 0;
        for (const std::string& line : lines) {
            ASSERT_EQ(c.text.compare(at, line.size(), line), 0) << "at " << at << ": " << line;
            at += line.size();
            if (at < c.text.size() && (c.text[at] == ' ' || c.text[at] == '\n'))
                at++;
        }
        EXPECT_EQ(at, c.text.size());
        if (c.text.find("\n\n") != std::string::npos) {
            EXPECT_EQ(lines,
                (std::vector<std::string> {
                    "First line.", "", "Third line, after an empty one." }));
        }
        alert->Quit();
    }
}

// The wrap measures the text as far as the lines it keeps, each line in about twice the
// logarithm of its length: a word of 16 KiB (a base64 blob, a long path) and 16 KiB of
// short lines cost a few hundred measurements, not millions. Every line fits the width
// and the last one kept ends in an ellipsis.
TEST(AlertText, WrappingAVeryLongMessageTakesMeasurementsBoundedByTheLinesKept)
{
    // A font of fixed advance; the measurements are counted.
    size_t calls = 0;
    size_t measuredBytes = 0;
    BPrivate::TextMeasure measure = [&](const std::string& piece) {
        calls++;
        measuredBytes += piece.size();
        float width = 0;
        for (unsigned char c : piece)
            width += (c & 0xc0) == 0x80 ? 0 : 7;
        return width;
    };
    std::string base64;
    for (size_t i = 0; base64.size() < 16 * 1024; i++)
        base64 += "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="[i % 28];
    std::string shortLines;
    while (shortLines.size() < 16 * 1024)
        shortLines += "line\n";
    std::string accents;
    while (accents.size() < 16 * 1024)
        accents += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string text;
        size_t maxLines;
    };
    const Case cases[] = {
        { "one word of 16 KiB", base64, 24 },
        { "16 KiB of short lines", shortLines, 24 },
        { "16 KiB of two-byte characters", accents, 24 },
        { "one word of 16 KiB, one line kept", base64, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        measuredBytes = 0;
        std::vector<std::string> lines
            = BPrivate::wrap_alert_text(c.text, 260, c.maxLines, measure);
        ASSERT_EQ(lines.size(), c.maxLines);
        for (const std::string& line : lines) {
            EXPECT_LE(measure(line), 260) << line;
            // Whole characters only.
            EXPECT_NE(uint8(line.back()) & 0xc0, 0xc0u) << line;
        }
        EXPECT_EQ(lines.back().substr(lines.back().size() - 3), BPrivate::kEllipsis);
        EXPECT_LE(calls, (c.maxLines + 2) * 24) << "measurements";
        EXPECT_LE(measuredBytes, (c.maxLines + 2) * 24 * 64) << "bytes measured";
    }
    // What fits is kept whole, with no ellipsis.
    EXPECT_EQ(BPrivate::wrap_alert_text("two\nlines", 260, 2, measure),
        (std::vector<std::string> { "two", "lines" }));
}

// However long the message, the alert fits the screen whole, its border and its button
// on it, at every size and scale; the text it cannot show ends in an ellipsis.
TEST(AlertLayout, AnAlertOfAnyLengthFitsTheScreenWithItsButton)
{
    std::string word(16 * 1024, 'x');
    std::string shortLines;
    while (shortLines.size() < 16 * 1024)
        shortLines += "a short line\n";
    struct Case {
        const char* name;
        int32 width;
        int32 height;
        double scale;
        const std::string* text;
    };
    const Case cases[] = {
        { "16 KiB of short lines on 1024 x 768", 1024, 768, 1, &shortLines },
        { "16 KiB of short lines on 640 x 480", 640, 480, 1, &shortLines },
        { "16 KiB of short lines at 2 on 1280 x 800", 1280, 800, 2, &shortLines },
        { "16 KiB of short lines on 320 x 200", 320, 200, 1, &shortLines },
        { "one word of 16 KiB at 1.5 on 1024 x 768", 1024, 768, 1.5, &word },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessApp harness(c.width, c.height);
        harness.display.SetScale(c.scale);
        BAlert* alert = new BAlert("Title", c.text->c_str(), "OK");
        EXPECT_LE(alert->Lines().size(), 24u);
        EXPECT_EQ(alert->Lines().back().substr(alert->Lines().back().size() - 3), "\xE2\x80\xA6");
        alert->Show();
        ASSERT_TRUE(harness.Idle());
        std::vector<BPrivate::HeadlessDisplay::WindowInfo> shown = harness.display.ShownWindows();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_GE(shown[0].outer.left, 0);
        EXPECT_GE(shown[0].outer.top, 0);
        EXPECT_LE(shown[0].outer.right, c.width - 1);
        EXPECT_LE(shown[0].outer.bottom, c.height - 1);
        ASSERT_TRUE(alert->Lock());
        BButton* ok = alert->ButtonAt(0);
        BRect button = ok->ConvertToScreen(ok->Bounds());
        BRect frame = alert->Frame();
        alert->Unlock();
        EXPECT_GE(button.top, frame.top);
        EXPECT_LE(button.bottom, frame.bottom);
        EXPECT_LE(button.right * c.scale, c.width);
        EXPECT_LE(button.bottom * c.scale, c.height);
        alert->Quit();
    }
}

// The last button is the default one, at the bottom-right corner; the others line up to
// its left. The alert is a modal window with the thick border and no tab.
TEST(AlertLayout, ButtonsSitBottomRightAndTheLastIsTheDefault)
{
    HeadlessApp harness(800, 600);
    BAlert* alert = new BAlert("Title", "Really?", "Cancel", "Go on");
    ASSERT_EQ(alert->CountButtons(), 2);
    BButton* cancel = alert->ButtonAt(0);
    BButton* go = alert->ButtonAt(1);
    EXPECT_STREQ(cancel->Label(), "Cancel");
    EXPECT_TRUE(go->IsDefault());
    EXPECT_FALSE(cancel->IsDefault());
    BRect bounds = alert->Bounds();
    EXPECT_EQ(go->Frame().right, bounds.right - 10);
    EXPECT_EQ(go->Frame().bottom, bounds.bottom - 10);
    EXPECT_LT(cancel->Frame().right, go->Frame().left);
    EXPECT_EQ(cancel->Frame().top, go->Frame().top);
    EXPECT_EQ(alert->Look(), B_MODAL_WINDOW_LOOK);
    EXPECT_EQ(alert->Feel(), B_MODAL_APP_WINDOW_FEEL);
    // Not built on a window's thread: centred on the 800 x 600 screen.
    EXPECT_LE(std::abs(alert->Frame().left + alert->Frame().right - 799), 1.0f);
    alert->Quit();
}

// Go shows the alert and returns; the button that closes it (Enter for the default one,
// Escape for the only one, a click for any) reaches the invoker's target with its index,
// and the alert goes.
TEST(AlertGo, TheButtonThatClosesTheAlertIsReportedToTheTarget)
{
    struct Case {
        const char* name;
        const char* buttons[2];
        const char* key;
        int32 click;
        int32 which;
    };
    const Case cases[] = {
        { "Enter presses the default button", { "Cancel", "OK" }, "\n", -1, 1 },
        { "Escape presses an only button", { "OK", nullptr }, "\x1b", -1, 0 },
        { "Escape means nothing beside two buttons", { "Cancel", "OK" }, "\x1b", 0, 0 },
        { "a click presses its button", { "Cancel", "OK" }, nullptr, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessApp harness(800, 600);
        RecordingWindow* target = new RecordingWindow();
        target->Show();
        harness.Run();
        ASSERT_TRUE(harness.Idle());
        BAlert* alert = new BAlert("Title", "Something happened.", c.buttons[0], c.buttons[1]);
        alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
        ASSERT_EQ(alert->Go(new BInvoker(new BMessage(kAlertDone), target)), B_OK);
        ASSERT_TRUE(harness.Idle());
        EXPECT_EQ(CountAlerts(), 1);
        if (c.key) {
            harness.display.PressKey(c.key);
            ASSERT_TRUE(harness.Idle());
        }
        if (c.click >= 0 && CountAlerts() == 1) {
            EXPECT_EQ(target->Which(), std::vector<int32> {}) << "the key closed the alert";
            ASSERT_TRUE(alert->Lock());
            BButton* button = alert->ButtonAt(c.click);
            BRect frame = button->ConvertToScreen(button->Bounds());
            alert->Unlock();
            harness.display.Click(BPoint(frame.left + 10, frame.top + 10));
            ASSERT_TRUE(harness.Idle());
        }
        EXPECT_EQ(target->Which(), std::vector<int32> { c.which });
        EXPECT_EQ(CountAlerts(), 0);
    }
}

// A window whose frame, title tab and border included, reaches past the screen's right or
// bottom edge moves left and up just enough for that frame to end there, never past the
// left and top edges; one that fits stays put. The screen is the primary monitor, in
// points: at a scale of 2 a 1280 x 800 screen has the room of 640 x 400 points, and a
// frame's points are counted from the primary monitor's corner.
TEST(WindowPlacement, AWindowMovesUpAndLeftJustEnoughForItsWholeFrameToFitTheScreen)
{
    // The decorations' room around the content of a titled window, in points.
    float left, top, right, bottom;
    {
        HeadlessApp harness(1600, 1200);
        BWindow* window = new BWindow(BRect(100, 100, 199, 199), "Placed", B_TITLED_WINDOW, 0);
        window->Show();
        harness.Run();
        ASSERT_TRUE(harness.Idle());
        std::vector<BPrivate::HeadlessDisplay::WindowInfo> shown = harness.display.ShownWindows();
        ASSERT_EQ(shown.size(), 1u);
        left = shown[0].content.left - shown[0].outer.left;
        top = shown[0].content.top - shown[0].outer.top;
        right = shown[0].outer.right - shown[0].content.right;
        bottom = shown[0].outer.bottom - shown[0].content.bottom;
        ASSERT_GT(left, 0);
        ASSERT_GT(top, left);
    }
    struct Case {
        const char* name;
        int32 width;
        int32 height;
        double scale;
        // The primary monitor, device pixels; invalid for the whole screen.
        BRect primary;
        BRect frame;
        // Where the content lands, in points: at `frame` moved by (dx, dy).
        float dx;
        float dy;
    };
    const BRect dialog(350, 200, 759, 440);
    const BRect whole;
    const Case cases[] = {
        { "the dialog on 1024 x 768", 1024, 768, 1, whole, dialog, 0, 0 },
        { "the dialog on 760 + right x 441 + bottom, just enough", int32(760 + right),
            int32(441 + bottom), 1, whole, dialog, 0, 0 },
        { "the dialog on 640 x 480", 640, 480, 1, whole, dialog, 640 - 760 - right, 0 },
        { "the dialog on 759 x 440", 759, 440, 1, whole, dialog, 759 - 760 - right,
            440 - 441 - bottom },
        { "the dialog on 320 x 200", 320, 200, 1, whole, dialog, left - 350, top - 200 },
        { "a screen-wide window", 640, 480, 1, whole, BRect(0, 0, 1600, 1200), 0, 0 },
        { "the dialog at 2 on 3840 x 2160", 3840, 2160, 2, whole, dialog, 0, 0 },
        { "the dialog at 2 on 1280 x 800", 1280, 800, 2, whole, dialog, 640 - 760 - right,
            400 - 441 - bottom },
        { "the dialog on a primary monitor at the right", 2944, 1200, 1, BRect(1920, 0, 2943, 767),
            dialog, 0, 0 },
        { "the dialog on a small primary monitor at the right", 2560, 1200, 1,
            BRect(1920, 0, 2559, 479), dialog, 640 - 760 - right, 0 },
        { "the dialog at 1.5 on 1024 x 768", 1024, 768, 1.5, whole, dialog,
            std::floor(1024 / 1.5f) - 760 - right, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessApp harness(c.width, c.height);
        harness.display.SetScale(c.scale);
        BRect primary = c.primary.IsValid() ? c.primary : BRect(0, 0, c.width - 1, c.height - 1);
        if (c.primary.IsValid())
            harness.display.SetPrimaryFrame(c.primary);
        BWindow* window = new BWindow(c.frame, "Placed", B_TITLED_WINDOW, 0);
        window->Show();
        harness.Run();
        ASSERT_TRUE(harness.Idle());
        ASSERT_TRUE(window->Lock());
        BRect frame = window->Frame();
        window->Unlock();
        EXPECT_NEAR(frame.left, c.frame.left + c.dx, 0.7f);
        EXPECT_NEAR(frame.top, c.frame.top + c.dy, 0.7f);
        EXPECT_EQ(frame.Width(), c.frame.Width());
        std::vector<BPrivate::HeadlessDisplay::WindowInfo> shown = harness.display.ShownWindows();
        ASSERT_EQ(shown.size(), 1u);
        // Whatever fits the screen lies on it whole, decorations and all.
        if (c.frame.Width() + left + right < primary.Width() / c.scale) {
            EXPECT_GE(shown[0].outer.left, primary.left);
            EXPECT_LE(shown[0].outer.right, primary.right);
            EXPECT_GE(shown[0].outer.top, primary.top);
            EXPECT_LE(shown[0].outer.bottom, primary.bottom);
        }
    }
}
