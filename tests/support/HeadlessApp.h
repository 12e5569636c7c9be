// SPDX-License-Identifier: MIT
// A test fixture: a headless display installed for the process, an application whose
// message loop runs on a thread of its own, and helpers to drive and inspect both.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Application.h"
#include "HeadlessDisplay.h"

class HeadlessApp {
public:
    explicit HeadlessApp(int32 width = 800, int32 height = 600,
        rgb_color background = make_color(0, 0, 0),
        const char* signature = "application/x-vnd.test")
        : display(width, height, background)
    {
        BPrivate::Display::Install(&display);
        app = std::make_unique<BApplication>(signature);
    }

    ~HeadlessApp()
    {
        if (fRunner.joinable()) {
            be_app->PostMessage(B_QUIT_REQUESTED);
            fRunner.join();
        }
        app.reset();
        BPrivate::Display::Install(nullptr);
    }

    // Starts the application's message loop on its own thread.
    void Run()
    {
        fRunner = std::thread([this] {
            app->Run();
            std::lock_guard<std::mutex> guard(fEndLock);
            fFinished = true;
            fEnded.notify_all();
        });
    }

    // Waits until Run has returned; false if it does not within the time-out.
    bool WaitForEnd(int32 timeoutMs = 5000)
    {
        bool finished;
        {
            std::unique_lock<std::mutex> guard(fEndLock);
            finished = fEnded.wait_for(
                guard, std::chrono::milliseconds(timeoutMs), [this] { return fFinished; });
        }
        if (finished && fRunner.joinable())
            fRunner.join();
        return finished;
    }

    bool Idle() { return display.WaitIdle(5000); }

    BPrivate::HeadlessDisplay display;
    std::unique_ptr<BApplication> app;

private:
    std::thread fRunner;
    // Set, under the lock, when Run has returned.
    std::mutex fEndLock;
    std::condition_variable fEnded;
    bool fFinished = false;
};

inline ::testing::AssertionResult ColorNear(rgb_color actual, rgb_color expected, int tolerance = 0)
{
    auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (close(actual.red, expected.red) && close(actual.green, expected.green)
        && close(actual.blue, expected.blue) && close(actual.alpha, expected.alpha))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "got (" << int(actual.red) << ", " << int(actual.green) << ", " << int(actual.blue)
        << ", " << int(actual.alpha) << "), expected (" << int(expected.red) << ", "
        << int(expected.green) << ", " << int(expected.blue) << ", " << int(expected.alpha) << ")";
}
