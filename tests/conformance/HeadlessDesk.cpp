// SPDX-License-Identifier: MIT
// The in-memory display: input goes in through its own calls.
#include <map>

#include "Desk.h"
#include "HeadlessDisplay.h"

namespace {

class HeadlessDesk : public Desk {
public:
    // The display is a member built with the desk, so nothing here can fail.
    bool Start(std::string*) override { return true; }
    BPrivate::Display* Display() override { return &fDisplay; }

    void Click(BPoint where) override { fDisplay.Click(where); }

    void Type(const std::vector<std::string>& keys) override
    {
        static const std::map<std::string, std::string> bytes = {
            { "Escape", "\x1b" },
            { "Return", "\n" },
            { "Tab", "\t" },
        };
        for (const std::string& key : keys) {
            auto it = bytes.find(key);
            // A name missing from the table is passed on as its own text: "Escape" becomes the
            // byte 0x1b, while "a" stays "a".
            fDisplay.PressKey(it != bytes.end() ? it->second.c_str() : key.c_str());
        }
    }

    void RequestClose(BWindow* window) override { fDisplay.SendCloseRequest(window); }
    void Settle() override { fDisplay.WaitIdle(); }

private:
    // Must hold the windows of the rules' cases, which reach 940 across and 540 down.
    BPrivate::HeadlessDisplay fDisplay { 1024, 768 };
};

} // namespace

std::unique_ptr<Desk> make_headless_desk()
{
    return std::make_unique<HeadlessDesk>();
}
