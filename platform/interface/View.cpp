// SPDX-License-Identifier: MIT
#include "View.h"

#include <algorithm>
#include <cstring>

#include "Bitmap.h"
#include "DrawingRecord.h"
#include "Painter.h"
#include "TextRenderer.h"
#include "Window.h"

// Keeps a tree of views, each with its frame in its parent's coordinates, and carries drawing
// calls from a view to its window's painter. Between _BeginDraw and _EndDraw the calls reach a
// borrowed painter; while fRecord is set they are stored instead, as closures that repeat the same
// call on the view later. The background fill is held back in fViewColorDue until the first
// drawing call or the end of drawing. Attaching and detaching walk the tree, so that every view
// below a window points to it.
BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : fName(name ? name : "")
    , fFrame(frame)
    , fResizingMode(resizingMode)
    , fFlags(flags)
{
}

BView::~BView()
{
    // Detaching comes first, while the children are still linked, so the whole subtree lets go of
    // the window. For this view itself the hook that runs is BView's own, since the derived part
    // is already destroyed.
    if (fWindow)
        _Detach();
    if (fParent) {
        auto& siblings = fParent->fChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        fParent = nullptr;
    }
    std::vector<BView*> children;
    children.swap(fChildren);
    for (BView* child : children) {
        // With its parent cleared, the child's destructor doesn't go looking for itself in a
        // sibling list.
        child->fParent = nullptr;
        delete child;
    }
}

void BView::Draw(BRect)
{
}
void BView::AttachedToWindow()
{
}
void BView::DetachedFromWindow()
{
}
void BView::MouseDown(BPoint)
{
}
void BView::MouseUp(BPoint)
{
}
void BView::MouseMoved(BPoint, uint32, const BMessage*)
{
}
void BView::KeyDown(const char*, int32)
{
}
void BView::KeyUp(const char*, int32)
{
}
void BView::MessageReceived(BMessage*)
{
}

void BView::MakeFocus(bool focus)
{
    if (fWindow)
        fWindow->_SetFocus(this, focus);
}

bool BView::IsFocus() const
{
    return fWindow && fWindow->CurrentFocus() == this;
}

void BView::AddChild(BView* child, BView* before)
{
    // A child that already has a parent is left alone, without any error; it has to be removed
    // there first.
    if (!child || child->fParent || child == this)
        return;
    // A null "before", or one that isn't a child here, is not found, so the search yields the end
    // and the child is appended.
    auto it = std::find(fChildren.begin(), fChildren.end(), before);
    fChildren.insert(it, child);
    child->fParent = this;
    if (fWindow) {
        child->_Attach(fWindow);
        child->Invalidate();
    }
}

bool BView::RemoveChild(BView* child)
{
    auto it = std::find(fChildren.begin(), fChildren.end(), child);
    if (!child || it == fChildren.end())
        return false;
    // The area is worked out while the child still has its parent, because the conversion adds up
    // offsets along the parent links.
    if (fWindow)
        fWindow->_Invalidate(child->ConvertToWindow(child->Bounds()));
    fChildren.erase(it);
    if (child->fWindow)
        child->_Detach();
    // The child is unlinked but not deleted: from here on the caller owns it.
    child->fParent = nullptr;
    return true;
}

BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || index >= int32(fChildren.size()))
        return nullptr;
    return fChildren[index];
}

