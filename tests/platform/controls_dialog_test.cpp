// SPDX-License-Identifier: MIT
// The dialog's controls as a person sees them: each drawn in its own frame with its text,
// and pictures of the dialog saved beside the tests to look at.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlLook.h"
#include "DialogFixture.h"
#include "MenuWindow.h"
#include "TextRenderer.h"

using namespace dialog;

namespace {

class DialogPicture : public DialogTest {
protected:
    // The first and last rows of `rect` that hold dark text, or -1 for both.
    std::pair<int32, int32> InkRows(BRect rect)
    {
        Shot shot(harness.display);
        int32 first = -1, last = -1;
        for (int32 y = int32(rect.top); y <= int32(rect.bottom); y++) {
            for (int32 x = int32(rect.left); x <= int32(rect.right); x++) {
                if (IsDarkText(shot.At(x, y))) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
            }
        }
        return { first, last };
    }
};

} // namespace

TEST_F(DialogPicture, EachLabelIsWrittenInsideItsOwnFrameFromItsLeftEdge)
{
    struct Case {
        const char* name;
        BRect frame;
        const char* text;
        float inset; // where the text starts in the frame
        BRect search; // where to look for its ink, window coordinates
    };
    // Labels are searched from the window's left edge to the border, so that text drawn
    // out of place shows; the field inside its box, between its bevel and its triangle.
    const Case cases[] = {
        { "the question", kInstructionFrame, "What do you want the computer to do?", 0,
            BRect(0, 105, 409, 134) },
        { "the description", kOutputFrame, kChoices[1].description, 0, BRect(0, 160, 409, 180) },
        { "the menu field", kFieldFrame, "Restart", 7, BRect(87, 136, 305, 154) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRect frame = DialogRect(c.frame);
        BRect search = DialogRect(c.search);
        auto [left, right] = InkColumns(search, IsDarkText);
        EXPECT_NEAR(left, frame.left + c.inset, 1);
        EXPECT_NEAR(right - left + 1, BPrivate::string_width(c.text), 2);
        auto [top, bottom] = InkRows(search);
        EXPECT_GE(top, frame.top + 2);
        EXPECT_LE(bottom, frame.bottom - 2);
        // Roughly centred from top to bottom.
        EXPECT_NEAR((top + bottom) / 2.0, (frame.top + frame.bottom) / 2, 3);
    }
}

TEST_F(DialogPicture, TheMenuFieldIsABevelledBoxWithATriangleAtItsRight)
{
    BRect box = DialogRect(kFieldFrame);
    float midX = std::floor((box.left + box.right) / 2);
    float midY = std::floor((box.top + box.bottom) / 2);
    auto at = [&](float x, float y) { return harness.display.PixelAt(int32(x), int32(y)); };
    rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
    // The question's frame covers the field's top row, so the box starts below it.
    box.top += 1;
    // Light edges top-left, dark ones bottom-right, the panel all around.
    EXPECT_TRUE(ColorNear(at(midX, box.top), BPrivate::kLookShadow));
    EXPECT_TRUE(ColorNear(at(box.left, midY), BPrivate::kLookShadow));
    EXPECT_TRUE(ColorNear(at(midX, box.bottom), BPrivate::kLookOutline));
    EXPECT_TRUE(ColorNear(at(box.right, midY), BPrivate::kLookOutline));
    EXPECT_TRUE(ColorNear(at(midX, box.top + 1), BPrivate::kLookWhite));
    for (BPoint outside : { BPoint(midX, box.top - 1), BPoint(midX, box.bottom + 1),
             BPoint(box.left - 1, midY), BPoint(box.right + 1, midY) })
        EXPECT_TRUE(ColorNear(at(outside.x, outside.y), panel)) << outside.x << "," << outside.y;
    // The inside is white-ish and, away from the text, empty.
    rgb_color inside = at(midX, midY);
    EXPECT_GT(inside.red, 240);
    EXPECT_GT(
        CountPixels(BRect(box.right - 16, box.top + 3, box.right - 3, box.bottom - 3), IsDarkText),
        8)
        << "the triangle";
}

TEST_F(DialogPicture, SavesThePicturesOfTheDialog)
{
    EXPECT_EQ(harness.display.SavePNG(TEST_BINARY_DIR "/dialog-controls.png"), B_OK);
    Key("\t");
    EXPECT_EQ(harness.display.SavePNG(TEST_BINARY_DIR "/dialog-focus.png"), B_OK);
    Click(CentreOf(window->field));
    EXPECT_EQ(MenuWindowCount(), 1);
    EXPECT_EQ(harness.display.SavePNG(TEST_BINARY_DIR "/dialog-menu-open.png"), B_OK);
    // Picking "Stand by" shows the longest description, which must fit the window.
    // "Restart" lies over the field; "Stand by" is two rows further down.
    BPoint standBy = CentreOf(window->field) + BPoint(0, 2 * BPrivate::MenuWindow::ItemHeight());
    harness.display.MoveMouse(standBy);
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(harness.display.SavePNG(TEST_BINARY_DIR "/dialog-menu-highlight.png"), B_OK);
    Click(standBy);
    EXPECT_EQ(window->Received(), std::vector<uint32> { kChoices[3].code });
    EXPECT_EQ(harness.display.SavePNG(TEST_BINARY_DIR "/dialog-standby.png"), B_OK);
    auto [left, right] = InkColumns(DialogRect(BRect(0, 160, 409, 180)), IsDarkText);
    EXPECT_LT(right, kWindowFrame.right - 5) << "the longest description fits the window";
    EXPECT_NEAR(right - left + 1, BPrivate::string_width(kChoices[3].description), 2);
}
