// SPDX-License-Identifier: MIT
#include "WindowList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Mutex.h"
#include "Window.h"

namespace {

using BPrivate::MutexLocker;

BPrivate::Mutex sLock;
BPrivate::ConditionVariable sChanged;
std::vector<BWindow*> sWindows GUARDED_BY(sLock);
// The threads that loopers started, each with the flag it sets as the last thing it does.
struct KeptThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};
std::vector<KeptThread> sThreads GUARDED_BY(sLock);

} // namespace

namespace BPrivate {

void add_window(BWindow* window)
{
    MutexLocker guard(sLock);
    sWindows.push_back(window);
}

void remove_window(BWindow* window)
{
    MutexLocker guard(sLock);
    sWindows.erase(std::remove(sWindows.begin(), sWindows.end(), window), sWindows.end());
    sChanged.notify_all();
}

std::vector<BWindow*> window_list()
{
    MutexLocker guard(sLock);
    return sWindows;
}

std::vector<WindowEntry> window_entries()
{
    // A window leaves the list at the end of its destructor, while its looper part still
    // stands, so the fields read here are those of a live object.
    MutexLocker guard(sLock);
    std::vector<WindowEntry> entries;
    for (BWindow* window : sWindows)
        entries.push_back(WindowEntry { window, window->Token(), window->_HasThread() });
    return entries;
}

bool wait_for_no_windows(int32 timeoutMs)
{
    MutexLocker guard(sLock);
    auto empty = []() REQUIRES(sLock) { return sWindows.empty(); };
    if (timeoutMs < 0) {
        sChanged.wait(guard, empty);
        return true;
    }
    return sChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), empty);
}

namespace {

    // Takes the kept threads that `which` picks out of the list and joins them, outside
    // the lock, which a thread may still need on its way out.
    void join_kept(const std::function<bool(const KeptThread&)>& which)
    {
        std::vector<std::thread> threads;
        {
            MutexLocker guard(sLock);
            for (auto it = sThreads.begin(); it != sThreads.end();) {
                if (which(*it)) {
                    threads.push_back(std::move(it->thread));
                    it = sThreads.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (std::thread& thread : threads)
            thread.join();
    }

} // namespace

void start_kept_thread(std::function<void()> body)
{
    // Threads that have finished are joined now, so that their stacks go: a menu starts
    // one for every opening, and nothing else would join them before the program ends.
    join_kept([](const KeptThread& kept) { return kept.finished->load(); });

    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), flag] {
        body();
        flag->store(true);
    });
    MutexLocker guard(sLock);
    sThreads.push_back(KeptThread { std::move(thread), flag });
}

void join_kept_threads()
{
    auto self = std::this_thread::get_id();
    join_kept([self](const KeptThread& kept) { return kept.thread.get_id() != self; });
}

} // namespace BPrivate
