// SPDX-License-Identifier: MIT
#include "Invoker.h"

#include "Looper.h"

// Sends a message to a target, using the one passed for that call or else the one this object
// owns, which stays in place for later calls.
BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BLooper* target)
    : fMessage(message)
    , fTarget(target)
{
}

BInvoker::BInvoker(BMessage* message, BMessenger target)
    : fMessage(message)
    , fTarget(target)
{
}

BInvoker::~BInvoker() = default;

void BInvoker::SetMessage(BMessage* message)
{
    // The message held before is released; null leaves none.
    fMessage.reset(message);
}

status_t BInvoker::Invoke(BMessage* message)
{
    const BMessage* source = message ? message : fMessage.get();
    if (!source)
        return B_BAD_VALUE;
    return fTarget.SendMessage(source);
}
