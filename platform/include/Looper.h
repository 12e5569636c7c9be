// SPDX-License-Identifier: MIT
// A looper: a message queue served by one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Message.h"
#include "SupportDefs.h"

class BLooper {
public:
    explicit BLooper(const char* name = nullptr);
    virtual ~BLooper();

    BLooper(const BLooper&) = delete;
    BLooper& operator=(const BLooper&) = delete;

    // Queue a copy of the message. Safe from any thread.
    status_t PostMessage(uint32 what);
    status_t PostMessage(const BMessage* message);

    virtual void DispatchMessage(BMessage* message);
    virtual void MessageReceived(BMessage* message);
    virtual bool QuitRequested();

    // The lock the looper's thread holds while it handles a message.
    bool Lock();
    void Unlock();

    const char* Name() const { return fName.c_str(); }
    bool IsLooperThread() const;
    BMessage* CurrentMessage() const { return fCurrentMessage; }
    // The looper's address in the registry; messengers carry it.
    int32 Token() const { return fToken; }
    // Whether a thread of its own serves the queue (a shown window does).
    bool _HasThread() const { return fHasThread; }
    // The looper whose loop runs on the calling thread; null on any other thread.
    static BLooper* _CurrentLooper();
    // Takes the first queued message of this `what` out of the queue, or null. Whoever
    // takes it handles it, and then counts it done (BPrivate::add_pending(-1)).
    std::unique_ptr<BMessage> _TakeQueued(uint32 what);

protected:
    // Serve the queue on the calling thread until _StopLoop.
    void _RunLoop();
    // Start a thread that runs _RunLoop and then _LoopEnded.
    void _StartThread();
    // Called on the looper's thread after its loop has ended; the default does nothing.
    virtual void _LoopEnded() { }
    void _StopLoop();
    bool _IsRunning() const { return fRunning.load(); }
    // Take the looper out of the registry: from then on messengers to it fail.
    void _Unregister();
    // Drop the queued messages.
    void _DiscardQueue();

private:
    friend class BMessenger;
    status_t _Enqueue(std::unique_ptr<BMessage> message);

    std::string fName;
    int32 fToken;
    // Recursive by the kits' contract (Lock() nests). This header and the queue lock
    // below are the kits' public face, which does not include the platform's private
    // Mutex.h, so neither carries the analysis' annotations.
    mutable std::recursive_mutex fLock;
    std::atomic<std::thread::id> fOwner;
    std::atomic<int32> fLockCount { 0 };

    std::mutex fQueueLock;
    std::condition_variable fQueueSignal;
    std::deque<std::unique_ptr<BMessage>> fQueue;
    bool fStop = false;
    std::atomic<bool> fRunning { false };
    bool fHasThread = false;
    std::thread::id fLoopThread;
    BMessage* fCurrentMessage = nullptr;
};
