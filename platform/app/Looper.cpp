// SPDX-License-Identifier: MIT
#include "Looper.h"

#include <unistd.h>
#include <sys/syscall.h>

#include <chrono>
#include <map>

#include "LooperRegistry.h"
#include "Messenger.h"
#include "Mutex.h"
#include "WindowList.h"
#include "ThreadName.h"

namespace {

using BPrivate::ConditionVariable;
using BPrivate::Mutex;
using BPrivate::MutexLocker;

// The loopers messengers can reach. Held while a message is queued (taken before a
// looper's queue lock).
Mutex sRegistryLock;
std::map<int32, BLooper*> sLoopers GUARDED_BY(sRegistryLock);
int32 sNextToken GUARDED_BY(sRegistryLock) = 1;

// A task for a looper's own thread (run_on_looper): "_task" holds the function.
constexpr uint32 kRunTask = FourCC('_', 'T', 'S', 'K');

// The messages queued and not yet handled, for wait_for_idle. Taken last, under a
// queue's lock.
Mutex sPendingLock ACQUIRED_AFTER(sRegistryLock);
ConditionVariable sPendingSignal;
int64 sPending GUARDED_BY(sPendingLock) = 0;

} // namespace

namespace BPrivate {

int32 register_looper(BLooper* looper)
{
    MutexLocker guard(sRegistryLock);
    int32 token = sNextToken++;
    sLoopers[token] = looper;
    return token;
}

void unregister_looper(int32 token)
{
    MutexLocker guard(sRegistryLock);
    sLoopers.erase(token);
}

void add_pending(int32 count)
{
    MutexLocker guard(sPendingLock);
    sPending += count;
    if (sPending <= 0)
        sPendingSignal.notify_all();
}

bool wait_for_idle(int32 timeoutMs)
{
    MutexLocker guard(sPendingLock);
    return sPendingSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs),
        []() REQUIRES(sPendingLock) { return sPending <= 0; });
}

status_t run_on_looper(int32 token, LooperTask task)
{
    BMessage message(kRunTask);
    message.AddPointer("_task", reinterpret_cast<void*>(task));
    return BMessenger::_ForToken(token).SendMessage(&message);
}

} // namespace BPrivate

// Tokens start at 1, so the -1 of a null looper matches no registry entry.
BMessenger::BMessenger(const BLooper* looper)
    : fToken(looper ? looper->Token() : -1)
{
}

bool BMessenger::IsValid() const
{
    MutexLocker guard(sRegistryLock);
    return sLoopers.count(fToken) != 0;
}

status_t BMessenger::SendMessage(uint32 what) const
{
    BMessage message(what);
    return SendMessage(&message);
}

status_t BMessenger::SendMessage(const BMessage* message) const
{
    if (!message)
        return B_BAD_VALUE;
    // The registry lock is held while the message is queued, so a looper that takes
    // itself out of the registry can never receive a message afterwards.
    MutexLocker guard(sRegistryLock);
    auto it = sLoopers.find(fToken);
    if (it == sLoopers.end())
        return B_BAD_PORT_ID;
    return it->second->_Enqueue(std::make_unique<BMessage>(*message));
}

BLooper::BLooper(const char* name)
    : fName(name ? name : "")
    , fToken(BPrivate::register_looper(this))
{
}

BLooper::~BLooper()
{
    // Out of the registry first: a message sent between the two steps would otherwise land in a
    // queue already emptied and stay in the pending count.
    _Unregister();
    _DiscardQueue();
}

status_t BLooper::PostMessage(uint32 what)
{
    BMessage message(what);
    return PostMessage(&message);
}

status_t BLooper::PostMessage(const BMessage* message)
{
    return BMessenger(this).SendMessage(message);
}

status_t BLooper::_Enqueue(std::unique_ptr<BMessage> message)
{
    {
        std::lock_guard<std::mutex> guard(fQueueLock);
        fQueue.push_back(std::move(message));
        BPrivate::add_pending(1);
    }
    fQueueSignal.notify_one();
    return B_OK;
}

void BLooper::DispatchMessage(BMessage* message)
{
    // The answer is dropped here, so this base version does not end the loop; BApplication
    // overrides it to call Quit on a yes.
    if (message->what == B_QUIT_REQUESTED) {
        QuitRequested();
        return;
    }
    MessageReceived(message);
}

void BLooper::MessageReceived(BMessage*)
{
}

bool BLooper::QuitRequested()
{
    return true;
}

bool BLooper::Lock()
{
    fLock.lock();
    fOwner = std::this_thread::get_id();
    fLockCount++;
    return true;
}

void BLooper::Unlock()
{
    // The owner is cleared only at the outermost unlock and while the lock is still held, since a
    // later clearing could wipe the next owner's id.
    if (--fLockCount == 0)
        fOwner = std::thread::id();
    fLock.unlock();
}

bool BLooper::IsLooperThread() const
{
    return fRunning.load() && fLoopThread == std::this_thread::get_id();
}

namespace {

// The looper whose loop runs on this thread, if any.
thread_local BLooper* tCurrentLooper = nullptr;

} // namespace

BLooper* BLooper::_CurrentLooper()
{
    return tCurrentLooper;
}

void BLooper::_RunLoop()
{
    BLooper* outer = tCurrentLooper;
    tCurrentLooper = this;
    {
        std::lock_guard<std::mutex> guard(fQueueLock);
        fLoopThread = std::this_thread::get_id();
        fStop = false;
    }
    fRunning = true;
    for (;;) {
        std::unique_ptr<BMessage> message;
        {
            std::unique_lock<std::mutex> guard(fQueueLock);
            fQueueSignal.wait(guard, [this] { return fStop || !fQueue.empty(); });
            if (fStop)
                break;
            message = std::move(fQueue.front());
            fQueue.pop_front();
        }
        Lock();
        void* task = nullptr;
        if (message->what == kRunTask && message->FindPointer("_task", &task) == B_OK) {
            reinterpret_cast<BPrivate::LooperTask>(task)(this);
        } else {
            fCurrentMessage = message.get();
            DispatchMessage(message.get());
            fCurrentMessage = nullptr;
        }
        Unlock();
        message.reset();
        BPrivate::add_pending(-1);
    }
    fRunning = false;
    tCurrentLooper = outer;
}

void BLooper::_StartThread()
{
    fHasThread = true;
    // The thread is kept, not detached, so that the application can join it before
    // Run returns: nothing of a window outlives the message loop.
    BPrivate::start_kept_thread([this] {
        // "w>" and the window's name, as the original system named its window threads.
        BPrivate::name_this_thread(std::string("w>") + Name());
        _RunLoop();
        _LoopEnded();
    });
}

void BLooper::_StopLoop()
{
    {
        std::lock_guard<std::mutex> guard(fQueueLock);
        fStop = true;
    }
    fQueueSignal.notify_all();
}

void BLooper::_Unregister()
{
    BPrivate::unregister_looper(fToken);
}

std::unique_ptr<BMessage> BLooper::_TakeQueued(uint32 what)
{
    std::lock_guard<std::mutex> guard(fQueueLock);
    for (auto it = fQueue.begin(); it != fQueue.end(); ++it) {
        if ((*it)->what == what) {
            std::unique_ptr<BMessage> message = std::move(*it);
            fQueue.erase(it);
            return message;
        }
    }
    return nullptr;
}

void BLooper::_DiscardQueue()
{
    std::lock_guard<std::mutex> guard(fQueueLock);
    // With three messages left, the count falls by three, so wait_for_idle does not wait for
    // messages that no loop will take.
    BPrivate::add_pending(-int32(fQueue.size()));
    fQueue.clear();
}
