// SPDX-License-Identifier: MIT
// The pop-up menu of the dialog's menu field: opening it by click, drag and keys, what it
// shows, what a pick sends and shows, and the ways out that send nothing.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "DialogFixture.h"
#include "MenuWindow.h"
#include "TextRenderer.h"

using namespace dialog;
using BPrivate::MenuWindow;

namespace {

class PopUpMenuTest : public DialogTest {
protected:
    // The screen rectangle of row `index` of the open menu.
    BRect Row(const BPrivate::HeadlessDisplay::WindowInfo& menu, int32 index)
    {
        float height = MenuWindow::ItemHeight();
        float top = menu.content.top + MenuWindow::kFrame + float(index) * height;
        return BRect(menu.content.left + MenuWindow::kFrame, top,
            menu.content.right - MenuWindow::kFrame, top + height - 1);
    }
    static BPoint Middle(BRect rect)
    {
        return BPoint(
            std::floor((rect.left + rect.right) / 2), std::floor((rect.top + rect.bottom) / 2));
    }
    // The row's background, taken at its right end where no text reaches.
    rgb_color RowBackground(const BPrivate::HeadlessDisplay::WindowInfo& menu, int32 index)
    {
        BRect row = Row(menu, index);
        return harness.display.PixelAt(int32(row.right) - 1, int32(Middle(row).y));
    }
    // Pixels of the row that stand out from its background: text and the check mark.
    std::pair<int32, int32> RowInk(
        const BPrivate::HeadlessDisplay::WindowInfo& menu, int32 index, float fromX, float toX)
    {
        BRect row = Row(menu, index);
        rgb_color background = RowBackground(menu, index);
        return InkColumns(BRect(fromX, row.top, toX, row.bottom), [&](rgb_color c) {
            return std::abs(c.red - background.red) + std::abs(c.green - background.green)
                + std::abs(c.blue - background.blue)
                > 150;
        });
    }
    void SetMarked(int32 index)
    {
        Locked([&] { window->menu->ItemAt(index)->SetMarked(true); });
        ASSERT_TRUE(harness.Idle());
    }
    BPrivate::HeadlessDisplay::WindowInfo OpenByClick()
    {
        Click(CentreOf(window->field));
        BPrivate::HeadlessDisplay::WindowInfo menu {};
        EXPECT_TRUE(FrontMenu(&menu)) << "the menu's window is in front of everything";
        return menu;
    }
    // The columns of the field's box that show dark text.
    std::pair<int32, int32> FieldInk()
    {
        BRect box = OnScreen(window->field, Locked([&] { return window->field->_MenuBox(); }));
        // Inside the bevel, left of the triangle.
        return InkColumns(
            BRect(box.left + 3, box.top + 3, box.right - 20, box.bottom - 3), IsDarkText);
    }
};

} // namespace

TEST_F(PopUpMenuTest, AClickOpensTheMenuInFrontWithTheFiveItemsInOrderAndTheMarkedOneChecked)
{
    BPrivate::HeadlessDisplay::WindowInfo menu = OpenByClick();
    ASSERT_TRUE(menu.isMenu);
    EXPECT_TRUE(MenuOpen());
    EXPECT_EQ(MenuWindowCount(), 1);
    EXPECT_FALSE(menu.focused) << "the dialog keeps the keyboard focus";
    EXPECT_EQ(menu.outer, menu.content) << "a menu has no decorations";
    EXPECT_EQ(menu.content.Height() + 1, 5 * MenuWindow::ItemHeight() + 2 * MenuWindow::kFrame);

    // The marked item ("Restart") lies over the field's box, the menu starting at its left.
    BRect box = DialogRect(kFieldFrame);
    EXPECT_EQ(menu.content.left, box.left);
    BPoint marked = Middle(Row(menu, 1));
    EXPECT_GE(marked.y, box.top);
    EXPECT_LE(marked.y, box.bottom);

    float labelLeft = menu.content.left + MenuWindow::kLabelLeft;
    for (int32 i = 0; i < kChoiceCount; i++) {
        SCOPED_TRACE(kChoices[i].label);
        // Each row shows its label: ink that starts at the label column and is as wide
        // as the label, which tells the five apart and so their order.
        auto [first, last] = RowInk(menu, i, labelLeft - 2, Row(menu, i).right - 1);
        EXPECT_NEAR(first, labelLeft, 1);
        EXPECT_NEAR(last - first + 1, BPrivate::string_width(kChoices[i].label), 2);
        // Only the marked item carries a check mark, left of its label.
        auto mark = RowInk(menu, i, Row(menu, i).left, labelLeft - 3);
        EXPECT_EQ(mark.first >= 0, i == 1);
        // The item under the pointer (the marked one, over the field) is highlighted.
        EXPECT_TRUE(ColorNear(RowBackground(menu, i),
            ui_color(i == 1 ? B_MENU_SELECTION_BACKGROUND_COLOR : B_MENU_BACKGROUND_COLOR)));
    }

    // The highlight follows the pointer.
    harness.display.MoveMouse(Middle(Row(menu, 3)));
    ASSERT_TRUE(harness.Idle());
    EXPECT_TRUE(ColorNear(RowBackground(menu, 3), ui_color(B_MENU_SELECTION_BACKGROUND_COLOR)));
    EXPECT_TRUE(ColorNear(RowBackground(menu, 1), ui_color(B_MENU_BACKGROUND_COLOR)));
    EXPECT_TRUE(window->Received().empty()) << "opening and moving send nothing";
}