// Searches depth first and leaves out this view itself, so a match inside an earlier child wins
// over a later direct child of the same name.
BView* BView::FindView(const char* name) const
{
    if (!name)
        return nullptr;
    for (BView* child : fChildren) {
        if (child->fName == name)
            return child;
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

void BView::_Attach(BWindow* window)
{
    // Set before the hook runs, so AttachedToWindow can already use the window; parents are told
    // before their children.
    fWindow = window;
    AttachedToWindow();
    for (BView* child : fChildren)
        child->_Attach(window);
}

void BView::_Detach()
{
    for (BView* child : fChildren)
        child->_Detach();
    DetachedFromWindow();
    // Makes the window forget its focus, mouse and similar pointers to this view, which could
    // otherwise dangle. It follows the hook, so that a focus taken there is dropped too.
    if (fWindow)
        fWindow->_ViewRemoved(this);
    fWindow = nullptr;
}

BRect BView::Bounds() const
{
    return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BView::ResizeTo(float width, float height)
{
    // Invalidated both before and after the change: a shrinking view must have its old area
    // redrawn, a growing one its new area.
    if (fWindow)
        Invalidate();
    fFrame.right = fFrame.left + width;
    fFrame.bottom = fFrame.top + height;
    if (fWindow)
        Invalidate();
}

void BView::Hide()
{
    if (fHidden)
        return;
    if (fWindow)
        fWindow->_Invalidate(ConvertToWindow(Bounds()));
    fHidden = true;
}

void BView::Show()
{
    if (!fHidden)
        return;
    // Cleared first, because Invalidate() does nothing for a hidden view.
    fHidden = false;
    Invalidate();
}

void BView::SetHighColor(rgb_color color)
{
    // The field is kept even while recording: it outlasts the drawing, and _ApplyState hands it to
    // the next painter.
    fHighColor = color;
    if (fRecord)
        fRecord->AddState([color](BView& view) { view.SetHighColor(color); });
    else if (fPainter)
        fPainter->SetHighColor(color);
}

void BView::SetLowColor(rgb_color color)
{
    fLowColor = color;
    if (fRecord)
        fRecord->AddState([color](BView& view) { view.SetLowColor(color); });
    else if (fPainter)
        fPainter->SetLowColor(color);
}

void BView::SetDrawingMode(drawing_mode mode)
{
    fDrawingMode = mode;
    if (fRecord)
        fRecord->AddState([mode](BView& view) { view.SetDrawingMode(mode); });
    else if (fPainter)
        fPainter->SetDrawingMode(mode);
}

void BView::SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc)
{
    fSourceAlpha = srcAlpha;
    fAlphaFunction = alphaFunc;
    if (fRecord) {
        fRecord->AddState(
            [srcAlpha, alphaFunc](BView& view) { view.SetBlendingMode(srcAlpha, alphaFunc); });
    } else if (fPainter)
        fPainter->SetBlendingMode(srcAlpha, alphaFunc);
}

void BView::_ApplyState(BPrivate::Painter& painter) const
{
    painter.SetHighColor(fHighColor);
    painter.SetLowColor(fLowColor);
    painter.SetDrawingMode(fDrawingMode);
    painter.SetBlendingMode(fSourceAlpha, fAlphaFunction);
}

void BView::_DrawWith(BPrivate::Painter& painter, BRect updateRect)
{
    // Without B_WILL_DRAW the Draw hook is never called; the view gets its background at most.
    if (!(fFlags & B_WILL_DRAW)) {
        if (fViewColor != B_TRANSPARENT_COLOR)
            painter.FillRectCopy(Bounds(), fViewColor);
        return;
    }
    _BeginDraw(painter);
    Draw(updateRect);
    _EndDraw();
}

void BView::_BeginDraw(BPrivate::Painter& painter)
{
    _ApplyState(painter);
    fPainter = &painter;
    fViewColorDue = fViewColor != B_TRANSPARENT_COLOR;
}

void BView::_EndDraw()
{
    // Still due only if nothing was drawn since _BeginDraw, so a view with an empty Draw gets its
    // background here.
    if (fPainter && fViewColorDue)
        fPainter->FillRectCopy(Bounds(), fViewColor);
    fPainter = nullptr;
    fViewColorDue = false;
}

BPrivate::Painter* BView::_Painter()
{
    // A view that paints by hand cannot be recorded: the record plays what it holds onto
    // the painter the window prepares, and the view paints directly from here on.
    if (fRecord) {
        BPrivate::DrawingRecord* record = fRecord;
        // Cleared before going live, or the calls played back would be recorded again.
        fRecord = nullptr;
        record->GoLive(*this);
    }
    if (fPainter && fViewColorDue) {
        // Paid before the caller draws, so the background lies beneath its first shape, and only
        // once per drawing.
        fViewColorDue = false;
        fPainter->FillRectCopy(Bounds(), fViewColor);
    }
    return fPainter;
}

void BView::FillRect(BRect rect, pattern p)
{
    if (fRecord) {
        fRecord->Add([rect, p](BView& view) { view.FillRect(rect, p); });
        return;
    }
    if (BPrivate::Painter* painter = _Painter())
        painter->FillRect(rect, p);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
    if ((!fPainter && !fRecord) || !bitmap)
        return;
    BRect source = bitmap->Bounds().OffsetToCopy(0, 0);
    // The bitmap is never scaled: bounds of (0, 0, 31, 31) drawn at (10, 20) give (10, 20, 41,
    // 51).
    BRect destination = source.OffsetByCopy(where);
    if (fRecord) {
        // Only the pointer is captured, so the bitmap must live until the record has been played.
        fRecord->AddBitmap([bitmap, where](BView& view) { view.DrawBitmap(bitmap, where); }, bitmap,
            source, destination, fDrawingMode, fSourceAlpha, fHighColor);
        return;
    }
    // Doesn't go through _Painter(), which would fill the background first; here fill and bitmap
    // go to the painter as one call.
    if (fViewColorDue) {
        fViewColorDue = false;
        fPainter->FillRectAndDrawBitmap(Bounds(), fViewColor, bitmap, source, destination);
        return;
    }
    fPainter->DrawBitmap(bitmap, source, destination);
}

void BView::DrawString(const char* text, BPoint baseline)
{
    if (!text)
        return;
    if (fRecord) {
        // The text is copied, since the caller's buffer may be gone by the time the record is
        // played.
        fRecord->Add([string = std::string(text), baseline](
                         BView& view) { view.DrawString(string.c_str(), baseline); });
        return;
    }
    if (BPrivate::Painter* painter = _Painter())
        BPrivate::draw_string(*painter, text, baseline, fHighColor);
}

float BView::StringWidth(const char* text) const
{
    return text ? BPrivate::string_width(text) : 0;
}

void BView::Invalidate(BRect rect)
{
    if (fWindow && !fHidden)
        fWindow->_Invalidate(ConvertToWindow(rect & Bounds()));
}

void BView::Invalidate()
{
    Invalidate(Bounds());
}

// For a view at (5, 5) inside one at (10, 20) under the top view, the point (1, 1) becomes (16,
// 26).
void BView::ConvertToWindow(BPoint* point) const
{
    // The top view's frame is the window's bounds, so every view up to it adds its offset.
    for (const BView* view = this; view && view->fParent; view = view->fParent)
        *point += view->fFrame.LeftTop();
}

void BView::ConvertFromWindow(BPoint* point) const
{
    // Conversion only shifts, so the place where this view's origin lands is the offset to take
    // away.
    BPoint origin(0, 0);
    ConvertToWindow(&origin);
    *point -= origin;
}

BRect BView::ConvertToWindow(BRect rect) const
{
    BPoint origin(0, 0);
    ConvertToWindow(&origin);
    return rect.OffsetByCopy(origin);
}

void BView::ConvertToScreen(BPoint* point) const
{
    ConvertToWindow(point);
    // Without a window the point stays relative to the topmost parent.
    if (fWindow)
        fWindow->ConvertToScreen(point);
}

BRect BView::ConvertToScreen(BRect rect) const
{
    BPoint origin(0, 0);
    ConvertToScreen(&origin);
    return rect.OffsetByCopy(origin);
}
