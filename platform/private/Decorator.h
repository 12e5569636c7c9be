// The window's frame, drawn by the kits themselves around the content area: the title
// tab and border of titled windows, the thin line of bordered ones.
#pragma once

#include "InterfaceDefs.h"
#include "Rect.h"
#include "Region.h"

class BWindow;

namespace BPrivate {

class Painter;

class Decorator {
public:
    enum Action { kNone, kClose, kDrag };

    explicit Decorator(BWindow* window) : fWindow(window) {}
    virtual ~Decorator() = default;

    // How far the decorations reach beyond the content frame on each side.
    virtual void GetInsets(float* left, float* top, float* right, float* bottom) const;
    // The pixels, in back-buffer coordinates with the content area at `content`,
    // that the decorations and the content area cover together.
    virtual Region Shape(BRect content) const;
    // Draws the decorations into the back buffer; `content` as above.
    virtual void Draw(Painter& painter, BRect content);
    // What a click at `point` (back-buffer coordinates) means.
    virtual Action HitTest(BPoint point, BRect content) const;
    // Lets the decoration show a pressed close box and the like; returns whether
    // it needs redrawing.
    virtual bool SetPressed(Action action, bool pressed);

protected:
    BWindow* fWindow;
};

// The decorator for a window's look.
Decorator* make_decorator(BWindow* window);

} // namespace BPrivate
