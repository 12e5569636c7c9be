// SPDX-License-Identifier: MIT
// The window rules, checked on every display back end from this one table: a modal
// window shown over another, a menu opened and closed, a click on a blocked window, the
// focus window closing, close requests, and a key typed right after a menu closes.
//
// The scene is the program's own in small: a document window, and over it a dialog modal
// to the application with a pop-up menu field. Each window writes down what reaches it
// (presses, keys, close requests) and whether it is active; a case does a few things a
// person would and says what must have been written down, and what must not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Application.h"
#include "Desk.h"
#include "LooperRegistry.h"
#include "Menu.h"
#include "MenuField.h"
#include "MenuItem.h"
#include "View.h"
#include "Window.h"

namespace {

// What reached the windows, in order.
class Record {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(fLock);
        fEntries.push_back(entry);
    }
    int Count(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(fLock);
        return int(std::count(fEntries.begin(), fEntries.end(), entry));
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> guard(fLock);
        std::string text;
        for (const std::string& entry : fEntries)
            text += entry + " ";
        return text;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(fLock);
        fEntries.clear();
    }

private:
    std::mutex fLock;
    std::vector<std::string> fEntries;
};

const uint32 kQuitNowPlease = 0x71756974;

class RecordingWindow : public BWindow {
public:
    RecordingWindow(BRect frame, const char* name, window_feel feel, Record* record)
        : BWindow(frame, name, B_TITLED_WINDOW_LOOK, feel, B_NOT_RESIZABLE)
        , fName(name)
        , fRecord(record)
    {
    }

    void DispatchMessage(BMessage* message) override
    {
        if (message->what == B_MOUSE_DOWN) {
            fRecord->Add(fName + ":down");
        } else if (message->what == B_KEY_DOWN) {
            const char* bytes = "";
            message->FindString("bytes", &bytes);
            fRecord->Add(fName + ":key:" + bytes);
        }
        BWindow::DispatchMessage(message);
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == kQuitNowPlease) {
            Quit();
            return;
        }
        BWindow::MessageReceived(message);
    }

    void WindowActivated(bool active) override { fActive = active; }

    bool QuitRequested() override
    {
        // Close requests are written down and refused; the application's own quit at
        // the end of the test is let through.
        if (mayQuit)
            return true;
        fRecord->Add(fName + ":quit-requested");
        return false;
    }

    bool Active() const { return fActive; }
    const std::string& Name() const { return fName; }
    static std::atomic<bool> mayQuit;

private:
    std::string fName;
    Record* fRecord;
    std::atomic<bool> fActive { false };
};

std::atomic<bool> RecordingWindow::mayQuit { false };

// Screen frames: the dialog overlaps the document's lower right part.
const BRect kDocumentFrame(60, 80, 560, 460);
const BRect kDialogFrame(320, 240, 720, 540);
// The field's frame in the dialog; its box starts at the left edge (no label).
const BRect kFieldFrame(10, 10, 190, 34);
// A window shown while the dialog is up, apart from both.
const BRect kLateFrame(620, 60, 940, 200);

enum Where { kDocumentOnly, kOverlap, kMenuField, kLateWindow };

BPoint point(Where where)
{
    switch (where) {
    case kDocumentOnly:
        return BPoint(150, 150);
    case kOverlap:
        return BPoint(450, 400);
    case kLateWindow:
        return BPoint(kLateFrame.left + 50, kLateFrame.top + 50);
    case kMenuField:
    default:
        return BPoint(
            kDialogFrame.left + kFieldFrame.left + 60, kDialogFrame.top + kFieldFrame.top + 12);
    }
}

enum Which { kDocument, kDialog, kLate };

// One thing a person (or the program) does.
struct Step {
    enum Kind {
        kClick, // at `where`
        kType, // `keys`, one right after the other
        kRequestClose, // on `which`
        kCloseWindow, // the program closes `which`
        kMenuShown, // waits until the menu is open (or shut, with `open` false)
        kShowLate, // the program shows a third, ordinary window
    } kind;
    Where where = kOverlap;
    std::vector<std::string> keys = {};
    Which which = kDialog;
    bool open = true;
};

Step click(Where where)
{
    return Step { Step::kClick, where };
}
Step type(std::vector<std::string> keys)
{
    return Step { Step::kType, kOverlap, std::move(keys) };
}
Step request_close(Which which)
{
    return Step { Step::kRequestClose, kOverlap, {}, which };
}
Step close_window(Which which)
{
    return Step { Step::kCloseWindow, kOverlap, {}, which };
}
Step menu_shown(bool open)
{
    return Step { Step::kMenuShown, kOverlap, {}, kDialog, open };
}

Step show_late()
{
    return Step { Step::kShowLate };
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Written down exactly once each, once the steps are done.
    std::vector<std::string> expected;
    // Never written down.
    std::vector<std::string> forbidden;
    // The window active at the end.
    Which active;
};

