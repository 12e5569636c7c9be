// SPDX-License-Identifier: MIT
// One entry of a menu: a label and the message it sends when picked.
#pragma once

#include <memory>
#include <string>

#include "Message.h"

class BMenu;

class BMenuItem {
public:
    // Takes ownership of the message. Shortcuts are accepted and not shown.
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    virtual ~BMenuItem();

    BMenuItem(const BMenuItem&) = delete;
    BMenuItem& operator=(const BMenuItem&) = delete;

    const char* Label() const { return fLabel.c_str(); }
    virtual void SetLabel(const char* label);
    // In a radio-mode menu, marking one item unmarks the others.
    virtual void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    BMessage* Message() const { return fMessage.get(); }
    uint32 Command() const { return fMessage ? fMessage->what : 0; }
    char Shortcut(uint32* modifiers = nullptr) const;
    BMenu* Menu() const { return fMenu; }

private:
    friend class BMenu;
    std::string fLabel;
    std::unique_ptr<BMessage> fMessage;
    char fShortcut;
    uint32 fModifiers;
    bool fMarked = false;
    bool fEnabled = true;
    BMenu* fMenu = nullptr;
};
