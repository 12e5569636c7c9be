// SPDX-License-Identifier: MIT
// The five choices: their numbers, menu labels, codes, descriptions, trace lines and
// commands, in the table and as the running program carries them out.
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ProgramTest.h"
#include "ShellRecorder.h"
#include "choices/Choices.h"
#include "ui/PictureWindow.h"

namespace {

const int32 kConstants[5] = { SHUT_DOWN, RESTART, LOCK, STANDBY, SCREENSVR };
const uint32 kCodeConstants[5] = { MENU_ITEM_PICKED_SHUTDOWN, MENU_ITEM_PICKED_RESTART,
    MENU_ITEM_PICKED_LOCK, MENU_ITEM_PICKED_STANDBY, MENU_ITEM_PICKED_SCREENSVR };
const char kFirstCharacters[] = "SRLDV";

} // namespace

TEST(ChoiceTable, EveryChoiceIsFoundByItsNumberAndByItsMenuCode)
{
    for (const ExpectedChoice& expected : kExpectedChoices) {
        SCOPED_TRACE(expected.label);
        int32 index = expected.number - 1;
        EXPECT_EQ(kConstants[index], expected.number);
        EXPECT_EQ(kCodeConstants[index], expected.code);
        EXPECT_EQ(expected.code, FourCC(kFirstCharacters[index], 't', 'c', 'h'));
        EXPECT_STREQ(instructs[index], expected.description);

        const ChoiceRow* row = ChoiceForNumber(expected.number);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->number, expected.number);
        EXPECT_STREQ(row->menuLabel, expected.label);
        EXPECT_EQ(row->menuCode, expected.code);
        EXPECT_STREQ(row->traceLine, expected.traceLine);
        EXPECT_STREQ(row->command, expected.command);
        EXPECT_EQ(ChoiceForMenuCode(expected.code), row);
    }
}

TEST(ChoiceTable, NoOtherNumberOrCodeHasARow)
{
    for (int32 number : { NO_SELECTION, 0, 6, 9, 100 })
        EXPECT_EQ(ChoiceForNumber(number), nullptr) << number;
    EXPECT_EQ(BUTTON_OK, 0x4F4Bu);
    EXPECT_EQ(BUTTON_CANCEL, 0x43414E43u);
    for (uint32 code : { BUTTON_OK, BUTTON_CANCEL, uint32(B_QUIT_REQUESTED),
             FourCC('X', 't', 'c', 'h'), FourCC('S', 't', 'c', 'H'), 0u })
        EXPECT_EQ(ChoiceForMenuCode(code), nullptr) << std::hex << code;
}

using ProgramChoices = ProgramTest;

// Each choice in turn, picked in the menu and then confirmed: the pick alone changes only
// what the dialog shows; OK writes the trace, hands the command to the shell with the
// output flushed, then stores the choice and ends the program.
TEST_F(ProgramChoices, OnlyOKCarriesOutThePickedChoice)
{
    for (const ExpectedChoice& expected : kExpectedChoices) {
        SCOPED_TRACE(expected.label);
        sandbox.ClearLog();
        int32 stored = expected.number % 5 + 1;
        sandbox.WriteSettings(std::to_string(stored).c_str());

        ProgramRun run(sandbox);
        run.Start();
        run.PickWithKeyboard(stored, expected.number);

        DialogState picked = ReadDialogState(run.Dialog());
        EXPECT_EQ(picked.fieldText, expected.label);
        EXPECT_EQ(picked.marked, std::vector<int32> { expected.number - 1 });
        EXPECT_EQ(picked.description, expected.description);
        EXPECT_EQ(picked.selection, expected.number);
        EXPECT_TRUE(ShellRecorder::Calls().empty());
        EXPECT_EQ(sandbox.ReadSettings(), std::to_string(stored));
        ASSERT_FALSE(run.Ended());

        run.ClickView(run.DialogButton("OK"));
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Status(), 0);

        std::string trace
            = "iSelection is: " + std::to_string(expected.number) + "\n" + expected.traceLine;
        // A foreground command's own output comes after the trace lines, never before.
        if (expected.foreground)
            trace += std::string(CommandSandbox::kShutdownStandInOutput) + "\n";
        EXPECT_EQ(run.Output(), trace);

        std::vector<ShellCall> calls = ShellRecorder::Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command, expected.command);
        EXPECT_EQ(calls[0].unflushedOutput, 0u);
        // The store comes after the command.
        EXPECT_EQ(calls[0].settingsAtCall, std::to_string(stored));
        EXPECT_EQ(sandbox.ReadSettings(), std::to_string(expected.number));
        EXPECT_EQ(sandbox.CommandLog(1), std::vector<std::string> { expected.standInLine });
        EXPECT_TRUE(run.ErrorLines().empty());
    }
}
