// SPDX-License-Identifier: MIT
// The dialog as its construction leaves it: every view with its class, name, frame, modes,
// colours and text; the menu; the remembered choice; and the icon it shows.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <Banner.h>

#include "HeadlessApp.h"
#include "ProgramRun.h"
#include "ProgramTest.h"
#include "choices/Choices.h"
#include "ui/PictureView.h"
#include "ui/PictureWindow.h"

namespace fs = std::filesystem;

namespace {

// Used both for the root view's colour and for the pixels expected on the screen where no picture
// covers it.
const rgb_color kPanel = { 216, 216, 216, 255 };
const rgb_color kWhite = { 255, 255, 255, 255 };

std::string ClassOf(BView* view)
{
    if (dynamic_cast<PictureView*>(view))
        return "PictureView";
    if (dynamic_cast<BMenuField*>(view))
        return "BMenuField";
    if (dynamic_cast<BButton*>(view))
        return "BButton";
    if (dynamic_cast<BStringView*>(view))
        return "BStringView";
    // The casts above also accept derived classes, but typeid matches BView exactly. A view of
    // some unlisted subclass therefore gives "other" instead of passing as a plain BView.
    return typeid(*view) == typeid(BView) ? "BView" : "other";
}

// The text a view shows: a label's text, a button's label, the field's marked entry.
std::string TextOf(BView* view)
{
    if (BMenuField* field = dynamic_cast<BMenuField*>(view))
        return field->_ShownText();
    if (BButton* button = dynamic_cast<BButton*>(view))
        return button->Label();
    if (BStringView* label = dynamic_cast<BStringView*>(view))
        return label->Text();
    // Picture views end here, which is why their rows in the layout table expect an empty text.
    return "";
}

// Gives kPanel as "(216, 216, 216, 255)", so a failed comparison prints both colours as readable
// channels, alpha included.
std::string ColorText(rgb_color c)
{
    std::string text = "(";
    for (int channel : { c.red, c.green, c.blue })
        text.append(std::to_string(channel)).append(", ");
    return text.append(std::to_string(c.alpha)).append(")");
}

// Walks the tree depth first and appends each navigable child before its own descendants, so the
// result follows child order. The starting view itself is not tested, and `found` is added to, not
// cleared.
void CollectNavigable(BView* view, std::vector<BView*>* found)
{
    for (int32 i = 0; i < view->CountChildren(); i++) {
        BView* child = view->ChildAt(i);
        if (child->Flags() & B_NAVIGABLE)
            found->push_back(child);
        CollectNavigable(child, found);
    }
}

// A dialog built in a headless application with the last-choice file of the sandbox;
// never shown, so nothing of it can run a command.
class DialogTest : public ::testing::Test {
protected:
    // Declared before the application, so it is constructed first and destroyed last: the settings
    // are in place for as long as the application and its dialogs exist.
    CommandSandbox sandbox;
    HeadlessApp app { 1024, 768 };
};

} // namespace

TEST_F(DialogTest, WindowIsFixedTitledAndClosable)
{
    PictureWindow* dialog = new PictureWindow();
    // A BRect includes its right and bottom edges: 759 - 350 = 409 and 440 - 200 = 240, the same
    // extents the root view's frame has below.
    EXPECT_EQ(dialog->Frame(), BRect(350, 200, 759, 440));
    EXPECT_STREQ(dialog->Title(), "Shut Down BeOS");
    EXPECT_EQ(dialog->Type(), B_TITLED_WINDOW);
    // The whole flag word is compared, so any flag added or dropped fails here; the next check
    // singles out the one that decides about closing.
    EXPECT_EQ(dialog->Flags(), 0x4043u);
    EXPECT_EQ(dialog->Flags() & B_NOT_CLOSABLE, 0u);
    EXPECT_EQ(dialog->Workspaces(), uint32(B_CURRENT_WORKSPACE));
    EXPECT_EQ(dialog->Feel(), B_NORMAL_WINDOW_FEEL) << "main sets the feel, not the dialog";
    EXPECT_TRUE(dialog->IsHidden());
}