TEST_F(PopUpMenuTest, AClickOnAnItemPostsItsCodeMarksItAndRelabelsTheField)
{
    // "Stand by" first, then every item in turn, the marked one included.
    for (int32 index : { 3, 0, 1, 2, 4, 4 }) {
        SCOPED_TRACE(kChoices[index].label);
        window->ClearReceived();
        BPrivate::HeadlessDisplay::WindowInfo menu = OpenByClick();
        Click(Middle(Row(menu, index)));
        EXPECT_EQ(window->Received(), std::vector<uint32> { kChoices[index].code });
        EXPECT_EQ(MenuWindowCount(), 0);
        EXPECT_FALSE(MenuOpen());
        EXPECT_EQ(ShownText(), kChoices[index].label);
        EXPECT_EQ(MarkedIndex(), index);
        int32 markedCount = Locked([&] {
            int32 count = 0;
            for (int32 i = 0; i < window->menu->CountItems(); i++)
                count += window->menu->ItemAt(i)->IsMarked() ? 1 : 0;
            return count;
        });
        EXPECT_EQ(markedCount, 1) << "radio mode keeps one item marked";
        // The field shows the new label on the screen, from the box's left.
        auto [first, last] = FieldInk();
        EXPECT_NEAR(last - first + 1, BPrivate::string_width(kChoices[index].label), 2);
    }
}

