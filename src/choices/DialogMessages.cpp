// SPDX-License-Identifier: MIT
// What the dialog does once it is on the screen: the menu's picks, OK, Cancel, and the
// close request of either window.
#include <sys/wait.h>

#include "choices/Choices.h"
#include "choices/LastChoice.h"
#include "choices/ShellCommand.h"
#include "ui/PictureWindow.h"
#include "ui/PictureWindowBG.h"

void PictureWindow::MessageReceived(BMessage* message)
{
    // While OK is being carried out, whatever else the user did meanwhile is dropped: a
    // second Enter, a click queued while a shut-down ran, Cancel behind a failure's alert.
    const ChoiceRow* picked = ChoiceForMenuCode(message->what);
    if (!_bLive) {
        if (message->what == ALERT_CLOSED)
            SetLive(true);
        if (picked || message->what == BUTTON_OK || message->what == BUTTON_CANCEL
            || message->what == ALERT_CLOSED)
            return;
    }

    // A pick only changes the choice and its description; nothing runs until OK.
    if (picked) {
        _lblOutput->SetText(instructs[picked->number - 1]);
        iSelection = picked->number;
        return;
    }

    switch (message->what) {
    case BUTTON_OK:
        CarryOut();
        break;
    case BUTTON_CANCEL:
        be_app->PostMessage(B_QUIT_REQUESTED);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

void PictureWindow::CarryOut()
{
    // Trace lines, then the command, then the store, then the quit request: a foreground
    // command (shutting down, restarting) has returned before anything is stored.
    printf("iSelection is: %d\n", iSelection);
    // With nothing chosen the dialog stays open and goes on as before.
    if (iSelection != NO_SELECTION)
        SetLive(false);
    const ChoiceRow* choice = ChoiceForNumber(iSelection);
    int shellStatus = 0;
    std::string errors;
    if (choice) {
        printf("%s", choice->traceLine);
        // The shell's children write to the same output; what is buffered here would
        // otherwise come after theirs, or be lost if the machine goes down first.
        fflush(stdout);
        // What a command the dialog waits for says on failure is kept to tell the user.
        shellStatus = RunShellCommand(choice->command, choice->failure ? &errors : nullptr);
    } else {
        printf("nothing selected\n");
    }
    if (iSelection == NO_SELECTION)
        return;
    // The choice is stored even when the system refused it: it was carried out as far as
    // the system let it, and is what the user will want to try again. A value that is no
    // choice is stored as it is too (the next start then falls back to the default).
    SaveLastChoice(iSelection);
    if (choice && choice->failure && shellStatus != 0) {
        ShowFailure(*choice, shellStatus, errors);
        return;
    }
    // Any other value that is no choice ends the program like a choice does.
    be_app->PostMessage(B_QUIT_REQUESTED);
}

void PictureWindow::SetLive(bool live)
{
    _bLive = live;
    _btnOK->SetEnabled(live);
    _fldUserChoice->SetEnabled(live);
}

void PictureWindow::ShowFailure(const ChoiceRow& choice, int shellStatus, const std::string& errors)
{
    // The command's own words say why; a command that said nothing gets its status told.
    std::string reason = errors;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty()) {
        char text[160];
        if (shellStatus == -1)
            snprintf(
                text, sizeof(text), "No shell could be started to run \"%s\".", choice.command);
        else if (WIFSIGNALED(shellStatus))
            snprintf(text, sizeof(text), "\"%s\" was ended by signal %d.", choice.command,
                WTERMSIG(shellStatus));
        else
            snprintf(text, sizeof(text), "\"%s\" ended with status %d.", choice.command,
                WEXITSTATUS(shellStatus));
        reason = text;
    }
    std::string text = std::string(choice.failure) + "\n\n" + reason;
    BAlert* alert
        = new BAlert(Title(), text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT);
    // In front of the dialog, which is in front of everything.
    alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
    alert->Go(new BInvoker(new BMessage(ALERT_CLOSED), this));
}

// Either window's close ends the whole program; the application then asks both windows,
// and each agrees. A close of the dialog that was queued while OK was being carried out
// (a click on the close box while a shut-down ran) is dropped like every other input of
// that time: the alert that may have come up meanwhile stays until its own OK.
bool PictureWindow::QuitRequested()
{
    BMessage* asking = CurrentMessage();
    if (!_bLive && asking && asking->what == B_QUIT_REQUESTED)
        return false;
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
}

bool PictureWindowBG::QuitRequested()
{
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
}
