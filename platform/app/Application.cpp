// SPDX-License-Identifier: MIT
#include "Application.h"

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ApplicationIcon.h"
#include "Display.h"
#include "Mutex.h"
#include "TextRenderer.h"
#include "QuitReply.h"
#include "Window.h"
#include "WindowList.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

// Replies outlive the wait for them: a window may still be writing its answer when the
// application, having seen it, moves on.
BPrivate::Mutex sRepliesLock;
std::vector<std::shared_ptr<BPrivate::QuitReply>> sReplies GUARDED_BY(sRepliesLock);

} // namespace

BApplication::BApplication(const char* signature)
    : BLooper("application")
{
    fSignature = signature ? signature : "";
    if (be_app) {
        fprintf(
            stderr, "%s: there is already an application object\n", program_invocation_short_name);
        abort();
    }
    be_app = this;
    be_app_messenger = BMessenger(this);

    // Without a display there is nothing to show: the display back end has said why,
    // and the program ends before it touches any window or file.
    if (!BPrivate::Display::Get()) {
        fflush(stdout);
        exit(1);
    }
    // Without a font every window would show blank labels and buttons that still act,
    // so the program ends here as well, before it builds a window; the text renderer has
    // said why. Opening the face now costs a fraction of a millisecond where an earlier
    // start has cached the font file's path, and the first text drawn needs it anyway.
    if (!BPrivate::fonts_available()) {
        fflush(stdout);
        exit(1);
    }
    BPrivate::load_application_icons();
}

BApplication::~BApplication()
{
    // Windows that were never shown have no thread; they go with the application.
    for (const BPrivate::WindowEntry& entry : BPrivate::window_entries()) {
        if (!entry.hasThread)
            delete entry.window;
    }
    BPrivate::join_kept_threads();
    if (be_app == this) {
        be_app = nullptr;
        be_app_messenger = BMessenger();
    }
    BPrivate::MutexLocker guard(sRepliesLock);
    sReplies.clear();
}

thread_id BApplication::Run()
{
    fQuitting = false;
    PostMessage(B_READY_TO_RUN);
    _RunLoop();
    // Every window has agreed to quit; wait until they are all gone, so that nothing of
    // theirs runs once Run has returned.
    BPrivate::wait_for_no_windows(-1);
    BPrivate::join_kept_threads();
    _DiscardQueue();
    return 0;
}

void BApplication::Quit()
{
    fQuitting = true;
    _StopLoop();
}

void BApplication::ReadyToRun()
{
}

bool BApplication::QuitRequested()
{
    return _AskWindowsToQuit();
}

void BApplication::DispatchMessage(BMessage* message)
{
    switch (message->what) {
    case B_QUIT_REQUESTED:
        // A second request while the first is being answered, or after the loop has been
        // told to stop, changes nothing.
        if (fQuitting)
            return;
        if (QuitRequested())
            Quit();
        return;
    case B_READY_TO_RUN:
        ReadyToRun();
        return;
    default:
        MessageReceived(message);
    }
}

bool BApplication::_AskWindowsToQuit()
{
    for (const BPrivate::WindowEntry& entry : BPrivate::window_entries()) {
        if (!entry.hasThread) {
            // A window that was never shown has no thread to go away on; it answers here.
            if (!entry.window->QuitRequested())
                return false;
            entry.window->Quit();
            continue;
        }
        BMessenger messenger = BMessenger::_ForToken(entry.token);
        auto reply = std::make_shared<BPrivate::QuitReply>();
        {
            BPrivate::MutexLocker guard(sRepliesLock);
            sReplies.push_back(reply);
        }
        BMessage ask(BPrivate::kAskToQuit);
        ask.AddPointer("_reply", reply.get());
        if (messenger.SendMessage(&ask) != B_OK)
            continue; // It has gone already.
        BPrivate::MutexLocker guard(reply->lock);
        // A window that quits by itself before it reads the question has agreed.
        while (!reply->done) {
            if (reply->signal.wait_for(guard, std::chrono::milliseconds(20))
                    == std::cv_status::timeout
                && !messenger.IsValid())
                break;
        }
        if (reply->done && !reply->agreed)
            return false;
    }
    return true;
}

bool BApplication::ClaimDisplay()
{
    BPrivate::Display* display = BPrivate::Display::Get();
    return !display || display->ClaimInstance(fSignature.c_str());
}

int32 BApplication::CountWindows() const
{
    return int32(BPrivate::window_list().size());
}

BWindow* BApplication::WindowAt(int32 index) const
{
    auto windows = BPrivate::window_list();
    if (index < 0 || index >= int32(windows.size()))
        return nullptr;
    return windows[index];
}
