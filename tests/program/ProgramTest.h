// SPDX-License-Identifier: MIT
// Shared pieces of the program's tests: the fixture that provides the command sandbox, the
// expected choice table, and readers of the dialog's state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CommandSandbox.h"
#include "ui/Platform.h"

// Tests that start the program: they skip where no private /boot can be had, since the
// program could otherwise reach a real shutdown command.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!sandbox.CommandsAreFake(&reason))
            GTEST_SKIP() << "no command sandbox: " << reason;
    }

    CommandSandbox sandbox;
};

// One choice as the user and the system see it.
struct ExpectedChoice {
    int32 number;
    const char* label;
    uint32 code;
    const char* description;
    const char* traceLine;
    const char* command;
    // The line its stand-in logs when the shell runs the command.
    const char* standInLine;
    // Whether the command runs in the foreground (its output then follows the trace).
    bool foreground;
};

extern const ExpectedChoice kExpectedChoices[5];

// What the dialog shows, read under the window's lock.
struct DialogState {
    std::string fieldText;
    // The positions of the marked items.
    std::vector<int32> marked;
    std::string description;
    int32 selection;
};
DialogState ReadDialogState(BWindow* dialog);
