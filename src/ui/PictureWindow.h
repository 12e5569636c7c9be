// The shut-down dialog: the banner, the program's icon, the question, the menu of the
// five choices with the chosen one's description under it, and OK and Cancel.
#pragma once

#include "ui/Platform.h"

class PictureView;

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
    BStringView* _lblInstruction;
    BStringView* _lblOutput;
    BPopUpMenu* _popUserChoice;
    BButton* _btnOK;
    BButton* _btnCancel;
    PictureView* _picIcon;
};
