// SPDX-License-Identifier: MIT
#include "ui/PictureWindow.h"

#include <Banner.h>

#include "app/AppIdentity.h"
#include "choices/Choices.h"
#include "choices/LastChoice.h"
#include "ui/PictureView.h"

namespace {

// Every control keeps its place at the top left of the fixed dialog.
const uint32 FOLLOW_TOP_LEFT = B_FOLLOW_LEFT | B_FOLLOW_TOP;
const uint32 NAVIGABLE_CONTROL = B_WILL_DRAW | B_NAVIGABLE;

const int32 BANNER_BYTES = 79500;

// Copies the large icon of the executable at `path` into `icon`; false when the file is
// missing or carries no such icon, leaving `icon` as it was.
bool ReadLargeIcon(const char* path, BBitmap* icon)
{
    BFile file(path, B_READ_ONLY);
    BAppFileInfo appInfo(&file);
    return appInfo.GetIcon(icon, B_LARGE_ICON) == B_OK;
}

} // namespace

PictureWindow::PictureWindow()
    : BWindow(BRect(350, 200, 759, 440), "Shut Down BeOS", B_TITLED_WINDOW,
        B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE, B_CURRENT_WORKSPACE)
{
    const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);

    BView* root = new BView(Bounds(), "parent", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    root->SetDrawingMode(B_OP_OVER);
    root->SetViewColor(panel);
    AddChild(root);

    // The banner view is wider than the window; the window's edge cuts off its right end.
    BBitmap* banner = new BBitmap(BRect(0, 0, 249, 105), B_RGB32);
    banner->SetBits(beos_logo, BANNER_BYTES, 0, B_RGB32);
    PictureView* bannerView = new PictureView(banner, BRect(0, 0, 415, 104));
    bannerView->SetViewColor(255, 255, 255, 255);
    bannerView->SetDrawingMode(B_OP_OVER);
    root->AddChild(bannerView);

    // The program's own icon, from its installed executable. A copy started from anywhere
    // else, or an installed one without an icon, shows the icon of the running executable.
    BBitmap* icon = new BBitmap(BRect(0, 0, 31, 31), B_CMAP8);
    if (!ReadLargeIcon(INSTALL_LOCATION, icon))
        ReadLargeIcon(RUNNING_EXECUTABLE, icon);
    _picIcon = new PictureView(icon, BRect(20, 125, 61, 156));
    _picIcon->SetViewColor(panel);
    _picIcon->SetDrawingMode(B_OP_ALPHA);
    root->AddChild(_picIcon);

    _popUserChoice = new BPopUpMenu("Pick: ", true, true, B_ITEMS_IN_COLUMN);
    for (int32 number = 1; number <= CHOICE_COUNT; number++) {
        const ChoiceRow* choice = ChoiceForNumber(number);
        _popUserChoice->AddItem(
            new BMenuItem(choice->menuLabel, new BMessage(choice->menuCode), 0, 0));
    }
    _fldUserChoice = new BMenuField(BRect(85, 135, 325, 155), "_UserChoice", nullptr,
        _popUserChoice, true, FOLLOW_TOP_LEFT, NAVIGABLE_CONTROL);
    root->AddChild(_fldUserChoice);

    _lblInstruction = new BStringView(BRect(85, 105, 437, 135), "_lblInstruction",
        "What do you want the computer to do?", FOLLOW_TOP_LEFT, B_WILL_DRAW);
    root->AddChild(_lblInstruction);

    _btnOK = new BButton(BRect(240, 207, 320, 232), "_btnOK", "OK", new BMessage(BUTTON_OK),
        FOLLOW_TOP_LEFT, NAVIGABLE_CONTROL);
    root->AddChild(_btnOK);
    _btnOK->MakeDefault(true);

    _btnCancel = new BButton(BRect(324, 207, 407, 232), nullptr, "Cancel",
        new BMessage(BUTTON_CANCEL), FOLLOW_TOP_LEFT, NAVIGABLE_CONTROL);
    root->AddChild(_btnCancel);
    // Escape leaves the way Cancel does (an open menu takes it first, to close itself).
    AddShortcut(B_ESCAPE, 0, new BMessage(BUTTON_CANCEL));

    _lblOutput
        = new BStringView(BRect(85, 160, 437, 180), "_lblOutput", "", FOLLOW_TOP_LEFT, B_WILL_DRAW);
    root->AddChild(_lblOutput);

    // The remembered choice, always one of the five: radio mode unmarks the others and
    // the field shows its label.
    iSelection = GetLastSetting();
    _popUserChoice->ItemAt(iSelection - 1)->SetMarked(true);
    _lblOutput->SetText(instructs[iSelection - 1]);
}

PictureWindow::~PictureWindow() = default;
