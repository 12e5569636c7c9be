// SPDX-License-Identifier: MIT
// The shut-down dialog: the banner, the program's icon, the question, the menu of the
// five choices with the chosen one's description under it, and OK and Cancel.
#pragma once

#include <string>

#include "ui/Platform.h"

class PictureView;
struct ChoiceRow;

class PictureWindow : public BWindow {
public:
    // Builds the whole dialog and marks the remembered choice; the window is not shown.
    PictureWindow();
    ~PictureWindow() override;

    // The menu's picks, OK and Cancel.
    void MessageReceived(BMessage* message) override;
    // Closing the dialog ends the program.
    bool QuitRequested() override;

private:
    // What OK carries out, once it has been taken: nothing of the dialog acts meanwhile.
    void CarryOut();
    // OK, the menu and the dialog's messages go inert (false) or act again (true).
    void SetLive(bool live);
    // Tells the user, in an alert over the dialog, that `choice` could not be carried out.
    void ShowFailure(const ChoiceRow& choice, int shellStatus, const std::string& errors);

    BStringView* _lblInstruction;
    BStringView* _lblOutput;
    BPopUpMenu* _popUserChoice;
    BButton* _btnOK;
    BButton* _btnCancel;
    PictureView* _picIcon;
    BMenuField* _fldUserChoice = nullptr;
    // False from the moment OK is taken until the program ends or the alert of a failed
    // command hands the dialog back.
    bool _bLive = true;
};
