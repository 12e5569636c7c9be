// SPDX-License-Identifier: MIT
// Push buttons: a click released inside sends the button's message and one released
// outside does not; the pressed look follows the pointer; Space presses a focused button,
// Enter the default one wherever the focus is; and the bevelled look with its text and
// the default button's ring lies in the button's frame.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlLook.h"
#include "DialogFixture.h"
#include "TextRenderer.h"

using namespace dialog;

namespace {

class ButtonTest : public DialogTest {
protected:
    // A face pixel that no text reaches: inside the bevel, near the left end, halfway down.
    rgb_color FacePixel(BRect frame)
    {
        BRect screen = DialogRect(frame);
        return harness.display.PixelAt(
            int32(screen.left) + 6, int32(std::floor((screen.top + screen.bottom) / 2)));
    }
    BPoint Inside(BRect frame) { return DialogRect(frame).LeftTop() + BPoint(20, 12); }
};

} // namespace

TEST_F(ButtonTest, AClickReleasedInsideSendsTheMessageOnce)
{
    Click(Inside(kCancelFrame));
    EXPECT_EQ(window->Received(), std::vector<uint32> { kCancel });
    Click(Inside(kOKFrame));
    EXPECT_EQ(window->Received(), (std::vector<uint32> { kCancel, kOK }));
}

TEST_F(ButtonTest, ThePressedLookFollowsThePointerAndAReleaseOutsideSendsNothing)
{
    rgb_color normal = FacePixel(kCancelFrame);
    EXPECT_TRUE(ColorNear(normal, BPrivate::kLookFace));

    harness.display.PressMouse(Inside(kCancelFrame));
    ASSERT_TRUE(harness.Idle());
    rgb_color pressed = FacePixel(kCancelFrame);
    EXPECT_LT(pressed.red + 40, normal.red) << "the face darkens while the mouse is held inside";
    EXPECT_TRUE(Locked([&] { return window->cancel->_IsPressed(); }));

    // Out of the button the pressed look goes, back in it returns.
    harness.display.MoveMouse(DialogRect(kCancelFrame).LeftTop() + BPoint(20, -15));
    ASSERT_TRUE(harness.Idle());
    EXPECT_TRUE(ColorNear(FacePixel(kCancelFrame), normal));
    harness.display.MoveMouse(Inside(kCancelFrame));
    ASSERT_TRUE(harness.Idle());
    EXPECT_TRUE(ColorNear(FacePixel(kCancelFrame), pressed));

    // Released outside, even just beside the button in the gap next to OK: nothing.
    BPoint outside(DialogRect(kCancelFrame).left - 2, Inside(kCancelFrame).y);
    harness.display.MoveMouse(outside);
    harness.display.ReleaseMouse(outside);
    ASSERT_TRUE(harness.Idle());
    EXPECT_TRUE(window->Received().empty());
    EXPECT_TRUE(ColorNear(FacePixel(kCancelFrame), normal));
    EXPECT_FALSE(Locked([&] { return window->cancel->_IsPressed(); }));

    // Pressed, dragged out and back, released inside: sent.
    harness.display.PressMouse(Inside(kOKFrame));
    harness.display.MoveMouse(BPoint(100, 100));
    harness.display.MoveMouse(Inside(kOKFrame));
    harness.display.ReleaseMouse(Inside(kOKFrame));
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(window->Received(), std::vector<uint32> { kOK });
}

TEST_F(ButtonTest, SpacePressesTheFocusedButton)
{
    struct Case {
        int32 tabs;
        uint32 expected;
    };
    for (const Case& c : { Case { 2, kOK }, Case { 3, kCancel } }) {
        window->ClearReceived();
        Locked([&] {
            if (window->CurrentFocus())
                window->CurrentFocus()->MakeFocus(false);
        });
        for (int32 i = 0; i < c.tabs; i++)
            Key("\t");
        Key(" ");
        EXPECT_EQ(window->Received(), std::vector<uint32> { c.expected }) << c.tabs << " tabs";
    }
}