TEST_F(DialogTest, ViewsAreBuiltAsTheLayoutSays)
{
    // Fixes the remembered choice, since the field's text and the description in the rows below
    // depend on it.
    sandbox.WriteSettings("1");
    PictureWindow* dialog = new PictureWindow();
    ASSERT_EQ(dialog->CountChildren(), 1);
    BView* root = dialog->ChildAt(0);

    struct Row {
        const char* className;
        const char* name;
        BRect frame;
        uint32 resizingMode;
        uint32 flags;
        // Left empty, this and the drawing mode are not checked; only the two picture views state
        // them.
        std::optional<rgb_color> viewColor;
        std::optional<drawing_mode> drawingMode;
        const char* text;
    };
    // In child order, because the loop pairs row i with child i. The lookups after the loop use
    // the same positions (2 for the field, 4 and 5 for the buttons), so a view inserted in the
    // middle shifts those too.
    const Row rows[] = {
        { "PictureView", "pictureview", BRect(0, 0, 415, 104), B_FOLLOW_NONE, B_WILL_DRAW, kWhite,
            B_OP_OVER, "" },
        { "PictureView", "pictureview", BRect(20, 125, 61, 156), B_FOLLOW_NONE, B_WILL_DRAW, kPanel,
            B_OP_ALPHA, "" },
        { "BMenuField", "_UserChoice", BRect(85, 135, 325, 155), 0x1212, 0x22000000, {}, {},
            "Shut down" },
        { "BStringView", "_lblInstruction", BRect(85, 105, 437, 135), 0x1212, B_WILL_DRAW, {}, {},
            "What do you want the computer to do?" },
        { "BButton", "_btnOK", BRect(240, 207, 320, 232), 0x1212, 0x22000000, {}, {}, "OK" },
        { "BButton", "", BRect(324, 207, 407, 232), 0x1212, 0x22000000, {}, {}, "Cancel" },
        { "BStringView", "_lblOutput", BRect(85, 160, 437, 180), 0x1212, B_WILL_DRAW, {}, {},
            "Shuts down BeOS so that you can safely turn off power." },
    };

    EXPECT_EQ(ClassOf(root), "BView");
    EXPECT_STREQ(root->Name(), "parent");
    EXPECT_EQ(root->Frame(), BRect(0, 0, 409, 240));
    EXPECT_EQ(root->ResizingMode(), 0x1234u);
    EXPECT_EQ(root->Flags(), uint32(B_WILL_DRAW));
    EXPECT_EQ(ColorText(root->ViewColor()), ColorText(kPanel));
    EXPECT_EQ(root->DrawingMode(), B_OP_OVER);

    // Has to stop the test on a mismatch: the loop runs over the children and would read past the
    // table if there were more of them than rows.
    ASSERT_EQ(root->CountChildren(), int32(std::size(rows)));
    for (int32 i = 0; i < root->CountChildren(); i++) {
        const Row& row = rows[i];
        BView* view = root->ChildAt(i);
        // Names alone would not tell the rows apart: both pictures share one and Cancel has an
        // empty one.
        SCOPED_TRACE(std::string(row.className) + " " + row.name);
        EXPECT_EQ(ClassOf(view), row.className);
        EXPECT_STREQ(view->Name(), row.name);
        EXPECT_EQ(view->Frame(), row.frame);
        EXPECT_EQ(view->ResizingMode(), row.resizingMode);
        EXPECT_EQ(view->Flags(), row.flags);
        if (row.viewColor) {
            EXPECT_EQ(ColorText(view->ViewColor()), ColorText(*row.viewColor));
        }
        if (row.drawingMode) {
            EXPECT_EQ(view->DrawingMode(), *row.drawingMode);
        }
        EXPECT_EQ(TextOf(view), row.text);
    }

    BMenuField* field = dynamic_cast<BMenuField*>(root->ChildAt(2));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->Label(), "");
    BButton* ok = dynamic_cast<BButton*>(root->ChildAt(4));
    BButton* cancel = dynamic_cast<BButton*>(root->ChildAt(5));
    ASSERT_TRUE(ok && cancel);
    // The values choice_table_test.cpp expects for BUTTON_OK and BUTTON_CANCEL.
    EXPECT_EQ(ok->Command(), 0x4F4Bu);
    EXPECT_EQ(cancel->Command(), 0x43414E43u);
    EXPECT_TRUE(ok->IsDefault());
    EXPECT_FALSE(cancel->IsDefault());
    EXPECT_EQ(dialog->DefaultButton(), ok);

    std::vector<BView*> navigable;
    // Compares the views themselves and their order: only the field, OK and Cancel may take part
    // in keyboard navigation, with pictures and labels left out.
    CollectNavigable(root, &navigable);
    EXPECT_EQ(navigable, (std::vector<BView*> { field, ok, cancel }));
}

