// SPDX-License-Identifier: MIT
// Something that sends a message to a target when it is invoked: the address to which an
// asynchronous alert reports the button that closed it.
#pragma once

#include <memory>

#include "Message.h"
#include "Messenger.h"

class BLooper;

class BInvoker {
public:
    BInvoker();
    // Takes ownership of the message; the target is the looper's messenger.
    BInvoker(BMessage* message, const BLooper* target);
    BInvoker(BMessage* message, BMessenger target);
    virtual ~BInvoker();

    BInvoker(const BInvoker&) = delete;
    BInvoker& operator=(const BInvoker&) = delete;

    // Takes ownership of the message.
    void SetMessage(BMessage* message);
    BMessage* Message() const { return fMessage.get(); }
    uint32 Command() const { return fMessage ? fMessage->what : 0; }
    void SetTarget(BMessenger target) { fTarget = target; }
    BMessenger Messenger() const { return fTarget; }

    // Sends `message`, or a copy of the invoker's own when it is null, to the target.
    virtual status_t Invoke(BMessage* message = nullptr);

private:
    std::unique_ptr<BMessage> fMessage;
    BMessenger fTarget;
};
