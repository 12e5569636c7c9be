// SPDX-License-Identifier: MIT
// A rectangle of a window that draws itself and takes input; views form a tree.
#pragma once

#include <string>
#include <vector>

#include "GraphicsDefs.h"
#include "InterfaceDefs.h"
#include "Rect.h"

class BBitmap;
class BMessage;
class BWindow;
namespace BPrivate {
class DrawingRecord;
class Painter;
}

enum {
    B_ENTERED_VIEW = 0,
    B_INSIDE_VIEW = 1,
    B_EXITED_VIEW = 2,
    B_OUTSIDE_VIEW = 3,
};

class BView {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    // Deletes the children with the view.
    virtual ~BView();

    BView(const BView&) = delete;
    BView& operator=(const BView&) = delete;

    // Hooks.
    virtual void Draw(BRect updateRect);
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void KeyDown(const char* bytes, int32 numBytes);
    virtual void KeyUp(const char* bytes, int32 numBytes);
    virtual void MakeFocus(bool focus = true);
    virtual void MessageReceived(BMessage* message);

    // The tree.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }
    int32 CountChildren() const { return int32(fChildren.size()); }
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;

    const char* Name() const { return fName.c_str(); }
    BRect Frame() const { return fFrame; }
    BRect Bounds() const;
    uint32 Flags() const { return fFlags; }
    void SetFlags(uint32 flags) { fFlags = flags; }
    uint32 ResizingMode() const { return fResizingMode; }
    void ResizeTo(float width, float height);
    bool IsFocus() const;
    bool IsHidden() const { return fHidden; }
    void Hide();
    void Show();

    // Colours and modes.
    void SetViewColor(rgb_color color) { fViewColor = color; }
    void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255)
    {
        SetViewColor(make_color(r, g, b, a));
    }
    rgb_color ViewColor() const { return fViewColor; }
    void SetHighColor(rgb_color color);
    void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255)
    {
        SetHighColor(make_color(r, g, b, a));
    }
    rgb_color HighColor() const { return fHighColor; }
    void SetLowColor(rgb_color color);
    void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255)
    {
        SetLowColor(make_color(r, g, b, a));
    }
    rgb_color LowColor() const { return fLowColor; }
    void SetDrawingMode(drawing_mode mode);
    drawing_mode DrawingMode() const { return fDrawingMode; }
    void SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc);

    // Drawing. It takes effect while the view is being drawn (inside Draw and the hooks
    // it calls); outside an update it draws nothing, since the next update repaints the
    // view from its view colour anyway.
    void FillRect(BRect rect, pattern p = B_SOLID_HIGH);
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawString(const char* text, BPoint baseline);
    float StringWidth(const char* text) const;

    // Asks for a redraw of part of the view (in its own coordinates).
    void Invalidate(BRect rect);
    void Invalidate();

    // Coordinates.
    void ConvertToWindow(BPoint* point) const;
    void ConvertFromWindow(BPoint* point) const;
    BRect ConvertToWindow(BRect rect) const;
    void ConvertToScreen(BPoint* point) const;
    BRect ConvertToScreen(BRect rect) const;

    // The painter of the update in progress, or null. The view colour is painted under
    // the view by then.
    BPrivate::Painter* _Painter();

private:
    friend class BWindow;
    void _Attach(BWindow* window);
    void _Detach();
    void _ApplyState(BPrivate::Painter& painter) const;
    // Draws the view with `painter`, its clip and origin set to the area being updated,
    // over the view colour unless that is transparent.
    void _DrawWith(BPrivate::Painter& painter, BRect updateRect);
    // The same in two halves, around a Draw already under way or what a record holds.
    void _BeginDraw(BPrivate::Painter& painter);
    void _EndDraw();

    std::string fName;
    BRect fFrame;
    uint32 fResizingMode;
    uint32 fFlags;
    BView* fParent = nullptr;
    BWindow* fWindow = nullptr;
    std::vector<BView*> fChildren;
    bool fHidden = false;

    rgb_color fViewColor = { 255, 255, 255, 255 };
    rgb_color fHighColor = { 0, 0, 0, 255 };
    rgb_color fLowColor = { 255, 255, 255, 255 };
    drawing_mode fDrawingMode = B_OP_COPY;
    source_alpha fSourceAlpha = B_PIXEL_ALPHA;
    alpha_function fAlphaFunction = B_ALPHA_OVERLAY;
    // Set while the view is drawn. Until its first drawing call the view colour is still
    // to be painted (fViewColorDue): a bitmap drawn first is blended over it in the same
    // pass (the backdrop's snapshot over its tint), anything else paints it first.
    BPrivate::Painter* fPainter = nullptr;
    bool fViewColorDue = false;
    // Set instead of fPainter while the window records what Draw asks for.
    BPrivate::DrawingRecord* fRecord = nullptr;
};