const Case kCases[] = {
    { "AModalWindowShownOverAnotherIsInFrontAndHasTheKeyboard", { click(kOverlap), type({ "a" }) },
        { "dialog:down", "dialog:key:a" }, { "document:down", "document:key:a" }, kDialog },
    { "AMenuOpensAndClosesWithoutTakingTheFocus",
        { click(kMenuField), menu_shown(true), type({ "Escape" }), menu_shown(false),
            type({ "b" }) },
        { "dialog:down", "dialog:key:b" }, { "document:key:b" }, kDialog },
    { "AClickOnTheBlockedWindowReachesNobodyAndRaisesNothing",
        { click(kDocumentOnly), type({ "c" }), click(kOverlap) }, { "dialog:key:c", "dialog:down" },
        { "document:down", "document:key:c" }, kDialog },
    { "WhenTheFocusWindowClosesTheOneBelowGetsTheKeyboard",
        { close_window(kDialog), type({ "d" }), click(kOverlap) },
        { "document:key:d", "document:down" }, { "dialog:key:d" }, kDocument },
    { "AWindowShownBelowTheModalOneGetsNeitherKeysNorClicks",
        { show_late(), type({ "f" }), click(kLateWindow) }, { "dialog:key:f" },
        { "late:key:f", "late:down", "document:key:f" }, kDialog },
    { "ACloseRequestOnTheBlockedWindowReachesItAlone", { request_close(kDocument) },
        { "document:quit-requested" }, { "dialog:quit-requested" }, kDialog },
    { "ACloseRequestOnTheModalWindowReachesItAlone", { request_close(kDialog) },
        { "dialog:quit-requested" }, { "document:quit-requested" }, kDialog },
    { "AKeyTypedRightAfterTheMenuClosesReachesTheDialog",
        { click(kMenuField), menu_shown(true), type({ "Escape", "e" }), menu_shown(false) },
        { "dialog:key:e" }, { "document:key:e" }, kDialog },
};

bool wait_until(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class WindowRules : public testing::TestWithParam<std::tuple<DeskMaker, Case>> {
protected:
    void SetUp() override
    {
        RecordingWindow::mayQuit = false;
        desk = std::get<0>(GetParam()).make();
        std::string error;
        ASSERT_TRUE(desk->Start(&error)) << error;
        BPrivate::Display::Install(desk->Display());
        app = std::make_unique<BApplication>("application/x-vnd.window-rules");
        fRunner = std::thread([this] { app->Run(); });

        document = new RecordingWindow(kDocumentFrame, "document", B_NORMAL_WINDOW_FEEL, &record);
        document->Show();
        ASSERT_TRUE(wait_until([&] { return document->Active(); }))
            << "a window shown alone gets the keyboard";

        dialog = new RecordingWindow(kDialogFrame, "dialog", B_MODAL_APP_WINDOW_FEEL, &record);
        BMenu* menu = new BMenu("choices");
        menu->AddItem(new BMenuItem("One", new BMessage(1)));
        menu->AddItem(new BMenuItem("Two", new BMessage(2)));
        menu->SetRadioMode(true);
        menu->SetLabelFromMarked(true);
        menu->ItemAt(0)->SetMarked(true);
        field = new BMenuField(kFieldFrame, "field", nullptr, menu, false);
        dialog->AddChild(field);
        dialog->Show();
        ASSERT_TRUE(wait_until([&] { return dialog->Active() && !document->Active(); }))
            << "the modal window takes the keyboard from the one below";
        desk->Settle();
        record.Clear();
    }

    void TearDown() override
    {
        RecordingWindow::mayQuit = true;
        if (fRunner.joinable()) {
            be_app->PostMessage(B_QUIT_REQUESTED);
            fRunner.join();
        }
        app.reset();
        BPrivate::Display::Install(nullptr);
        desk.reset();
    }

    RecordingWindow* Window(Which which)
    {
        return which == kDialog ? dialog : which == kLate ? late : document;
    }

    bool MenuOpen()
    {
        dialog->Lock();
        bool open = field->_IsMenuOpen();
        dialog->Unlock();
        return open;
    }

    void Do(const Step& step)
    {
        switch (step.kind) {
        case Step::kClick:
            desk->Click(point(step.where));
            break;
        case Step::kType:
            desk->Type(step.keys);
            break;
        case Step::kRequestClose:
            desk->RequestClose(Window(step.which));
            break;
        case Step::kCloseWindow:
            Window(step.which)->PostMessage(kQuitNowPlease);
            if (step.which == kDialog)
                dialog = nullptr;
            break;
        case Step::kShowLate:
            late = new RecordingWindow(kLateFrame, "late", B_NORMAL_WINDOW_FEEL, &record);
            late->Show();
            break;
        case Step::kMenuShown:
            EXPECT_TRUE(wait_until([&] { return MenuOpen() == step.open; }))
                << "the menu is " << (step.open ? "shut" : "still open");
            break;
        }
        desk->Settle();
    }

    std::unique_ptr<Desk> desk;
    std::unique_ptr<BApplication> app;
    Record record;
    RecordingWindow* document = nullptr;
    RecordingWindow* dialog = nullptr;
    RecordingWindow* late = nullptr;
    BMenuField* field = nullptr;

private:
    std::thread fRunner;
};

TEST_P(WindowRules, Holds)
{
    const Case& c = std::get<1>(GetParam());
    for (const Step& step : c.steps) {
        Do(step);
        if (HasFatalFailure())
            return;
    }
    for (const std::string& entry : c.expected) {
        EXPECT_TRUE(wait_until([&] { return record.Count(entry) >= 1; }))
            << entry << " never came; written down: " << record.Text();
    }
    desk->Settle();
    for (const std::string& entry : c.expected)
        EXPECT_EQ(record.Count(entry), 1) << entry << "; written down: " << record.Text();
    for (const std::string& entry : c.forbidden)
        EXPECT_EQ(record.Count(entry), 0) << entry << "; written down: " << record.Text();
    RecordingWindow* active = Window(c.active);
    EXPECT_TRUE(wait_until([&] {
        for (RecordingWindow* window : { document, dialog, late }) {
            if (window && window->Active() != (window == active))
                return false;
        }
        return true;
    })) << active->Name()
        << " alone is active at the end";
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::string case_name(const testing::TestParamInfo<WindowRules::ParamType>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Desks, WindowRules,
    testing::Combine(testing::ValuesIn(all_desks()), testing::ValuesIn(kCases)), case_name);

} // namespace