TEST_F(DialogTest, MenuHoldsTheFiveChoicesInOrder)
{
    PictureWindow* dialog = new PictureWindow();
    BMenuField* field = dynamic_cast<BMenuField*>(dialog->FindView("_UserChoice"));
    ASSERT_NE(field, nullptr);
    BMenu* menu = field->Menu();
    ASSERT_NE(dynamic_cast<BPopUpMenu*>(menu), nullptr);
    EXPECT_STREQ(menu->Name(), "Pick: ");
    EXPECT_TRUE(menu->IsRadioMode());
    EXPECT_TRUE(menu->IsLabelFromMarked());
    EXPECT_EQ(menu->Layout(), B_ITEMS_IN_COLUMN);
    ASSERT_EQ(menu->CountItems(), 5);
    for (const ExpectedChoice& expected : kExpectedChoices) {
        BMenuItem* item = menu->ItemAt(expected.number - 1);
        SCOPED_TRACE(expected.label);
        EXPECT_STREQ(item->Label(), expected.label);
        EXPECT_EQ(item->Command(), expected.code);
        // Starts at a value other than the expected 0, so the check passes only if Shortcut really
        // writes to it.
        uint32 modifiers = 1;
        EXPECT_EQ(item->Shortcut(&modifiers), 0);
        EXPECT_EQ(modifiers, 0u);
    }
}

// The remembered choice is marked alone and described; anything in the file that is no
// choice from 1 to 5 opens the dialog at "Shut down" and leaves the file as it was.
TEST_F(DialogTest, OpensWithTheRememberedChoice)
{
    struct Case {
        const char* stored;
        int32 shown;
        const char* fileAfter;
    };
    // A null `stored` means no file, and only then does opening the dialog write one, holding "1".
    // The row with "5\n" shows that a valid file is not rewritten either: its newline survives.
    const Case cases[] = {
        { nullptr, 1, "1" },
        { "1", 1, "1" },
        { "2", 2, "2" },
        { "3", 3, "3" },
        { "4", 4, "4" },
        { "5\n", 5, "5\n" },
        { "", 1, "" },
        { "x", 1, "x" },
        { "0", 1, "0" },
        { "7", 1, "7" },
        { "9", 1, "9" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? std::string("stored \"") + c.stored + "\"" : "no file");
        sandbox.WriteSettings(c.stored);
        // This global outlives each dialog, so it is put back before the next one is built;
        // otherwise a case could start with the number an earlier case left.
        iSelection = NO_SELECTION;
        PictureWindow* dialog = new PictureWindow();
        const ExpectedChoice& expected = kExpectedChoices[c.shown - 1];
        DialogState state = ReadDialogState(dialog);
        EXPECT_EQ(state.fieldText, expected.label);
        // Comparing the whole list also proves that no second entry is marked.
        EXPECT_EQ(state.marked, std::vector<int32> { c.shown - 1 });
        EXPECT_EQ(state.description, expected.description);
        EXPECT_EQ(state.selection, c.shown);
        EXPECT_EQ(sandbox.ReadSettings(), c.fileAfter);
        // The application deletes the dialogs, which were never shown.
    }
}

using DialogOnScreen = ProgramTest;

// What the dialog draws: the banner's own pixels over white, the icon over the panel.
TEST_F(DialogOnScreen, ShowsTheBannerAndTheIcon)
{
    ProgramRun run(sandbox, 1024, 768);
    run.Start();
    // The left top corner of the dialog's frame; the points below are relative to it.
    const BPoint content(350, 200);
    // The banner at the top left, its last row cut off by its view, which runs on in white
    // to the window's right edge.
    for (BPoint p : { BPoint(0, 0), BPoint(40, 50), BPoint(100, 53), BPoint(150, 30),
             BPoint(249, 104), BPoint(125, 60) }) {
        // The banner is stored row by row, 250 pixels of three bytes each. Point (40, 50) is pixel
        // 50 * 250 + 40 = 12540, so its red byte is at 37620. Point (249, 104) is the last column
        // in the last row the view shows.
        const unsigned char* rgb = beos_logo + (int32(p.y) * 250 + int32(p.x)) * 3;
        EXPECT_TRUE(ColorNear(run.Screen().PixelAt(int32(content.x + p.x), int32(content.y + p.y)),
            make_color(rgb[0], rgb[1], rgb[2])))
            << "banner pixel " << p.x << ", " << p.y;
    }
    // Column 300 lies right of the 250 pixel wide banner but still inside its view.
    EXPECT_TRUE(
        ColorNear(run.Screen().PixelAt(int32(content.x + 300), int32(content.y + 50)), kWhite));
    // The view's last row at the window's last column; one row further down, the next check
    // expects the panel.
    EXPECT_TRUE(
        ColorNear(run.Screen().PixelAt(int32(content.x + 409), int32(content.y + 104)), kWhite));
    EXPECT_TRUE(
        ColorNear(run.Screen().PixelAt(int32(content.x + 409), int32(content.y + 105)), kPanel));
    // Just below the banner and left of the icon's view, which begins at column 20.
    EXPECT_TRUE(
        ColorNear(run.Screen().PixelAt(int32(content.x + 5), int32(content.y + 105)), kPanel));
    // Ends the run through Cancel, because OK would hand a command to the shell.
    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
}

