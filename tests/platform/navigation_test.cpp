// SPDX-License-Identifier: MIT
// Keyboard navigation: Tab and Shift+Tab walk the navigable views in the order they were
// added and skip every other view, and only the focused view shows the blue focus mark.
#include <gtest/gtest.h>

#include "DialogFixture.h"

using namespace dialog;

namespace {

// Checks the focus in two ways: by the view that Focus() returns and by the blue pixels that
// CountMarks() finds on screen.
class NavigationTest : public DialogTest {
protected:
    // The blue pixels in each of the three navigable views and in the whole content.
    struct Marks {
        // `all` covers a region rather than a view, so when it equals one view's count there is no
        // blue outside that view.
        int32 field, ok, cancel, all;
    };
    Marks CountMarks()
    {
        // BRect edges are inclusive, so the last rectangle is 410 pixels wide and 136 rows high;
        // blue above row 105 is not counted.
        return Marks { CountPixels(DialogRect(kFieldFrame), IsFocusBlue),
            CountPixels(DialogRect(kOKFrame), IsFocusBlue),
            CountPixels(DialogRect(kCancelFrame), IsFocusBlue),
            CountPixels(DialogRect(BRect(0, 105, 409, 240)), IsFocusBlue) };
    }
};

} // namespace

TEST_F(NavigationTest, TabWalksTheMenuFieldOKAndCancelAndAroundShiftTabBackwards)
{
    EXPECT_EQ(Focus(), window->field) << "the first navigable view has the focus at start";
    // Four Tabs for three views: the third wraps from Cancel to the field, and the fourth leaves
    // the focus on OK, where the backward walk begins.
    std::vector<BView*> forward = { window->ok, window->cancel, window->field, window->ok };
    for (size_t i = 0; i < forward.size(); i++) {
        Key("\t");
        EXPECT_EQ(Focus(), forward[i]) << "Tab " << i + 1;
    }
    // From OK backwards: the field, Cancel (around), OK.
    std::vector<BView*> backward = { window->field, window->cancel, window->ok };
    for (size_t i = 0; i < backward.size(); i++) {
        Key("\t", B_SHIFT_KEY);
        EXPECT_EQ(Focus(), backward[i]) << "Shift+Tab " << i + 1;
    }
}

TEST_F(NavigationTest, ShiftTabFromTheFirstNavigableViewFocusesTheLast)
{
    Key("\t", B_SHIFT_KEY);
    EXPECT_EQ(Focus(), window->cancel);
}

TEST_F(NavigationTest, OnlyTheFocusedViewShowsTheBlueFocusMark)
{
    struct Expect {
        const char* name;
        // A pointer to member, so that each row of the table picks its own count out of the same
        // Marks.
        int32 Marks::*own;
    };
    // The field has the focus when the dialog opens; Tab moves it on.
    const Expect order[] = { { "the menu field", &Marks::field }, { "OK", &Marks::ok },
        { "Cancel", &Marks::cancel } };
    for (const Expect& e : order) {
        SCOPED_TRACE(e.name);
        // The field already has the focus, so only the later rows press Tab, once each; the table
        // must therefore stay in Tab order.
        if (e.own != &Marks::field)
            Key("\t");
        Marks marks = CountMarks();
        EXPECT_GT(marks.*e.own, 3);
        EXPECT_EQ(marks.all, marks.*e.own) << "no blue anywhere else in the dialog";
    }
}

TEST(Navigation, ViewsWithoutNavigableHiddenOnesAndTheirChildrenAreNeverFocused)
{
    HeadlessApp harness;
    auto* window = new BWindow(BRect(10, 10, 309, 209), "navigation", B_TITLED_WINDOW, 0);
    // Each view is 20 pixels wide and starts 30 after the last, so none overlap: x = 30 covers 30
    // to 49, and the next begins at 60.
    auto make = [](const char* name, uint32 flags, float x) {
        return new BView(BRect(x, 10, x + 19, 29), name, B_FOLLOW_NONE, flags);
    };
    BView* first = make("first", B_WILL_DRAW | B_NAVIGABLE, 0);
    BView* plain = make("plain", B_WILL_DRAW, 30);
    BView* group = make("group", B_WILL_DRAW, 60);
    BView* nested = new BView(BRect(0, 0, 9, 9), "nested", B_FOLLOW_NONE, B_NAVIGABLE);
    BView* hidden = make("hidden", B_WILL_DRAW | B_NAVIGABLE, 90);
    BView* hiddenGroup = make("hidden group", B_WILL_DRAW, 120);
    BView* underHidden = new BView(BRect(0, 0, 9, 9), "under hidden", B_FOLLOW_NONE, B_NAVIGABLE);
    BView* last = make("last", B_NAVIGABLE, 150);
    window->AddChild(first);
    window->AddChild(plain);
    window->AddChild(group);
    // The group cannot take the focus itself, yet its child must still be reached, between "first"
    // and "last".
    group->AddChild(nested);
    window->AddChild(hidden);
    window->AddChild(hiddenGroup);
    hiddenGroup->AddChild(underHidden);
    window->AddChild(last);
    // Hidden before the window is shown, so neither the initial focus nor any Tab meets these
    // views visible.
    hidden->Hide();
    hiddenGroup->Hide();
    window->Show();
    harness.Run();
    ASSERT_TRUE(harness.Idle());

    window->Lock();
    EXPECT_EQ(window->CurrentFocus(), first) << "the first navigable view has the focus at start";
    window->Unlock();
    std::vector<std::string> visited;
    // Six presses go twice round the three views that qualify; the focus starts on "first", so
    // "nested" is recorded first.
    for (int i = 0; i < 6; i++) {
        harness.display.PressKey("\t");
        ASSERT_TRUE(harness.Idle());
        window->Lock();
        // A lost focus is recorded as "none", so it fails the comparison below instead of
        // dereferencing null.
        visited.push_back(window->CurrentFocus() ? window->CurrentFocus()->Name() : "none");
        window->Unlock();
    }
    EXPECT_EQ(visited,
        (std::vector<std::string> { "nested", "last", "first", "nested", "last", "first" }));
}
