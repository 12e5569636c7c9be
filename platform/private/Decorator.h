// SPDX-License-Identifier: MIT
// The window's frame, drawn by the kits themselves around the content area: the title
// tab and border of titled windows, the thin line of bordered ones. The frame is the same
// whether or not a window manager runs, since the kits draw it into the back buffer.
#pragma once

#include "InterfaceDefs.h"
#include "Rect.h"
#include "Region.h"

class BWindow;

namespace BPrivate {

class Painter;

class Decorator {
public:
    enum Action { kNone, kClose, kDrag, kZoom };

    explicit Decorator(BWindow* window)
        : fWindow(window)
    {
    }
    virtual ~Decorator() = default;

    // How far the decorations reach beyond the content frame on each side.
    virtual void GetInsets(float* left, float* top, float* right, float* bottom) const;
    // The pixels, in back-buffer coordinates with the content area at `content`,
    // that the decorations and the content area cover together: the tab and the
    // bordered frame. The rest of the tab's row is see-through.
    virtual Region Shape(BRect content) const;
    // Draws the decorations into the back buffer; `content` as above.
    virtual void Draw(Painter& painter, BRect content);
    // What a click at `point` (back-buffer coordinates) means.
    virtual Action HitTest(BPoint point, BRect content) const;
    // Lets the decoration show a pressed close box; returns whether it needs redrawing.
    virtual bool SetPressed(Action action, bool pressed);

    // The parts of a titled window, in back-buffer coordinates; invalid where the
    // window has no such part.
    BRect TabRect(BRect content) const;
    BRect CloseBoxRect(BRect content) const;
    BRect ZoomBoxRect(BRect content) const;

protected:
    bool _HasTab() const;
    bool _HasCloseBox() const;
    bool _HasZoomBox() const;
    float _Border() const;
    float _TabHeight() const;
    float _TabWidth() const;
    // The content frame with its border around it.
    BRect _FrameRect(BRect content) const;
    void _DrawTab(Painter& painter, BRect content);
    void _DrawBorder(Painter& painter, BRect content);

    BWindow* fWindow;
    bool fClosePressed = false;
};

// The decorator for a window's look.
Decorator* make_decorator(BWindow* window);

} // namespace BPrivate