namespace {

// A file that cannot be opened gives an empty vector, which the callers' size checks catch.
std::vector<uint8> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The icon as the screen shows it: its colour-map colours, the panel where it is clear.
void ExpectIconOnScreen(ProgramRun& run, const std::vector<uint8>& icon)
{
    // 32 by 32 pixels of one byte each. A failure here leaves only this helper; the calling test
    // goes on and still closes the dialog.
    ASSERT_EQ(icon.size(), 1024u);
    const color_map* map = system_colors();
    // Mismatches are counted and reported once, instead of as up to 1024 separate failures.
    int32 wrong = 0;
    for (int32 y = 0; y < 32; y++) {
        for (int32 x = 0; x < 32; x++) {
            // Stored row by row: x = 5, y = 2 is byte 2 * 32 + 5 = 69.
            uint8 index = icon[size_t(y * 32 + x)];
            rgb_color expected
                = index == B_TRANSPARENT_MAGIC_CMAP8 ? kPanel : map->color_list[index];
            // The window's corner (350, 200) plus the icon view's corner (20, 125) plus the pixel
            // within the icon.
            if (!ColorNear(run.Screen().PixelAt(350 + 20 + x, 200 + 125 + y), expected))
                wrong++;
        }
    }
    EXPECT_EQ(wrong, 0) << "icon pixels that differ";
    // The view is wider than the icon: the rest is the panel.
    EXPECT_TRUE(ColorNear(run.Screen().PixelAt(350 + 20 + 36, 200 + 125 + 16), kPanel));
}

} // namespace

// The icon comes from the installed executable; where that has none, or is missing, from
// the running one.
TEST_F(DialogOnScreen, ShowsTheInstalledIconOrElseTheRunningExecutablesIcon)
{
    const std::string installed = "/boot/apps/Calventide.BeOS";
    std::vector<uint8> ownIcon = ReadBytes(CALVENTIDE_ICON32_FILE);
    ASSERT_EQ(ownIcon.size(), 1024u);

    // A different icon, for an installed copy.
    std::vector<uint8> otherIcon(1024);
    // Diagonal stripes, clear wherever column plus row divides by 3, so the test covers both clear
    // and coloured pixels. Byte 33 is column 1, row 1: the sum 2 gives colour 33. Byte 34 is
    // column 2, row 1: the sum 3 makes it clear.
    for (size_t i = 0; i < otherIcon.size(); i++)
        otherIcon[i] = (i % 32 + i / 32) % 3 == 0 ? B_TRANSPARENT_MAGIC_CMAP8 : uint8(i % 216);
    std::string iconFile = sandbox.Root() + "/other-icon.cmap8";
    // The unnamed stream closes at the end of the statement, so the bytes are on file before the
    // resource tool reads them; the definition below relies on the same.
    std::ofstream(iconFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(otherIcon.data()), std::streamsize(otherIcon.size()));
    std::string definition = sandbox.Root() + "/other.rsrcdef";
    std::ofstream(definition) << "BEOS:L:STD_ICON ICON 101 file \"" << iconFile << "\"\n";

    enum Installed { NOTHING, WITH_ICON, WITHOUT_ICON };
    struct Case {
        const char* name;
        Installed installed;
        const std::vector<uint8>* shown;
    };
    const Case cases[] = {
        { "nothing installed", NOTHING, &ownIcon },
        { "an installed copy with its icon", WITH_ICON, &otherIcon },
        { "an installed file without resources", WITHOUT_ICON, &ownIcon },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Each case starts with nothing installed, so no copy from the case before can supply the
        // icon. The error code keeps a missing directory from throwing.
        fs::remove_all("/boot/apps", ignored);
        if (c.installed != NOTHING) {
            fs::create_directories("/boot/apps");
            // Plain text serves as the installed file. It stays without resources unless the tool
            // packs the other icon into it below.
            std::ofstream(installed) << "an executable's content\n";
            if (c.installed == WITH_ICON) {
                std::string pack = std::string(RSRC_TOOL) + " pack " + installed + " " + definition;
                ASSERT_EQ(system(pack.c_str()), 0) << pack;
            }
        }
        // Started only once the installed file is in its final state for this case.
        ProgramRun run(sandbox, 1024, 768);
        run.Start();
        ExpectIconOnScreen(run, *c.shown);
        run.ClickView(run.DialogButton("Cancel"));
        // The run has to be over before the next case removes and replaces the installed file.
        ASSERT_TRUE(run.Finish());
    }
}
