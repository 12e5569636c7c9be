// SPDX-License-Identifier: MIT
// Calventide.BeOS: ends or pauses the user's work from one dialog, in front of a dimmed
// picture of the desktop. Start-up happens here, top to bottom; from then on the dialog's
// own thread does the rest (choices/DialogMessages.cpp).
#include "app/AppIdentity.h"
#include "app/ProcessGuard.h"
#include "ui/PictureWindow.h"
#include "ui/PictureWindowBG.h"
#include "ui/Platform.h"

int main(int argc, char** argv)
{
    // Standard streams that were closed, a tiny stack limit, a thread the system refuses:
    // settled here, before anything else runs.
    GuardProcess();

    // The program takes no arguments; whatever is given changes nothing.
    BApplication app(APP_SIGNATURE);

    // One dialog to a display: a second start while the first is on the screen would stack
    // a second dialog over a doubly darkened desktop, so it leaves at once.
    if (!app.ClaimDisplay()) {
        fprintf(stderr, "%sCalventide.BeOS is already running on this display\n", ERROR_PREFIX);
        return 0;
    }

    // The dialog, with the remembered choice marked; not on the screen yet.
    PictureWindow* dialog = new PictureWindow();

    // A picture of the screen, taken while no window of ours is on it.
    BScreen* screen = new BScreen(dialog);
    screenshot = new BBitmap(SnapshotBounds(screen->Frame()), B_RGB32, false, false);
    screen->ReadBitmap(screenshot, false, nullptr);

    // The backdrop: that picture, darkened and tinted blue, over the whole screen. It stays
    // behind the dialog and never takes the focus from it.
    PictureWindowBG* backdrop = new PictureWindowBG();
    backdrop->SetFeel(B_MODAL_APP_WINDOW_FEEL);
    backdrop->SetFlags(B_AVOID_FOCUS);
    backdrop->SetFlags(B_AVOID_FRONT);
    backdrop->Show();

    // The dialog comes last, in front of every window of every application.
    dialog->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
    dialog->Show();

    // Until OK, Cancel or a window's close has ended the program.
    app.Run();
    return 0;
}
