// SPDX-License-Identifier: MIT
// The quit protocol: the application asks every window on the window's own thread,
// windows that agree are deleted with their views, and Run returns once all have gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "HeadlessApp.h"
#include "Messenger.h"
#include "View.h"
#include "Window.h"

namespace {

struct Record {
    std::mutex lock;
    std::set<std::thread::id> askedOn;
    std::atomic<int> asked { 0 };
    std::atomic<int> windowsDeleted { 0 };
    std::atomic<int> viewsDeleted { 0 };
    std::atomic<bool> busyDone { false };
    std::atomic<bool> askedAfterBusy { false };
    // A window busy with kBusy says so, then holds on until it is let go.
    std::promise<void> busyStarted;
    std::promise<void> letGo;
    // Kept when a window is first asked whether it may quit.
    std::promise<void> firstAsked;
};

// Gives every TestWindow a child whose destructor leaves a trace, so that a window deleted without
// its view would show up as a difference between the two counters.
class CountingView : public BView {
public:
    CountingView(Record* record)
        : BView(BRect(0, 0, 9, 9), "counting", B_FOLLOW_NONE, B_WILL_DRAW)
        , fRecord(record)
    {
    }
    ~CountingView() override { fRecord->viewsDeleted++; }

private:
    Record* fRecord;
};

constexpr uint32 kBusy = FourCC('b', 'u', 's', 'y');

class TestWindow : public BWindow {
public:
    TestWindow(Record* record, BRect frame, window_type type, bool postsQuit = false)
        : BWindow(frame, "test", type, 0)
        , fRecord(record)
        , fPostsQuit(postsQuit)
    {
        AddChild(new CountingView(record));
    }
    ~TestWindow() override { fRecord->windowsDeleted++; }

    bool QuitRequested() override
    {
        {
            std::lock_guard<std::mutex> guard(fRecord->lock);
            fRecord->askedOn.insert(std::this_thread::get_id());
        }
        int asked = ++fRecord->asked;
        if (fRecord->busyDone)
            fRecord->askedAfterBusy = true;
        if (asked == 1)
            fRecord->firstAsked.set_value();
        if (fPostsQuit)
            be_app->PostMessage(B_QUIT_REQUESTED);
        if (fRefusals > 0) {
            fRefusals--;
            return false;
        }
        return true;
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == kBusy) {
            fRecord->busyStarted.set_value();
            fRecord->letGo.get_future().wait();
            fRecord->busyDone = true;
            return;
        }
        BWindow::MessageReceived(message);
    }

    // A plain int: the test sets it before Show, and afterwards QuitRequested alone changes it.
    int fRefusals = 0;

private:
    Record* fRecord;
    bool fPostsQuit;
};

} // namespace

