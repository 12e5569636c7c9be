// SPDX-License-Identifier: MIT
#include "ProgramTest.h"

#include "choices/Choices.h"

const ExpectedChoice kExpectedChoices[5] = {
    { 1, "Shut down", 0x53746368, "Shuts down BeOS so that you can safely turn off power.",
        "Shut down selected\n", "/boot/beos/bin/shutdown", "/boot/beos/bin/shutdown", true },
    { 2, "Restart", 0x52746368, "Shuts down BeOS and starts BeOS again.", "Restart selected\n",
        "/boot/beos/bin/shutdown -r", "/boot/beos/bin/shutdown -r", true },
    { 3, "Lock Workstation", 0x4C746368, "Locks this BeOS Workstation.", "Lock selected\n",
        "LockWorkstation &", "LockWorkstation", false },
    { 4, "Stand by", 0x44746368, "Maintains your session on low power with data still in memory",
        "Standby selected\n", "apmctl standby &", "apmctl standby", false },
    { 5, "Screen Saver", 0x56746368, "Starts your current screen saver.", "ScreenSaver selected\n",
        "screen_blanker &", "screen_blanker", false },
};

DialogState ReadDialogState(BWindow* dialog)
{
    DialogState state;
    if (!dialog || !dialog->Lock())
        return state;
    if (BMenuField* field = dynamic_cast<BMenuField*>(dialog->FindView("_UserChoice"))) {
        state.fieldText = field->_ShownText();
        // Collects every marked position, counted from 0, instead of stopping at the first, so a
        // test can notice two marks.
        for (int32 i = 0; BMenuItem* item = field->Menu()->ItemAt(i); i++) {
            if (item->IsMarked())
                state.marked.push_back(i);
        }
    }
    if (BStringView* output = dynamic_cast<BStringView*>(dialog->FindView("_lblOutput")))
        state.description = output->Text();
    state.selection = iSelection;
    dialog->Unlock();
    return state;
}
