// SPDX-License-Identifier: MIT
// The ways through the dialog, each walked with real clicks and keys on the real program,
// on a bare X server and under openbox: what the program writes to standard output, the
// command it has the shell start (recorded by the stand-ins), the last-choice file it
// leaves, and its exit status.
#include <algorithm>
#include <vector>

#include "DeskTest.h"

using namespace e2e;

namespace {

// One thing the user does, and what the tests wait for after it.
struct Step {
    enum Action {
        kClickOk,
        kClickCancel,
        kClickCloseBox,
        // A click on the menu field: the menu opens with the marked item over the field.
        kClickField,
        // A click on row `row` of the open menu: it closes, and that item is marked.
        kClickRow,
        // A click on the panel beside the open menu: it closes.
        kClickBesideMenu,
        // The pointer moved onto row `row` of the open menu: that row is highlighted.
        kPointAtRow,
        // A key pressed with the menu closed.
        kKey,
        // A key that opens the menu, with the marked item highlighted.
        kKeyOpensMenu,
        // A key in the open menu, after which row `row` is highlighted.
        kKeyMovesHighlight,
        // Enter in the open menu: it closes, and the highlighted item is marked.
        kKeyPicks,
        // A key that closes the open menu and changes nothing.
        kKeyCloses,
    };
    Action action;
    const char* key = nullptr;
    int row = -1;
};

Step ClickOk()
{
    return { Step::kClickOk };
}
Step ClickCancel()
{
    return { Step::kClickCancel };
}
Step ClickCloseBox()
{
    return { Step::kClickCloseBox };
}
Step ClickField()
{
    return { Step::kClickField };
}
Step ClickRow(int row)
{
    return { Step::kClickRow, nullptr, row };
}
Step ClickBesideMenu()
{
    return { Step::kClickBesideMenu };
}
Step PointAtRow(int row)
{
    return { Step::kPointAtRow, nullptr, row };
}
Step Press(const char* key)
{
    return { Step::kKey, key };
}
Step PressOpens(const char* key)
{
    return { Step::kKeyOpensMenu, key };
}
Step PressMoves(const char* key, int row)
{
    return { Step::kKeyMovesHighlight, key, row };
}
Step PressPicks()
{
    return { Step::kKeyPicks, "Return" };
}
Step PressCloses(const char* key)
{
    return { Step::kKeyCloses, key };
}

struct Road {
    const char* name;
    // The last-choice file when the program starts; nullopt: there is none.
    std::optional<std::string> stored;
    std::vector<Step> steps;
    std::string expectedStdout;
    std::vector<std::string> expectedCommands;
    std::string expectedFile;
    // Standard error stays empty, or holds exactly one line containing this.
    const char* stderrMentions = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Road& road)
{
    return out << road.name;
}

const std::string kShutdownRan = std::string(SandboxedProgram::kShutdownStandInOutput) + "\n";

const Road kRoads[] = {
    { "OkAtOnceCarriesOutTheStoredShutDown", "1", { ClickOk() },
        "iSelection is: 1\nShut down selected\n" + kShutdownRan, { "/boot/beos/bin/shutdown" },
        "1" },
    { "LockWorkstationPickedWithTheMouseThenOk", "2", { ClickField(), ClickRow(2), ClickOk() },
        "iSelection is: 3\nLock selected\n", { "LockWorkstation" }, "3" },
    { "OfTwoPicksOnlyTheLastRuns", "3",
        { ClickField(), ClickRow(1), ClickField(), ClickRow(4), ClickOk() },
        "iSelection is: 5\nScreenSaver selected\n", { "screen_blanker" }, "5" },
    // The menu field has the focus when the dialog opens: Space and Down work at once.
    { "SpaceDownEnterThenEnterForOk", "1",
        { PressOpens("space"), PressMoves("Down", 1), PressMoves("Down", 2),
            PressMoves("Down", 3), PressPicks(), Press("Return") },
        "iSelection is: 4\nStandby selected\n", { "apmctl standby" }, "4" },
    { "TheHighlightStopsAtTheLastItem", "4",
        { PressOpens("space"), PressMoves("Down", 4), PressMoves("Down", 4),
            PressPicks(), Press("Return") },
        "iSelection is: 5\nScreenSaver selected\n", { "screen_blanker" }, "5" },
    { "DownOpensAndTheHighlightStopsAtTheFirstItem", "5",
        { PressOpens("Down"), PressMoves("Up", 3), PressMoves("Up", 2),
            PressMoves("Up", 1), PressMoves("Up", 0), PressMoves("Up", 0), PressPicks(),
            Press("Return") },
        "iSelection is: 1\nShut down selected\n" + kShutdownRan, { "/boot/beos/bin/shutdown" },
        "1" },
    { "EscapeInTheOpenMenuSendsNothing", "2",
        { PressOpens("space"), PressMoves("Down", 2), PressMoves("Down", 3),
            PressCloses("Escape"), Press("Return") },
        "iSelection is: 2\nRestart selected\n" + kShutdownRan, { "/boot/beos/bin/shutdown -r" },
        "2" },
    { "EscapeInAMenuOpenedWithTheMouseSendsNothing", "4",
        { ClickField(), PointAtRow(1), PressCloses("Escape"), ClickOk() },
        "iSelection is: 4\nStandby selected\n", { "apmctl standby" }, "4" },
    { "AClickBesideTheOpenMenuSendsNothing", "3", { ClickField(), ClickBesideMenu(), ClickOk() },
        "iSelection is: 3\nLock selected\n", { "LockWorkstation" }, "3" },
    { "CancelAfterAPickRunsAndStoresNothing", "3", { ClickField(), ClickRow(3), ClickCancel() }, "",
        {}, "3" },
    { "TheCloseBoxRunsAndStoresNothing", "4", { ClickCloseBox() }, "", {}, "4" },
    { "TheFirstRunStoresTheDefaultAndCancelKeepsIt", std::nullopt, { ClickCancel() }, "", {}, "1" },
    { "EscapeLeavesAsCancelDoes", "2", { Press("Escape") }, "", {}, "2" },
    { "EscapeAfterAPickRunsAndStoresNothing", "3", { ClickField(), ClickRow(0), Press("Escape") },
        "", {}, "3" },
    { "TabToCancelThenEnterCancels", "1",
        { Press("Tab"), Press("Tab"), Press("Return") }, "", {}, "1" },
    { "TabToOkThenEnterCarriesOut", "5", { Press("Tab"), Press("Return") },
        "iSelection is: 5\nScreenSaver selected\n", { "screen_blanker" }, "5" },
    { "AStoredSevenOpensWithShutDown", "7", { ClickOk() },
        "iSelection is: 1\nShut down selected\n" + kShutdownRan, { "/boot/beos/bin/shutdown" }, "1",
        "holds no choice" },
};

class Roads : public DeskTest, public testing::WithParamInterface<std::tuple<Desk, Road>> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDesk(std::get<0>(GetParam()))); }

    // Does one step; `marked` is the menu row marked in the dialog, kept up to date.
    void Do(const Step& step, int* marked)
    {
        switch (step.action) {
        case Step::kClickOk:
            ASSERT_NO_FATAL_FAILURE(Click(kOkButton));
            break;
        case Step::kClickCancel:
            ASSERT_NO_FATAL_FAILURE(Click(kCancelButton));
            break;
        case Step::kClickCloseBox: {
            Point closeBox;
            ASSERT_NO_FATAL_FAILURE(FindCloseBox(&closeBox));
            ASSERT_NO_FATAL_FAILURE(Click(closeBox));
            break;
        }
        case Step::kClickField:
            ASSERT_NO_FATAL_FAILURE(Click(kMenuField));
            ASSERT_NO_FATAL_FAILURE(WaitForOpenMenu(*marked));
            break;
        case Step::kClickRow:
            ASSERT_NO_FATAL_FAILURE(Click(fMenu.RowCentre(step.row)));
            ASSERT_NO_FATAL_FAILURE(WaitForMenuClosed());
            *marked = step.row;
            break;
        case Step::kClickBesideMenu:
            ASSERT_NO_FATAL_FAILURE(Click(kBarePanel));
            ASSERT_NO_FATAL_FAILURE(WaitForMenuClosed());
            break;
        case Step::kPointAtRow: {
            Point row = fMenu.RowCentre(step.row);
            ASSERT_EQ(fServer.Run(
                          { "xdotool", "mousemove", std::to_string(row.x), std::to_string(row.y) }),
                0);
            ASSERT_TRUE(WaitForScreen([&] { return HighlightedRow(fMenu) == step.row; }))
                << "with the pointer on row " << step.row << ", row " << HighlightedRow(fMenu)
                << " is highlighted";
            break;
        }
        case Step::kKey:
            ASSERT_NO_FATAL_FAILURE(Key(step.key));
            break;
        case Step::kKeyOpensMenu:
            ASSERT_NO_FATAL_FAILURE(Key(step.key));
            ASSERT_NO_FATAL_FAILURE(WaitForOpenMenu(*marked));
            ASSERT_TRUE(WaitForScreen([&] { return HighlightedRow(fMenu) == *marked; }))
                << "highlighted: row " << HighlightedRow(fMenu) << ", marked: row " << *marked;
            fHighlight = *marked;
            break;
        case Step::kKeyMovesHighlight:
            ASSERT_NO_FATAL_FAILURE(Key(step.key));
            ASSERT_TRUE(WaitForScreen([&] { return HighlightedRow(fMenu) == step.row; }))
                << "after " << step.key << " row " << HighlightedRow(fMenu)
                << " is highlighted, not row " << step.row;
            fHighlight = step.row;
            break;
        case Step::kKeyPicks:
            ASSERT_NO_FATAL_FAILURE(Key(step.key));
            ASSERT_NO_FATAL_FAILURE(WaitForMenuClosed());
            *marked = fHighlight;
            break;
        case Step::kKeyCloses:
            ASSERT_NO_FATAL_FAILURE(Key(step.key));
            ASSERT_NO_FATAL_FAILURE(WaitForMenuClosed());
            break;
        }
    }

    // The menu opens as a column of the five items with the marked one over the field.
    void WaitForOpenMenu(int marked)
    {
        ASSERT_NO_FATAL_FAILURE(WaitForMenu(&fMenu));
        int rowMiddle2 = 2 * fMenu.RowTop(marked) + fMenu.rowHeight - 1;
        int fieldMiddle2 = (kFrameTop + 136) + (kFrameTop + 155);
        EXPECT_LE(std::abs(rowMiddle2 - fieldMiddle2), 2)
            << "the marked row " << marked << " is not centred on the field";
    }

    MenuPlace fMenu;
    int fHighlight = -1;
};

} // namespace