TEST_F(PopUpMenuTest, AClickOutsideClosesTheMenuAndSendsNothing)
{
    struct Case {
        const char* where;
        BPoint point;
    };
    const Case cases[] = {
        { "the desktop", BPoint(100, 100) },
        { "the dialog's panel", DialogRect(BRect(30, 200, 30, 200)).LeftTop() },
        { "the OK button", DialogRect(kOKFrame).LeftTop() + BPoint(20, 12) },
        { "the icon beside the field", DialogRect(kIconFrame).LeftTop() + BPoint(20, 15) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        BPrivate::HeadlessDisplay::WindowInfo menu = OpenByClick();
        ASSERT_FALSE(menu.content.Contains(c.point));
        Click(c.point);
        EXPECT_EQ(MenuWindowCount(), 0);
        EXPECT_FALSE(MenuOpen());
        EXPECT_TRUE(window->Received().empty());
        EXPECT_EQ(ShownText(), "Restart");
    }
}

TEST_F(PopUpMenuTest, ADragFromTheFieldPicksTheItemItIsReleasedOn)
{
    struct Case {
        const char* name;
        int32 releaseRow; // -1: released off the menu
        int32 expectedMarked;
    };
    const Case cases[] = {
        { "onto Stand by", 3, 3 },
        { "onto Shut down", 0, 0 },
        { "off the menu", -1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->ClearReceived();
        harness.display.PressMouse(CentreOf(window->field));
        ASSERT_TRUE(harness.Idle());
        BPrivate::HeadlessDisplay::WindowInfo menu {};
        ASSERT_TRUE(FrontMenu(&menu));
        BPoint release = c.releaseRow >= 0 ? Middle(Row(menu, c.releaseRow)) : BPoint(700, 50);
        harness.display.MoveMouse(release);
        ASSERT_TRUE(harness.Idle());
        harness.display.ReleaseMouse(release);
        ASSERT_TRUE(harness.Idle());
        EXPECT_EQ(MenuWindowCount(), 0);
        if (c.releaseRow >= 0)
            EXPECT_EQ(window->Received(), std::vector<uint32> { kChoices[c.releaseRow].code });
        else
            EXPECT_TRUE(window->Received().empty());
        EXPECT_EQ(MarkedIndex(), c.expectedMarked);
    }
}

TEST_F(PopUpMenuTest, ADragFasterThanTheMenuOpeningStillPicksTheItem)
{
    // Press, move and release go out at once, before the menu can hold the pointer:
    // the dialog sees all three and hands the release on to the menu.
    BPoint press = CentreOf(window->field);
    BPoint standBy = press + BPoint(0, 2 * MenuWindow::ItemHeight());
    harness.display.PressMouse(press);
    harness.display.MoveMouse(standBy);
    harness.display.ReleaseMouse(standBy);
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(window->Received(), std::vector<uint32> { kChoices[3].code });
    EXPECT_EQ(MenuWindowCount(), 0);
    EXPECT_TRUE(wait_for_window_count(1));

    // A click in place, just as quick, leaves the menu open instead.
    Click(press);
    EXPECT_EQ(MenuWindowCount(), 1);
    EXPECT_EQ(window->Received().size(), 1u);
    const char escape[] = { char(B_ESCAPE), 0 };
    Key(escape);
    EXPECT_EQ(MenuWindowCount(), 0);
}

TEST_F(PopUpMenuTest, TheKeyboardOpensMovesAndPicks)
{
    struct Case {
        const char* name;
        int32 marked;
        std::vector<const char*> keys; // after Tab has focused the field
        int32 picked; // -1: nothing sent
    };
    const char kDown[] = { char(B_DOWN_ARROW), 0 };
    const char kUp[] = { char(B_UP_ARROW), 0 };
    const char kEscape[] = { char(B_ESCAPE), 0 };
    const Case cases[] = {
        { "Space, Down, Enter", 1, { " ", kDown, "\n" }, 2 },
        { "Down opens too", 1, { kDown, kDown, kDown, "\n" }, 3 },
        { "Enter picks the marked item, highlighted on opening", 4, { " ", "\n" }, 4 },
        { "Up stops at the first item", 0, { " ", kUp, kUp, "\n" }, 0 },
        { "Down stops at the last item", 3, { " ", kDown, kDown, kDown, "\n" }, 4 },
        { "Escape closes and sends nothing", 1, { " ", kDown, kEscape }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMarked(c.marked);
        window->ClearReceived();
        Locked([&] { window->field->MakeFocus(false); });
        Key("\t");
        ASSERT_EQ(Focus(), window->field);
        for (const char* key : c.keys)
            Key(key);
        EXPECT_EQ(MenuWindowCount(), 0);
        EXPECT_FALSE(MenuOpen());
        if (c.picked >= 0) {
            EXPECT_EQ(window->Received(), std::vector<uint32> { kChoices[c.picked].code })
                << "Enter picks the item and does not press the default button";
            EXPECT_EQ(ShownText(), kChoices[c.picked].label);
        } else {
            EXPECT_TRUE(window->Received().empty());
            EXPECT_EQ(ShownText(), kChoices[c.marked].label);
        }
    }
}

TEST_F(PopUpMenuTest, OpeningFromTheKeyboardHighlightsTheMarkedItem)
{
    SetMarked(2);
    ASSERT_EQ(Focus(), window->field) << "the field has the focus when the dialog opens";
    Key(" ");
    BPrivate::HeadlessDisplay::WindowInfo menu {};
    ASSERT_TRUE(FrontMenu(&menu));
    for (int32 i = 0; i < kChoiceCount; i++) {
        EXPECT_TRUE(ColorNear(RowBackground(menu, i),
            ui_color(i == 2 ? B_MENU_SELECTION_BACKGROUND_COLOR : B_MENU_BACKGROUND_COLOR)))
            << "row " << i;
    }
    const char down[] = { char(B_DOWN_ARROW), 0 };
    Key(down);
    EXPECT_TRUE(ColorNear(RowBackground(menu, 3), ui_color(B_MENU_SELECTION_BACKGROUND_COLOR)));
    EXPECT_TRUE(ColorNear(RowBackground(menu, 2), ui_color(B_MENU_BACKGROUND_COLOR)));
    const char escape[] = { char(B_ESCAPE), 0 };
    Key(escape);
    EXPECT_EQ(MenuWindowCount(), 0);
}

TEST_F(PopUpMenuTest, EnterWhileTheMenuIsOpenNeverPressesTheDefaultButton)
{
    BPrivate::HeadlessDisplay::WindowInfo menu = OpenByClick();
    // With the pointer off the menu nothing is highlighted, so Enter has nothing to pick.
    harness.display.MoveMouse(BPoint(100, 100));
    ASSERT_TRUE(harness.Idle());
    Key("\n");
    EXPECT_TRUE(window->Received().empty());
    EXPECT_TRUE(MenuOpen());
    EXPECT_EQ(MenuWindowCount(), 1);

    const char escape[] = { char(B_ESCAPE), 0 };
    Key(escape);
    EXPECT_EQ(MenuWindowCount(), 0);
    Key("\n");
    EXPECT_EQ(window->Received(), std::vector<uint32> { kOK }) << "once closed, Enter is OK again";
}

// Keys typed faster than the menu closes: Escape closes it, and the Enter right behind it
// still presses the default button instead of vanishing with the menu.
TEST_F(PopUpMenuTest, AKeyTypedRightAfterTheMenuClosesReachesTheDialog)
{
    Key(" ");
    ASSERT_EQ(MenuWindowCount(), 1);
    const char escape[] = { char(B_ESCAPE), 0 };
    harness.display.PressKey(escape);
    harness.display.PressKey("\n");
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(MenuWindowCount(), 0);
    EXPECT_EQ(window->Received(), std::vector<uint32> { kOK });
}

TEST_F(PopUpMenuTest, KeysThatReachTheDialogWhileItsMenuOpensGoToTheMenu)
{
    // Without waiting in between, the keys after Space may reach the dialog before the
    // menu holds them; they must still act on the menu, not on the dialog.
    SetMarked(0);
    const char down[] = { char(B_DOWN_ARROW), 0 };
    harness.display.PressKey(" ");
    harness.display.PressKey(down);
    harness.display.PressKey("\n");
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(window->Received(), std::vector<uint32> { kChoices[1].code });
    EXPECT_EQ(MenuWindowCount(), 0);
}

TEST_F(PopUpMenuTest, TheApplicationQuitsWhileTheMenuIsOpen)
{
    OpenByClick();
    be_app->PostMessage(B_QUIT_REQUESTED);
    EXPECT_TRUE(harness.WaitForEnd());
    EXPECT_TRUE(harness.display.ShownWindows().empty());
}

TEST_F(PopUpMenuTest, TheDialogClosingWhileItsMenuIsOpenTakesTheMenuOffTheScreen)
{
    OpenByClick();
    window->PostMessage(B_QUIT_REQUESTED);
    // Once the dialog has gone, its menu waits hidden for the application's quit.
    EXPECT_TRUE(wait_for_window_count(1));
    ASSERT_TRUE(harness.Idle());
    EXPECT_TRUE(harness.display.ShownWindows().empty());
    // The pointer is free again: a click on the desktop reaches nobody and harms nothing.
    Click(BPoint(100, 100));
    be_app->PostMessage(B_QUIT_REQUESTED);
    EXPECT_TRUE(harness.WaitForEnd()) << "the hidden menu agrees to quit with the rest";
}

TEST(PopUpMenuPlacement, TheMarkedItemLiesOverTheFieldAndTheMenuStaysOnTheScreen)
{
    const BRect screen(0, 0, 799, 599);
    struct Case {
        const char* name;
        BRect box;
        int32 marked;
    };
    const Case cases[] = {
        { "in the middle", BRect(435, 335, 675, 355), 1 },
        { "near the bottom, last item marked", BRect(435, 580, 675, 599), 4 },
        { "near the top, last item marked", BRect(435, 5, 675, 25), 4 },
        { "at the right edge", BRect(700, 300, 790, 320), 0 },
        { "at the left edge", BRect(-50, 300, 100, 320), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BPrivate::MenuOpening opening;
        for (const Choice& choice : kChoices)
            opening.entries.push_back(BPrivate::MenuEntry { choice.label, true, false });
        opening.entries[size_t(c.marked)].marked = true;
        opening.fieldBox = c.box;
        BRect frame = MenuWindow::FrameFor(opening, screen);
        EXPECT_TRUE(screen.Contains(frame))
            << frame.left << "," << frame.top << " " << frame.right << "," << frame.bottom;
        EXPECT_GE(frame.Width(), std::min(c.box.Width(), screen.Width()));
        if (screen.Contains(c.box) && c.box.bottom < 590 && c.box.top > 100) {
            // Room enough: the marked row's middle falls inside the box.
            float rowMiddle = frame.top + MenuWindow::kFrame
                + (float(c.marked) + 0.5f) * MenuWindow::ItemHeight();
            EXPECT_GE(rowMiddle, c.box.top);
            EXPECT_LE(rowMiddle, c.box.bottom + 1);
        }
    }
}

TEST(PopUpMenuItems, RadioModeKeepsOneItemMarkedAndTheFieldShowsItsLabel)
{
    auto* menu = new BPopUpMenu("Pick: ", true, true, B_ITEMS_IN_COLUMN);
    BMenuField field(BRect(0, 0, 99, 19), "field", nullptr, menu, true);
    EXPECT_STREQ(field._ShownText(), "Pick: ") << "with nothing marked the field shows the title";
    for (const Choice& choice : kChoices)
        menu->AddItem(new BMenuItem(choice.label, new BMessage(choice.code)));
    ASSERT_EQ(menu->CountItems(), kChoiceCount);
    for (int32 i = 0; i < kChoiceCount; i++) {
        EXPECT_STREQ(menu->ItemAt(i)->Label(), kChoices[i].label);
        EXPECT_EQ(menu->ItemAt(i)->Command(), kChoices[i].code);
    }
    EXPECT_EQ(menu->ItemAt(kChoiceCount), nullptr);
    EXPECT_EQ(menu->ItemAt(-1), nullptr);

    for (int32 pick : { 2, 0, 4, 4 }) {
        menu->ItemAt(pick)->SetMarked(true);
        for (int32 i = 0; i < kChoiceCount; i++)
            EXPECT_EQ(menu->ItemAt(i)->IsMarked(), i == pick) << "pick " << pick << ", item " << i;
        EXPECT_EQ(menu->FindMarked(), menu->ItemAt(pick));
        EXPECT_STREQ(field._ShownText(), kChoices[pick].label);
    }

    // Without radio mode several items stay marked; without label-from-marked the field
    // keeps the menu's title.
    menu->SetRadioMode(false);
    menu->ItemAt(1)->SetMarked(true);
    EXPECT_TRUE(menu->ItemAt(1)->IsMarked());
    EXPECT_TRUE(menu->ItemAt(4)->IsMarked());
    menu->SetLabelFromMarked(false);
    EXPECT_STREQ(field._ShownText(), "Pick: ");
}

// A disabled field opens no menu, by click or key, and Tab passes over it; enabled again,
// it works as before.
TEST_F(PopUpMenuTest, ADisabledFieldOpensNothingAndTakesNoFocus)
{
    Locked([&] { window->field->SetEnabled(false); });
    Click(CentreOf(window->field));
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(MenuWindowCount(), 0);
    Key("\t");
    EXPECT_EQ(Focus(), window->ok) << "Tab stopped on the disabled field";
    Locked([&] { window->field->MakeFocus(true); });
    EXPECT_EQ(Focus(), window->ok);

    Locked([&] { window->field->SetEnabled(true); });
    Click(CentreOf(window->field));
    EXPECT_TRUE(MenuOpen());
    Key("\x1b");
    EXPECT_FALSE(MenuOpen());
}

namespace {

// The thread stacks mapped in the process: writable anonymous mappings of the default
// stack size, less its guard page. A thread that has finished but was never joined keeps
// its stack mapped, which no list of running threads shows.
int32 thread_stacks()
{
    pthread_attr_t attributes;
    size_t size = 0;
    size_t guard = 0;
    pthread_getattr_default_np(&attributes);
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int32 count = 0;
    while (std::getline(maps, line)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[8] = {};
        unsigned long offset = 0;
        char device[16] = {};
        unsigned long inode = 1;
        if (sscanf(line.c_str(), "%lx-%lx %7s %lx %15s %lu", &start, &end, permissions, &offset,
                device, &inode)
                == 6
            && inode == 0 && strcmp(permissions, "rw-p") == 0) {
            size_t length = end - start;
            if (length + guard == size || length == size)
                count++;
        }
    }
    return count;
}

} // namespace

// Each opening runs the menu on a thread of its own; a finished one used to keep its
// stack (8 MiB of address space) until the program ended.
TEST_F(PopUpMenuTest, OpeningTheMenuAgainAndAgainLeavesNoThreadBehind)
{
    const char kEscape[] = { char(B_ESCAPE), 0 };
    ASSERT_EQ(Focus(), window->field);
    auto openAndClose = [&] {
        Key(" ");
        ASSERT_TRUE(MenuOpen());
        Key(kEscape);
        ASSERT_TRUE(wait_for_window_count(1));
    };
    ASSERT_NO_FATAL_FAILURE(openAndClose());
    int32 before = thread_stacks();
    const int32 kOpenings = 200;
    for (int32 i = 0; i < kOpenings; i++)
        ASSERT_NO_FATAL_FAILURE(openAndClose());
    // A few threads may still be finishing, and the C library keeps the stacks of up to
    // five joined ones for new threads.
    EXPECT_LT(thread_stacks() - before, 10) << "stacks more after " << kOpenings << " openings";
}
