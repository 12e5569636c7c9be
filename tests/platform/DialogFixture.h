// SPDX-License-Identifier: MIT
// The controls of the shut-down dialog, built in a test window with the frames, names,
// flags and codes the program gives them, on a headless display, with helpers to drive
// them the way a person would and to look at what they show.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "Button.h"
#include "HeadlessApp.h"
#include "MenuField.h"
#include "MenuItem.h"
#include "PopUpMenu.h"
#include "StringView.h"
#include "View.h"
#include "Window.h"

namespace dialog {

constexpr BRect kWindowFrame(350, 200, 759, 440);
constexpr uint32 kDialogFlags = 0x4043;
constexpr BRect kFieldFrame(85, 135, 325, 155);
constexpr BRect kInstructionFrame(85, 105, 437, 135);
constexpr BRect kOutputFrame(85, 160, 437, 180);
constexpr BRect kOKFrame(240, 207, 320, 232);
constexpr BRect kCancelFrame(324, 207, 407, 232);
constexpr BRect kIconFrame(20, 125, 61, 156);
constexpr BRect kBannerFrame(0, 0, 415, 104);
constexpr uint32 kOK = 0x4F4B;
constexpr uint32 kCancel = 0x43414E43;

struct Choice {
    const char* label;
    uint32 code;
    const char* description;
};
const Choice kChoices[] = {
    { "Shut down", 0x53746368, "Shuts down BeOS so that you can safely turn off power." },
    { "Restart", 0x52746368, "Shuts down BeOS and starts BeOS again." },
    { "Lock Workstation", 0x4C746368, "Locks this BeOS Workstation." },
    { "Stand by", 0x44746368, "Maintains your session on low power with data still in memory" },
    { "Screen Saver", 0x56746368, "Starts your current screen saver." },
};
constexpr int32 kChoiceCount = 5;

// Waits until at most `count` windows are left: a window that closed by itself (a menu,
// a window whose close box was clicked) has gone only once its thread has deleted it.
// Tests wait for that before the application is asked to quit at their end, since the
// application's quit protocol looks at every window it still lists.
inline bool wait_for_window_count(int32 count, int32 timeoutMs = 5000)
{
    for (int32 waited = 0; waited < timeoutMs; waited += 2) {
        if (be_app->CountWindows() <= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A stand-in for the banner and the icon: a view that fills a few shapes, so that the
// saved picture shows the whole dialog.
class ShapesView : public BView {
public:
    ShapesView(BRect frame, rgb_color view, rgb_color shape)
        : BView(frame, "shapes", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
        , fShape(shape)
    {
        SetViewColor(view);
    }
    void Draw(BRect) override
    {
        SetHighColor(fShape);
        BRect bounds = Bounds();
        FillRect(BRect(bounds.left + 4, bounds.top + 4, bounds.right - 4, bounds.bottom - 4));
    }

private:
    rgb_color fShape;
};

class TestDialog : public BWindow {
public:
    // `marked` is the choice number (1 to 5) marked at the start.
    explicit TestDialog(int32 marked = 2)
        : BWindow(kWindowFrame, "Shut Down BeOS", B_TITLED_WINDOW, kDialogFlags)
    {
        root = new BView(Bounds(), "parent", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        root->SetDrawingMode(B_OP_OVER);
        root->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        AddChild(root);
        root->AddChild(
            new ShapesView(kBannerFrame, make_color(255, 255, 255), make_color(60, 110, 190)));
        root->AddChild(new ShapesView(
            kIconFrame, ui_color(B_PANEL_BACKGROUND_COLOR), make_color(230, 170, 40)));

        menu = new BPopUpMenu("Pick: ", true, true, B_ITEMS_IN_COLUMN);
        for (const Choice& choice : kChoices)
            menu->AddItem(new BMenuItem(choice.label, new BMessage(choice.code)));
        field = new BMenuField(kFieldFrame, "_UserChoice", nullptr, menu, true, 0x1212, 0x22000000);
        root->AddChild(field);
        instruction = new BStringView(kInstructionFrame, "_lblInstruction",
            "What do you want the computer to do?", 0x1212, B_WILL_DRAW);
        root->AddChild(instruction);
        ok = new BButton(kOKFrame, "_btnOK", "OK", new BMessage(kOK), 0x1212, 0x22000000);
        root->AddChild(ok);
        ok->MakeDefault(true);
        cancel = new BButton(
            kCancelFrame, nullptr, "Cancel", new BMessage(kCancel), 0x1212, 0x22000000);
        root->AddChild(cancel);
        output = new BStringView(kOutputFrame, "_lblOutput", "", 0x1212, B_WILL_DRAW);
        root->AddChild(output);

        menu->ItemAt(marked - 1)->SetMarked(true);
        output->SetText(kChoices[marked - 1].description);
    }

    void MessageReceived(BMessage* message) override
    {
        for (const Choice& choice : kChoices) {
            if (message->what == choice.code)
                output->SetText(choice.description);
        }
        std::lock_guard<std::mutex> guard(fLock);
        fReceived.push_back(message->what);
    }

    bool QuitRequested() override
    {
        std::lock_guard<std::mutex> guard(fLock);
        fQuitRequests++;
        return true;
    }

    std::vector<uint32> Received()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fReceived;
    }
    void ClearReceived()
    {
        std::lock_guard<std::mutex> guard(fLock);
        fReceived.clear();
    }
    int32 QuitRequests()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fQuitRequests;
    }

    BView* root;
    BPopUpMenu* menu;
    BMenuField* field;
    BStringView* instruction;
    BStringView* output;
    BButton* ok;
    BButton* cancel;

private:
    std::mutex fLock;
    std::vector<uint32> fReceived;
    int32 fQuitRequests = 0;
};

// A dialog shown on an 800 x 600 headless screen with the application running.
class DialogTest : public ::testing::Test {
protected:
    explicit DialogTest(int32 marked = 2)
        : harness(800, 600, make_color(51, 102, 152))
    {
        window = new TestDialog(marked);
        window->Show();
        harness.Run();
        EXPECT_TRUE(harness.Idle());
    }
    ~DialogTest() override
    {
        // A menu that has just closed may still be on its way out; the dialog and the
        // menus still shown are all that should be left.
        EXPECT_TRUE(wait_for_window_count(1 + MenuWindowCount()));
    }

    // Runs `work` on the test thread with the window locked, as the window's thread
    // would see it.
    template <typename Work> auto Locked(Work&& work)
    {
        window->Lock();
        struct Unlocker {
            BWindow* w;
            ~Unlocker() { w->Unlock(); }
        } unlocker { window };
        return work();
    }

    // A point of a view (in its own coordinates) on the screen.
    BPoint OnScreen(BView* view, BPoint local)
    {
        return Locked([&] {
            BPoint point = local;
            view->ConvertToScreen(&point);
            return point;
        });
    }
    BRect OnScreen(BView* view, BRect local)
    {
        return Locked([&] { return view->ConvertToScreen(local); });
    }
    BPoint CentreOf(BView* view)
    {
        BRect bounds = Locked([&] { return view->Bounds(); });
        return OnScreen(view,
            BPoint(std::floor((bounds.left + bounds.right) / 2),
                std::floor((bounds.top + bounds.bottom) / 2)));
    }
    // A rectangle of the dialog's content (window coordinates) on the screen.
    static BRect DialogRect(BRect rect) { return rect.OffsetByCopy(kWindowFrame.LeftTop()); }

    std::string ShownText()
    {
        return Locked([&] { return std::string(window->field->_ShownText()); });
    }
    bool MenuOpen()
    {
        return Locked([&] { return window->field->_IsMenuOpen(); });
    }
    BView* Focus()
    {
        return Locked([&] { return window->CurrentFocus(); });
    }
    int32 MarkedIndex()
    {
        return Locked([&] { return window->menu->IndexOf(window->menu->FindMarked()); });
    }

    // The front window when it is a menu.
    bool FrontMenu(BPrivate::HeadlessDisplay::WindowInfo* info)
    {
        auto shown = harness.display.ShownWindows();
        if (shown.empty() || !shown.front().isMenu)
            return false;
        *info = shown.front();
        return true;
    }
    int32 MenuWindowCount()
    {
        int32 count = 0;
        for (const auto& info : harness.display.ShownWindows())
            count += info.isMenu ? 1 : 0;
        return count;
    }

    void Key(const char* bytes, uint32 modifiers = 0)
    {
        harness.display.PressKey(bytes, modifiers);
        ASSERT_TRUE(harness.Idle());
    }
    void Click(BPoint where)
    {
        harness.display.Click(where);
        ASSERT_TRUE(harness.Idle());
    }

    // What the screen shows now, read once, for looking at many pixels.
    struct Shot {
        explicit Shot(BPrivate::HeadlessDisplay& display)
            : bitmap(display.ScreenFrame(), B_RGB32)
        {
            display.ReadScreen(&bitmap, display.ScreenFrame());
        }
        rgb_color At(int32 x, int32 y) const
        {
            if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
                return make_color(0, 0, 0, 0);
            const uint8* p = static_cast<const uint8*>(bitmap.Bits())
                + int64(y) * bitmap.BytesPerRow() + int64(x) * 4;
            return make_color(p[2], p[1], p[0]);
        }
        BBitmap bitmap;
    };

    // Counts the screen pixels of `rect` (inclusive) for which `test` holds.
    int32 CountPixels(BRect rect, const std::function<bool(rgb_color)>& test)
    {
        Shot shot(harness.display);
        int32 count = 0;
        for (int32 y = int32(rect.top); y <= int32(rect.bottom); y++) {
            for (int32 x = int32(rect.left); x <= int32(rect.right); x++)
                count += test(shot.At(x, y)) ? 1 : 0;
        }
        return count;
    }
    // The columns of `rect` that hold at least one pixel for which `test` holds: the
    // first and the last, or -1 for both where there is none.
    std::pair<int32, int32> InkColumns(BRect rect, const std::function<bool(rgb_color)>& test)
    {
        Shot shot(harness.display);
        int32 first = -1, last = -1;
        for (int32 x = int32(rect.left); x <= int32(rect.right); x++) {
            for (int32 y = int32(rect.top); y <= int32(rect.bottom); y++) {
                if (test(shot.At(x, y))) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
            }
        }
        return { first, last };
    }

    static bool IsDarkText(rgb_color c) { return c.red < 110 && c.green < 110 && c.blue < 110; }
    static bool IsFocusBlue(rgb_color c)
    {
        rgb_color blue = ui_color(B_KEYBOARD_NAVIGATION_COLOR);
        return std::abs(c.red - blue.red) < 30 && std::abs(c.green - blue.green) < 30
            && std::abs(c.blue - blue.blue) < 30;
    }

    HeadlessApp harness;
    TestDialog* window;
};

} // namespace dialog
