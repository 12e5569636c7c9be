// SPDX-License-Identifier: MIT
// A display back end as the window rules' cases drive it: a screen the kits' windows go
// on, and a person's clicks, keys and close requests given to it. One class per back
// end; Desks.cpp lists them, and every case runs on each.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Display.h"
#include "Rect.h"

class BWindow;

class Desk {
public:
    virtual ~Desk() = default;

    // Makes the screen ready; false, with `error` saying why, when it cannot be had.
    virtual bool Start(std::string* error) = 0;
    // The display to install for the kits, valid from Start to the desk's end.
    virtual BPrivate::Display* Display() = 0;

    // A click of the primary button at a screen point.
    virtual void Click(BPoint where) = 0;
    // Keys pressed and released one after the other, without waiting in between; named
    // as X names them ("a", "Escape", "Return").
    virtual void Type(const std::vector<std::string>& keys) = 0;
    // A window manager's close request on a window.
    virtual void RequestClose(BWindow* window) = 0;
    // Waits until what was given so far has been handled, as far as it ever will be.
    virtual void Settle() = 0;
};

struct DeskMaker {
    const char* name;
    std::function<std::unique_ptr<Desk>()> make;
};

// For the test names.
void PrintTo(const DeskMaker& desk, std::ostream* out);

// Every back end the rules are checked on.
const std::vector<DeskMaker>& all_desks();

std::unique_ptr<Desk> make_headless_desk();
std::unique_ptr<Desk> make_x11_desk(bool windowManager);
std::unique_ptr<Desk> make_wayland_desk();
