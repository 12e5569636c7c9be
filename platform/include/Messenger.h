// SPDX-License-Identifier: MIT
// A safe address of a looper: sending to a looper that has gone fails with
// B_BAD_PORT_ID instead of touching freed memory.
#pragma once

#include "Message.h"
#include "SupportDefs.h"

class BLooper;

class BMessenger {
public:
    BMessenger() = default;
    explicit BMessenger(const BLooper* looper);

    bool IsValid() const;
    status_t SendMessage(uint32 what) const;
    status_t SendMessage(const BMessage* message) const;
    int32 Token() const { return fToken; }
    bool operator==(const BMessenger& o) const { return fToken == o.fToken; }
    // The messenger of a looper known only by its registry token.
    static BMessenger _ForToken(int32 token)
    {
        BMessenger messenger;
        messenger.fToken = token;
        return messenger;
    }

private:
    int32 fToken = -1;
};
