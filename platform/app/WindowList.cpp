#include "WindowList.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Window.h"

namespace {

std::mutex sLock;
std::condition_variable sChanged;
std::vector<BWindow*> sWindows;
std::vector<std::thread> sThreads;

} // namespace

namespace BPrivate {

void add_window(BWindow* window)
{
    std::lock_guard<std::mutex> guard(sLock);
    sWindows.push_back(window);
}

void remove_window(BWindow* window)
{
    std::lock_guard<std::mutex> guard(sLock);
    sWindows.erase(std::remove(sWindows.begin(), sWindows.end(), window), sWindows.end());
    sChanged.notify_all();
}

std::vector<BWindow*> window_list()
{
    std::lock_guard<std::mutex> guard(sLock);
    return sWindows;
}

std::vector<WindowEntry> window_entries()
{
    // A window leaves the list at the end of its destructor, while its looper part still
    // stands, so the fields read here are those of a live object.
    std::lock_guard<std::mutex> guard(sLock);
    std::vector<WindowEntry> entries;
    for (BWindow* window : sWindows)
        entries.push_back(WindowEntry { window, window->Token(), window->_HasThread() });
    return entries;
}

bool wait_for_no_windows(int32 timeoutMs)
{
    std::unique_lock<std::mutex> guard(sLock);
    auto empty = [] { return sWindows.empty(); };
    if (timeoutMs < 0) {
        sChanged.wait(guard, empty);
        return true;
    }
    return sChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), empty);
}

void keep_thread(std::thread thread)
{
    std::lock_guard<std::mutex> guard(sLock);
    sThreads.push_back(std::move(thread));
}

void join_kept_threads()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(sLock);
        auto self = std::this_thread::get_id();
        for (auto it = sThreads.begin(); it != sThreads.end();) {
            if (it->get_id() != self) {
                threads.push_back(std::move(*it));
                it = sThreads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace BPrivate
