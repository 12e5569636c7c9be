// SPDX-License-Identifier: MIT
#include "CommandWait.h"

#include <errno.h>

#include <algorithm>
#include <vector>

#include "InterfaceDefs.h"
#include "LooperRegistry.h"
#include "Message.h"
#include "Mutex.h"
#include "Window.h"
#include "WindowList.h"

namespace BPrivate {

namespace {

    // How often a waiting window looks at its queue for redraws.
    constexpr int kRedrawSliceMs = 16;

    // The windows a long wait took off the screen, by token, in the order they were shown.
    Mutex sAsideLock;
    std::vector<int32> sAside GUARDED_BY(sAsideLock);

    void HideAside(BLooper* looper)
    {
        BWindow* window = static_cast<BWindow*>(looper);
        if (window->IsHidden())
            return;
        window->Hide();
        MutexLocker guard(sAsideLock);
        sAside.push_back(window->Token());
    }

    void ShowBack(BLooper* looper)
    {
        BWindow* window = static_cast<BWindow*>(looper);
        if (window->IsHidden())
            window->Show();
    }

} // namespace

CommandWait::CommandWait()
    : fWindow(dynamic_cast<BWindow*>(BLooper::_CurrentLooper()))
    , fStart(std::chrono::steady_clock::now())
{
}

int CommandWait::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = timeoutMs < 0
        ? Clock::time_point::max()
        : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Clock::time_point now = Clock::now();
        if (!fAside && now - fStart >= kPatience) {
            fAside = true;
            step_windows_aside();
        }
        // Wake for the deadline, for the moment to step aside, and, on a window's thread,
        // often enough to redraw.
        Clock::duration slice = deadline - now;
        if (!fAside)
            slice = std::min(slice, Clock::duration(fStart + kPatience - now));
        if (fWindow)
            slice = std::min<Clock::duration>(slice, std::chrono::milliseconds(kRedrawSliceMs));
        int sliceMs
            = int(std::max<int64>(0, std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        int ready = poll(fds, count, sliceMs);
        if (ready < 0 && errno == EINTR)
            ready = 0;
        if (ready != 0)
            return ready;
        if (fWindow)
            _ServeRedraws();
        if (Clock::now() >= deadline)
            return 0;
    }
}

void CommandWait::_ServeRedraws()
{
    // Only what keeps the window drawn is handled now; input waits for the end of the
    // wait, when the window decides what of it still counts.
    while (std::unique_ptr<BMessage> update = fWindow->_TakeQueued(_UPDATE_)) {
        fWindow->DispatchMessage(update.get());
        add_pending(-1);
    }
    fWindow->UpdateIfNeeded();
}

void step_windows_aside()
{
    BLooper* own = BLooper::_CurrentLooper();
    for (const WindowEntry& entry : window_entries()) {
        if (!entry.hasThread)
            continue;
        // The caller's own window is hidden at once; the others on their own threads.
        if (own && entry.token == own->Token())
            HideAside(own);
        else
            run_on_looper(entry.token, HideAside);
    }
    release_input_for_command();
}

void return_windows_from_aside()
{
    std::vector<int32> aside;
    {
        MutexLocker guard(sAsideLock);
        aside.swap(sAside);
    }
    BLooper* own = BLooper::_CurrentLooper();
    for (int32 token : aside) {
        if (own && token == own->Token())
            ShowBack(own);
        else
            run_on_looper(token, ShowBack);
    }
}

} // namespace BPrivate