// Enter presses the button the user has moved to, and the default one when no button has
// the focus; Space presses the focused button only. A disabled button is pressed by neither.
TEST_F(ButtonTest, EnterPressesTheFocusedButtonElseTheDefaultOne)
{
    struct Case {
        const char* focus;
        int32 tabs;
        const char* key;
        bool okDisabled;
        std::vector<uint32> sent;
    };
    const Case cases[] = {
        { "nothing, Enter", 0, "\n", false, { kOK } },
        { "the menu field, Enter", 1, "\n", false, { kOK } },
        { "OK, Enter", 2, "\n", false, { kOK } },
        { "Cancel, Enter", 3, "\n", false, { kCancel } },
        { "nothing, Space", 0, " ", false, {} },
        { "OK, Space", 2, " ", false, { kOK } },
        { "Cancel, Space", 3, " ", false, { kCancel } },
        { "nothing, Enter, OK disabled", 0, "\n", true, {} },
        // Tab passes over the disabled OK, so two reach Cancel.
        { "Cancel, Enter, OK disabled", 2, "\n", true, { kCancel } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        window->ClearReceived();
        Locked([&] {
            if (window->CurrentFocus())
                window->CurrentFocus()->MakeFocus(false);
            window->ok->SetEnabled(!c.okDisabled);
        });
        for (int32 i = 0; i < c.tabs; i++)
            Key("\t");
        Key(c.key);
        EXPECT_EQ(window->Received(), c.sent);
        EXPECT_EQ(MenuWindowCount(), 0) << "Enter on the field does not open its menu";
    }
    Locked([&] { window->ok->SetEnabled(true); });
}

// A shortcut posts its message when its key comes with exactly its modifiers, and not
// while a menu is open, which takes every key (Escape closes it).
TEST_F(ButtonTest, ShortcutsPostTheirMessageUnlessAMenuIsOpen)
{
    Locked([&] { window->AddShortcut(B_ESCAPE, 0, new BMessage(kCancel)); });
    struct Case {
        const char* name;
        uint32 modifiers;
        bool menuOpen;
        std::vector<uint32> sent;
    };
    const Case cases[] = {
        { "Escape", 0, false, { kCancel } },
        { "Escape with Caps Lock on", B_CAPS_LOCK, false, { kCancel } },
        { "Shift+Escape", B_SHIFT_KEY, false, {} },
        { "Escape in the open menu", 0, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->ClearReceived();
        if (c.menuOpen) {
            // The field has the focus since the dialog opened.
            Key(" ");
            ASSERT_TRUE(MenuOpen());
        }
        Key("\x1b", c.modifiers);
        EXPECT_EQ(window->Received(), c.sent);
        EXPECT_FALSE(MenuOpen());
    }
    EXPECT_TRUE(Locked([&] { return window->HasShortcut(B_ESCAPE, 0); }));
    Locked([&] { window->RemoveShortcut(B_ESCAPE, 0); });
    window->ClearReceived();
    Key("\x1b");
    EXPECT_EQ(window->Received(), std::vector<uint32> {});
}

TEST_F(ButtonTest, TheDefaultButtonWearsTheRingAndAnswersEnter)
{
    auto ringPixel = [&](BRect frame) {
        // One pixel inside the frame, halfway along the top edge.
        BRect screen = DialogRect(frame);
        return harness.display.PixelAt(
            int32((screen.left + screen.right) / 2), int32(screen.top) + 1);
    };
    EXPECT_TRUE(Locked([&] { return window->ok->IsDefault(); }));
    EXPECT_TRUE(ColorNear(ringPixel(kOKFrame), BPrivate::kLookDarkShadow));
    EXPECT_TRUE(ColorNear(ringPixel(kCancelFrame), BPrivate::kLookWhite));

    Locked([&] { window->cancel->MakeDefault(true); });
    ASSERT_TRUE(harness.Idle());
    EXPECT_FALSE(Locked([&] { return window->ok->IsDefault(); }));
    EXPECT_TRUE(ColorNear(ringPixel(kOKFrame), BPrivate::kLookWhite));
    EXPECT_TRUE(ColorNear(ringPixel(kCancelFrame), BPrivate::kLookDarkShadow));
    Key("\n");
    EXPECT_EQ(window->Received(), std::vector<uint32> { kCancel });

    // Without a default button Enter presses nothing.
    window->ClearReceived();
    Locked([&] { window->cancel->MakeDefault(false); });
    Key("\n");
    EXPECT_TRUE(window->Received().empty());
}

TEST_F(ButtonTest, EachButtonIsDrawnInItsFrameWithItsLabelCentred)
{
    struct Case {
        const char* label;
        BRect frame;
    };
    for (const Case& c : { Case { "OK", kOKFrame }, Case { "Cancel", kCancelFrame } }) {
        SCOPED_TRACE(c.label);
        BRect f = DialogRect(c.frame);
        int32 midX = int32((f.left + f.right) / 2);
        int32 midY = int32((f.top + f.bottom) / 2);
        rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
        // The dark outline runs along the frame's four edges, with the panel just outside.
        for (BPoint edge : { BPoint(float(midX), f.top), BPoint(float(midX), f.bottom),
                 BPoint(f.left, float(midY)), BPoint(f.right, float(midY)) }) {
            EXPECT_TRUE(ColorNear(
                harness.display.PixelAt(int32(edge.x), int32(edge.y)), BPrivate::kLookOutline))
                << edge.x << "," << edge.y;
        }
        EXPECT_TRUE(ColorNear(harness.display.PixelAt(midX, int32(f.top) - 1), panel));
        EXPECT_TRUE(ColorNear(harness.display.PixelAt(midX, int32(f.bottom) + 1), panel));
        EXPECT_TRUE(ColorNear(harness.display.PixelAt(int32(f.left) - 1, midY), panel));
        EXPECT_TRUE(ColorNear(harness.display.PixelAt(int32(f.right) + 1, midY), panel));
        // The bevel: light on the top-left, shadow on the bottom-right of the face.
        BRect face = Locked([&] { return window->ok->IsDefault(); }) && c.frame == kOKFrame
            ? f.InsetByCopy(2, 2)
            : f;
        EXPECT_TRUE(
            ColorNear(harness.display.PixelAt(midX, int32(face.top) + 1), BPrivate::kLookWhite));
        EXPECT_TRUE(
            ColorNear(harness.display.PixelAt(int32(face.left) + 1, midY), BPrivate::kLookWhite));
        EXPECT_TRUE(ColorNear(
            harness.display.PixelAt(midX, int32(face.bottom) - 1), BPrivate::kLookShadow));
        EXPECT_TRUE(
            ColorNear(harness.display.PixelAt(int32(face.right) - 1, midY), BPrivate::kLookShadow));

        // The label's ink is as wide as the label and centred in the frame.
        auto [first, last] = InkColumns(f.InsetByCopy(3, 3), IsDarkText);
        ASSERT_GE(first, 0);
        EXPECT_NEAR(last - first + 1, BPrivate::string_width(c.label), 2);
        EXPECT_NEAR((first + last) / 2.0, (f.left + f.right) / 2, 1.5);
        int32 rows = CountPixels(f.InsetByCopy(3, 3), IsDarkText);
        EXPECT_GT(rows, 10);
    }
}

TEST(Buttons, MakeDefaultBeforeTheButtonIsInAWindowTakesEffectWhenItIsAdded)
{
    HeadlessApp harness;
    auto* window = new BWindow(BRect(10, 10, 209, 109), "buttons", B_TITLED_WINDOW, 0);
    auto* button
        = new BButton(BRect(10, 10, 89, 34), "b", "Go", new BMessage(FourCC('g', 'o', ' ', ' ')));
    button->MakeDefault(true);
    EXPECT_TRUE(button->IsDefault());
    window->AddChild(button);
    EXPECT_EQ(window->DefaultButton(), button);
    EXPECT_TRUE(button->IsDefault());
    window->Quit();
}