TEST_P(Roads, EndAsTheUserChose)
{
    const Road& road = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(StartProgram(road.stored));
    int marked = 0;
    if (road.stored && road.stored->size() == 1 && (*road.stored)[0] >= '1'
        && (*road.stored)[0] <= '5')
        marked = (*road.stored)[0] - '1';
    for (const Step& step : road.steps)
        ASSERT_NO_FATAL_FAILURE(Do(step, &marked));

    std::optional<int> status = fProgram.WaitForExit(10000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(fProgram.Stdout(), road.expectedStdout);
    EXPECT_EQ(fProgram.CommandLog(road.expectedCommands.size()), road.expectedCommands);
    EXPECT_EQ(fProgram.ReadSettings(), std::optional<std::string>(road.expectedFile));
    // The store leaves nothing else behind in the settings directory.
    EXPECT_EQ(fProgram.SettingsDirectoryEntries(),
        std::vector<std::string> { "Calventide.BeOS_settings" });
    std::string errors = fProgram.Stderr();
    if (!road.stderrMentions) {
        EXPECT_EQ(errors, "");
    } else {
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(road.stderrMentions), std::string::npos) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Desks, Roads,
    testing::Combine(testing::ValuesIn(kDesks), testing::ValuesIn(kRoads)),
    [](const testing::TestParamInfo<std::tuple<Desk, Road>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });
