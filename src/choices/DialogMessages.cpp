// What the dialog does once it is on the screen: the menu's picks, OK, Cancel, and the
// close request of either window.
#include "choices/Choices.h"
#include "choices/LastChoice.h"
#include "ui/PictureWindow.h"
#include "ui/PictureWindowBG.h"

void PictureWindow::MessageReceived(BMessage* message)
{
    // A pick only changes the choice and its description; nothing runs until OK.
    if (const ChoiceRow* picked = ChoiceForMenuCode(message->what)) {
        _lblOutput->SetText(instructs[picked->number - 1]);
        iSelection = picked->number;
        return;
    }

    switch (message->what) {
    case BUTTON_OK: {
        // Trace lines, then the command, then the store, then the quit request: a
        // foreground command (shutting down, restarting) has returned before anything
        // is stored.
        printf("iSelection is: %d\n", iSelection);
        const ChoiceRow* choice = ChoiceForNumber(iSelection);
        if (choice) {
            printf("%s", choice->traceLine);
            // The shell's children write to the same output; what is buffered here would
            // otherwise come after theirs, or be lost if the machine goes down first.
            fflush(stdout);
            [[maybe_unused]] int shellStatus = system(choice->command);
        } else {
            printf("nothing selected\n");
        }
        // With nothing chosen the dialog stays open; any other value that is no choice
        // ends the program like a choice does, but is never stored.
        if (iSelection == NO_SELECTION)
            break;
        if (choice)
            SaveLastChoice(iSelection);
        be_app->PostMessage(B_QUIT_REQUESTED);
        break;
    }
    case BUTTON_CANCEL:
        be_app->PostMessage(B_QUIT_REQUESTED);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

// Either window's close ends the whole program; the application then asks both windows,
// and each agrees.
bool PictureWindow::QuitRequested()
{
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
}

bool PictureWindowBG::QuitRequested()
{
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
}