TEST(QuitProtocol, TwoWindowsAreAskedOnTheirOwnThreadsAndDeletedWithTheirViews)
{
    Record record;
    HeadlessApp harness;
    auto* titled = new TestWindow(&record, BRect(100, 100, 299, 199), B_TITLED_WINDOW);
    auto* bordered = new TestWindow(&record, BRect(0, 0, 799, 599), B_BORDERED_WINDOW);
    bordered->Show();
    titled->Show();
    harness.Run();
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(harness.display.ShownWindows().size(), 2u);

    be_app->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(harness.WaitForEnd());
    // Exactly one question for each window; asking either of them twice would raise the count.
    EXPECT_EQ(record.asked, 2);
    EXPECT_EQ(record.askedOn.size(), 2u) << "each window answers on its own thread";
    EXPECT_EQ(record.askedOn.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(record.windowsDeleted, 2);
    EXPECT_EQ(record.viewsDeleted, 2);
    EXPECT_TRUE(harness.display.ShownWindows().empty());
}

TEST(QuitProtocol, AWindowClosingByItselfLeavesTheApplicationRunning)
{
    Record record;
    HeadlessApp harness;
    auto* first = new TestWindow(&record, BRect(10, 10, 109, 109), B_TITLED_WINDOW);
    auto* second = new TestWindow(&record, BRect(200, 10, 299, 109), B_TITLED_WINDOW);
    first->Show();
    second->Show();
    harness.Run();
    ASSERT_TRUE(harness.Idle());

    // Made while the window still exists, so that it later stands for a target that has gone.
    BMessenger gone(first);
    // Closes one window through the display; its fRefusals is 0, so it agrees and is deleted with
    // no quit request to the application.
    ASSERT_TRUE(harness.display.SendCloseRequest(first));
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(record.windowsDeleted, 1);
    EXPECT_FALSE(harness.WaitForEnd(100)) << "Run must go on until the application is asked";
    EXPECT_EQ(be_app->CountWindows(), 1);

    // Messages to the window that has gone fail cleanly.
    EXPECT_EQ(gone.SendMessage(kBusy), B_BAD_PORT_ID);
    EXPECT_FALSE(gone.IsValid());

    be_app->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_EQ(record.windowsDeleted, 2);
}

TEST(QuitProtocol, RepeatedQuitRequestsWhileQuittingAreHarmless)
{
    Record record;
    HeadlessApp harness;
    // Like the program's windows: each quit hook asks the application to quit again.
    auto* dialog = new TestWindow(&record, BRect(10, 10, 109, 109), B_TITLED_WINDOW, true);
    auto* backdrop = new TestWindow(&record, BRect(0, 0, 799, 599), B_BORDERED_WINDOW, true);
    backdrop->Show();
    dialog->Show();
    harness.Run();
    ASSERT_TRUE(harness.Idle());
    // Three requests from here and one from each of the two hooks make five, yet each window is
    // asked once and deleted once.
    for (int i = 0; i < 3; i++)
        be_app->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_EQ(record.asked, 2);
    EXPECT_EQ(record.windowsDeleted, 2);
    EXPECT_EQ(record.viewsDeleted, 2);
}

TEST(QuitProtocol, AQuitWaitsForTheAnswerOfAWindowBusyWithAMessage)
{
    Record record;
    HeadlessApp harness;
    auto* window = new TestWindow(&record, BRect(10, 10, 109, 109), B_TITLED_WINDOW);
    // Once free, the window refuses the first time and agrees the second.
    window->fRefusals = 1;
    window->Show();
    harness.Run();
    ASSERT_TRUE(harness.Idle());
    window->PostMessage(kBusy);
    record.busyStarted.get_future().wait();
    be_app->PostMessage(B_QUIT_REQUESTED);
    record.letGo.set_value();

    // An application that waits for the answer hears the refusal and runs on, so the
    // next request asks again; one that took silence for consent has quit already and
    // ignores it, and Run then never ends while the window stays.
    ASSERT_EQ(
        record.firstAsked.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the window was never asked";
    ASSERT_EQ(record.asked, 1);
    EXPECT_TRUE(record.askedAfterBusy) << "the window answers after it has finished its message";
    be_app->PostMessage(B_QUIT_REQUESTED);
    bool ended = harness.WaitForEnd();
    if (!ended) {
        // Let Run end for the fixture: the window closes by itself.
        window->PostMessage(B_QUIT_REQUESTED);
        harness.WaitForEnd();
    }
    EXPECT_TRUE(ended) << "the application quit without waiting for the window's answer";
    EXPECT_EQ(record.asked, 2);
    EXPECT_EQ(record.windowsDeleted, 1);
}

TEST(QuitProtocol, AWindowThatRefusesKeepsTheApplicationRunning)
{
    Record record;
    HeadlessApp harness;
    auto* window = new TestWindow(&record, BRect(10, 10, 109, 109), B_TITLED_WINDOW);
    window->fRefusals = 1;
    window->Show();
    harness.Run();
    ASSERT_TRUE(harness.Idle());
    be_app->PostMessage(B_QUIT_REQUESTED);
    // Waits until the first request has been dealt with; it uses up the single refusal, so the
    // second request below gets a yes.
    ASSERT_TRUE(harness.Idle());
    EXPECT_FALSE(harness.WaitForEnd(100));
    EXPECT_EQ(record.windowsDeleted, 0);
    be_app->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_EQ(record.windowsDeleted, 1);
}

TEST(QuitProtocol, AWindowNeverShownIsAskedAndDeletedToo)
{
    Record record;
    HeadlessApp harness;
    // No pointer is kept: the quit protocol has to find the window and delete it, even without a
    // Show.
    new TestWindow(&record, BRect(10, 10, 109, 109), B_TITLED_WINDOW);
    harness.Run();
    be_app->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_EQ(record.asked, 1);
    EXPECT_EQ(record.windowsDeleted, 1);
}
