// SPDX-License-Identifier: MIT
#include "Window.h"

#include <algorithm>
#include <functional>

#include "AccessibleTree.h"
#include "Button.h"
#include "CommandWait.h"
#include "Decorator.h"
#include "Display.h"
#include "DrawingRecord.h"
#include "Painter.h"
#include "PixelGrid.h"
#include "QuitReply.h"
#include "LooperRegistry.h"
#include "Region.h"
#include "View.h"
#include "WindowList.h"

using BPrivate::Region;

namespace {

void look_and_feel_for_type(window_type type, window_look* look, window_feel* feel)
{
    *feel = B_NORMAL_WINDOW_FEEL;
    switch (type) {
    case B_BORDERED_WINDOW:
        *look = B_BORDERED_WINDOW_LOOK;
        break;
    case B_MODAL_WINDOW:
        *look = B_MODAL_WINDOW_LOOK;
        *feel = B_MODAL_APP_WINDOW_FEEL;
        break;
    case B_DOCUMENT_WINDOW:
        *look = B_DOCUMENT_WINDOW_LOOK;
        break;
    case B_FLOATING_WINDOW:
        *look = B_FLOATING_WINDOW_LOOK;
        *feel = B_FLOATING_APP_WINDOW_FEEL;
        break;
    case B_UNTYPED_WINDOW:
        *look = B_NO_BORDER_WINDOW_LOOK;
        break;
    case B_TITLED_WINDOW:
    default:
        *look = B_TITLED_WINDOW_LOOK;
        break;
    }
}

} // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title)
{
    window_look look;
    window_feel feel;
    look_and_feel_for_type(type, &look, &feel);
    fType = type;
    _Init(frame, title, look, feel, flags, workspace);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
    uint32 workspace)
    : BLooper(title)
{
    fType = B_UNTYPED_WINDOW;
    _Init(frame, title, look, feel, flags, workspace);
}

void BWindow::_Init(BRect frame, const char* title, window_look look, window_feel feel,
    uint32 flags, uint32 workspace)
{
    fTitle = title ? title : "";
    fFrame = frame;
    fLook = look;
    fFeel = feel;
    fFlags = flags;
    fWorkspaces = workspace;
    fDirty = std::make_unique<Region>();
    fTopView = new BView(Bounds(), "top view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    fTopView->_Attach(this);
    fDecorator.reset(BPrivate::make_decorator(this));
    BPrivate::add_window(this);
}

BWindow::~BWindow()
{
    if (fDisplayWindow)
        fDisplayWindow->Hide();
    _Unregister();
    BPrivate::AccessibleTree::Get().Withdraw(this);
    fFocus = nullptr;
    fMouseTarget = nullptr;
    fHoverView = nullptr;
    fDefaultButton = nullptr;
    fMenuOwner = nullptr;
    BView* top = fTopView;
    fTopView = nullptr;
    top->_Detach();
    delete top;
    fDisplayWindow.reset();
    BPrivate::remove_window(this);
}

BRect BWindow::Bounds() const
{
    return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

BRect BWindow::_OuterFrame() const
{
    float l = 0, t = 0, r = 0, b = 0;
    if (fDecorator)
        fDecorator->GetInsets(&l, &t, &r, &b);
    return BRect(fFrame.left - l, fFrame.top - t, fFrame.right + r, fFrame.bottom + b);
}

BPoint BWindow::_ContentOffset() const
{
    BRect outer = _OuterFrame();
    return BPoint(fFrame.left - outer.left, fFrame.top - outer.top);
}

void BWindow::_FitOnScreen()
{
    // A window whose frame, its title tab and border included, reaches past the screen's
    // right or bottom edge moves left or up just enough for the frame to end there, but
    // never past the left or top edge: on a screen too small for it, its top-left corner
    // stays in sight. Anywhere it fits, it stays where it was put. Pop-up menus place
    // themselves. The screen is the primary monitor, in points: frames are relative to
    // its corner.
    BPrivate::Display* display = BPrivate::Display::Get();
    if (!display || fIsMenu)
        return;
    // The room is counted in whole points that lie on the screen whole: at a scale of 1.5
    // a screen 1024 pixels wide ends at the edge of point 682, the pixel edge 1023.
    BRect device = display->PrimaryFrame();
    BRect screen(0, 0, std::floor(float((device.Width() + 1) / fScale)) - 1,
        std::floor(float((device.Height() + 1) / fScale)) - 1);
    BRect outer = _OuterFrame();
    float dx = std::min(
        std::max(0.0f, outer.right - screen.right), std::max(0.0f, outer.left - screen.left));
    float dy = std::min(
        std::max(0.0f, outer.bottom - screen.bottom), std::max(0.0f, outer.top - screen.top));
    fFrame.OffsetBy(-dx, -dy);
}

BPrivate::PixelGrid BWindow::_BufferGrid() const
{
    pixman_box32_t box = BPrivate::to_box(_OuterFrame());
    return BPrivate::PixelGrid(fScale, BPoint(float(box.x1), float(box.y1)));
}

BPoint BWindow::_DeviceOrigin() const
{
    BPrivate::PixelGrid screen(fScale);
    pixman_box32_t box = BPrivate::to_box(_OuterFrame());
    return BPoint(
        fPlacement.x + float(screen.EdgeX(box.x1)), fPlacement.y + float(screen.EdgeY(box.y1)));
}

void BWindow::_DeviceFrames(BRect* outer, BRect* content) const
{
    BPrivate::PixelGrid grid = _BufferGrid();
    BPoint origin = _DeviceOrigin();
    *outer = grid.Rect(_OuterFrame().OffsetToCopy(0, 0)).OffsetByCopy(origin);
    *content = grid.Rect(Bounds().OffsetByCopy(_ContentOffset())).OffsetByCopy(origin);
}

BPoint BWindow::_ScreenWhere(const BMessage* message) const
{
    BPoint where = message->GetPoint("screen_where", BPoint());
    if (message->what != B_MOUSE_DOWN && message->what != B_MOUSE_UP
        && message->what != B_MOUSE_MOVED)
        return where;
    // The point of the screen's grid that the display's device pixel shows.
    return BPrivate::PixelGrid(fScale).PointAt(where - fPlacement);
}

void BWindow::_CreateDisplayWindow()
{
    BPrivate::Display* display = BPrivate::Display::Get();
    if (!display)
        return;
    fScale = display->Scale();
    _FitOnScreen();
    // Frames are relative to the primary monitor, except that of a screen cover (the
    // backdrop): a borderless window as large as the whole screen, laid from the screen's
    // corner over every monitor.
    BRect screen = display->ScreenFrame();
    bool coversScreen = !fIsMenu
        && (fLook == B_BORDERED_WINDOW_LOOK || fLook == B_NO_BORDER_WINDOW_LOOK)
        && _OuterFrame().Contains(display->InPoints(screen));
    fPlacement = coversScreen ? screen.LeftTop() : display->PrimaryFrame().LeftTop();

    BPrivate::WindowSpec spec;
    _DeviceFrames(&spec.outer, &spec.content);
    spec.title = fTitle;
    spec.look = fLook;
    spec.feel = fFeel;
    spec.flags = fFlags;
    spec.isMenu = fIsMenu;
    spec.screenCover = coversScreen;
    spec.target = BMessenger(this);
    fDisplayWindow = display->CreateWindow(spec);
    _SetDisplayShape();
}

void BWindow::_SetDisplayShape()
{
    if (!fDisplayWindow || !fDecorator)
        return;
    BPoint offset = _ContentOffset();
    fDisplayWindow->SetShape(
        _BufferGrid().ToDevice(fDecorator->Shape(Bounds().OffsetByCopy(offset))));
}

void BWindow::_SetDisplayFrame()
{
    if (!fDisplayWindow)
        return;
    BRect outer, content;
    _DeviceFrames(&outer, &content);
    fDisplayWindow->SetFrame(outer, content);
}

void BWindow::_SyncDisplayAttributes()
{
    if (fDisplayWindow)
        fDisplayWindow->SetAttributes(fLook, fFeel, fFlags);
}

void BWindow::Show()
{
    // Windows that stepped aside while a command ran come back with the next one shown.
    BPrivate::return_windows_from_aside();
    bool first = !_HasThread();
    fShowLevel++;
    if (first) {
        // The keyboard works from the first key: unless the program gave the focus to a
        // view, the first navigable view that takes it has it when the window opens (the
        // menu field in the dialog), and where that would be a button, the default one,
        // so that Enter still confirms (an alert).
        if (!fFocus && !fIsMenu && !fFocusGiven) {
            fFocusGiven = true;
            _NavigateFocus(false);
            if (fDefaultButton && dynamic_cast<BButton*>(fFocus))
                fDefaultButton->MakeFocus(true);
        }
        // Whether a screen reader wants the windows is found out off the start-up path.
        if (!fIsMenu)
            BPrivate::watch_accessibility();
        _CreateDisplayWindow();
        {
            std::lock_guard<std::mutex> guard(fDirtyLock);
            fDirty->Include(_OuterFrame().OffsetToCopy(0, 0));
            fUpdatePending = true;
        }
        // The first update is the first message the new thread handles, so the window
        // is drawn before it is put on the screen.
        PostMessage(_UPDATE_);
        _StartThread();
    }
    if (fShowLevel == 1 && fDisplayWindow)
        fDisplayWindow->Show();
    _AccessibleChanged();
}

void BWindow::Hide()
{
    fShowLevel--;
    if (fShowLevel == 0 && fDisplayWindow)
        fDisplayWindow->Hide();
    _AccessibleChanged();
    if (fShowLevel == 0)
        BPrivate::AccessibleTree::Get().Withdraw(this);
}

void BWindow::Quit()
{
    if (!_HasThread()) {
        delete this;
        return;
    }
    if (!IsLooperThread()) {
        PostMessage(BPrivate::kQuitNow);
        return;
    }
    if (fQuitting)
        return;
    fQuitting = true;
    // The window counts as busy until it has been deleted, so that whoever waits for all
    // to be quiet also waits for the window to be gone.
    BPrivate::add_pending(1);
    // From here on no message reaches the window, and it leaves the screen at once.
    _Unregister();
    BPrivate::AccessibleTree::Get().Withdraw(this);
    if (fDisplayWindow)
        fDisplayWindow->Hide();
    _StopLoop();
}

void BWindow::_LoopEnded()
{
    _DiscardQueue();
    bool quitting = fQuitting;
    delete this;
    if (quitting)
        BPrivate::add_pending(-1);
}

bool BWindow::QuitRequested()
{
    return true;
}

void BWindow::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

void BWindow::WindowActivated(bool)
{
}

void BWindow::DispatchMessage(BMessage* message)
{
    if (fQuitting)
        return;
    switch (message->what) {
    case B_QUIT_REQUESTED:
        if (QuitRequested())
            Quit();
        break;
    case BPrivate::kAskToQuit: {
        void* pointer = nullptr;
        message->FindPointer("_reply", &pointer);
        bool agreed = QuitRequested();
        if (pointer)
            static_cast<BPrivate::QuitReply*>(pointer)->Answer(agreed);
        if (agreed)
            Quit();
        break;
    }
    case BPrivate::kQuitNow:
        Quit();
        break;
    case _UPDATE_: {
        BRect exposed;
        if (message->FindRect("_exposed", &exposed) == B_OK) {
            Region points = _BufferGrid().ToPoints(Region(exposed));
            std::lock_guard<std::mutex> guard(fDirtyLock);
            fDirty->Include(points);
        }
        _Update();
        break;
    }
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
        _HandleMouse(message);
        break;
    case B_KEY_DOWN:
    case B_KEY_UP:
        // A screen reader's own keys are its own: a key its listeners consume is dropped.
        if (!BPrivate::AccessibleTree::Get().KeyConsumed(message))
            _HandleKey(message);
        break;
    case BPrivate::kAccessibleRequest:
        BPrivate::carry_out_accessible_request(this, message);
        break;
    case BPrivate::kAccessibleDescribe:
        _AccessibleChanged();
        break;
    case B_WINDOW_ACTIVATED: {
        bool active = message->GetBool("active", true);
        if (active != fActive) {
            fActive = active;
            _AccessibleChanged();
            if (fFocus)
                fFocus->Invalidate();
            WindowActivated(active);
        }
        break;
    }
    default: {
        void* target = nullptr;
        if (message->FindPointer(kTargetViewField, &target) == B_OK) {
            // The pointer is only compared until the view is known to be ours.
            BView* view = static_cast<BView*>(target);
            if (_Contains(view))
                view->MessageReceived(message);
            break;
        }
        MessageReceived(message);
        break;
    }
    }
    if (!fQuitting)
        UpdateIfNeeded();
    if (!fQuitting && BPrivate::AccessibleTree::IsOn()
        && fAccessibleDue.exchange(false, std::memory_order_relaxed))
        BPrivate::AccessibleTree::Get().Publish(this, BPrivate::describe_window(this));
}

void BWindow::UpdateIfNeeded()
{
    bool pending;
    {
        std::lock_guard<std::mutex> guard(fDirtyLock);
        pending = !fDirty->IsEmpty();
    }
    if (pending)
        _Update();
}

void BWindow::_Invalidate(BRect windowRect)
{
    // Whatever is redrawn may read differently.
    _AccessibleChanged();
    // Before the window is on a display nothing needs drawing: its first update draws it
    // whole. Returning here also keeps the geometry of the decorations (which needs the
    // font) off the start-up path while views are being added.
    if (!fDisplayWindow)
        return;
    BPoint offset = _ContentOffset();
    BRect rect = windowRect.OffsetByCopy(offset) & Bounds().OffsetByCopy(offset);
    if (!rect.IsValid())
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(fDirtyLock);
        fDirty->Include(rect);
        if (!fUpdatePending) {
            fUpdatePending = true;
            post = true;
        }
    }
    // A window drawing on its own thread redraws after the current message; from any
    // other thread an update message does it.
    if (post && !IsLooperThread() && _HasThread())
        PostMessage(_UPDATE_);
}

void BWindow::_InvalidateDecorations()
{
    if (!fDisplayWindow)
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(fDirtyLock);
        BRect outer = _OuterFrame().OffsetToCopy(0, 0);
        Region frame(outer);
        frame.Exclude(Bounds().OffsetByCopy(_ContentOffset()));
        fDirty->Include(frame);
        if (!fUpdatePending) {
            fUpdatePending = true;
            post = true;
        }
    }
    if (post && !IsLooperThread() && _HasThread())
        PostMessage(_UPDATE_);
}

bool BWindow::_Contains(const BView* view) const
{
    if (!view)
        return false;
    std::function<bool(const BView*)> search = [&](const BView* parent) {
        for (int32 i = 0; i < parent->CountChildren(); i++) {
            const BView* child = parent->ChildAt(i);
            if (child == view || search(child))
                return true;
        }
        return false;
    };
    return view == fTopView || search(fTopView);
}

void BWindow::_Update()
{
    Region dirty;
    {
        std::lock_guard<std::mutex> guard(fDirtyLock);
        dirty = *fDirty;
        fDirty->MakeEmpty();
        fUpdatePending = false;
    }
    if (!fDisplayWindow || dirty.IsEmpty())
        return;
    BRect outer = _OuterFrame().OffsetToCopy(0, 0);
    dirty.IntersectWith(outer);
    BPoint offset = _ContentOffset();
    BRect content = Bounds().OffsetByCopy(offset);

    BPrivate::PixelGrid grid = _BufferGrid();
    // A window that is one picture over a colour may be composed by the display itself.
    std::unique_ptr<BPrivate::Painter> live;
    std::unique_ptr<BPrivate::DrawingRecord> record;
    if (_UpdateComposited(dirty, content, offset, grid, live, record))
        return;
    if (!live)
        live = std::make_unique<BPrivate::Painter>(fDisplayWindow->BackBuffer(), grid);
    BPrivate::Painter& painter = *live;
    if (fDecorator) {
        Region decoration(dirty);
        decoration.Exclude(content);
        if (!decoration.IsEmpty()) {
            painter.SetClip(decoration);
            painter.SetOrigin(BPoint(0, 0));
            fDecorator->Draw(painter, content);
        }
    }
    Region clip(content);
    _DrawView(fTopView, painter, offset, clip, dirty);
    fRecordedView = nullptr;
    fRecording = nullptr;
    if (fDecorator)
        dirty.IntersectWith(fDecorator->Shape(content));
    fDisplayWindow->Present(grid.ToDevice(dirty));
}

void BWindow::_DrawView(
    BView* view, BPrivate::Painter& painter, BPoint offset, const Region& clip, const Region& dirty)
{
    if (view->IsHidden())
        return;
    Region visible(clip);
    visible.IntersectWith(view->Bounds().OffsetByCopy(offset));
    if (visible.IsEmpty())
        return;
    Region area(visible);
    area.IntersectWith(dirty);
    // Children that paint their own background hide the parent below them, so the parent
    // neither fills nor draws there.
    for (BView* child : view->fChildren) {
        if (!child->IsHidden() && child->ViewColor() != B_TRANSPARENT_COLOR)
            area.Exclude(child->Frame().OffsetByCopy(offset));
    }
    if (!area.IsEmpty() && view == fRecordedView) {
        // Drawn already, or recorded: then played back now.
        if (!fRecording->IsLive()) {
            painter.SetClip(area);
            painter.SetOrigin(offset);
            view->_BeginDraw(painter);
            fRecording->Replay(*view);
            view->_EndDraw();
        }
    } else if (!area.IsEmpty()) {
        painter.SetClip(area);
        painter.SetOrigin(offset);
        view->_DrawWith(painter, area.Frame().OffsetByCopy(-offset.x, -offset.y));
    }
    for (BView* child : view->fChildren)
        _DrawView(child, painter, offset + child->Frame().LeftTop(), visible, dirty);
}

status_t BWindow::SetFeel(window_feel feel)
{
    fFeel = feel;
    _AccessibleChanged();
    _SyncDisplayAttributes();
    return B_OK;
}

status_t BWindow::SetLook(window_look look)
{
    fLook = look;
    fDecorator.reset(BPrivate::make_decorator(this));
    _SyncDisplayAttributes();
    // Another look has other insets: the back buffer changes size with them.
    _SetDisplayFrame();
    _DecorationsChanged();
    return B_OK;
}

status_t BWindow::SetFlags(uint32 flags)
{
    fFlags = flags;
    _SyncDisplayAttributes();
    // The close and zoom boxes come and go with the flags, and the tab's width with them.
    _DecorationsChanged();
    return B_OK;
}

void BWindow::SetTitle(const char* title)
{
    fTitle = title ? title : "";
    _AccessibleChanged();
    if (fDisplayWindow)
        fDisplayWindow->SetTitle(fTitle.c_str());
    _DecorationsChanged();
}

void BWindow::_DecorationsChanged()
{
    if (!fDisplayWindow || !fDecorator)
        return;
    _SetDisplayShape();
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(fDirtyLock);
        fDirty->Include(_OuterFrame().OffsetToCopy(0, 0));
        if (!fUpdatePending) {
            fUpdatePending = true;
            post = true;
        }
    }
    if (post && !IsLooperThread() && _HasThread())
        PostMessage(_UPDATE_);
}

void BWindow::MoveTo(BPoint where)
{
    fFrame.OffsetTo(where);
    _SetDisplayFrame();
}

void BWindow::MoveBy(float dx, float dy)
{
    MoveTo(fFrame.LeftTop() + BPoint(dx, dy));
}

void BWindow::ResizeTo(float width, float height)
{
    fFrame.right = fFrame.left + std::max(width, 0.0f);
    fFrame.bottom = fFrame.top + std::max(height, 0.0f);
    fTopView->ResizeTo(fFrame.Width(), fFrame.Height());
    if (fDisplayWindow) {
        fDisplayWindow->SetFrame(_OuterFrame(), fFrame);
        _DecorationsChanged();
    }
}

void BWindow::Activate(bool active)
{
    if (active && fDisplayWindow)
        fDisplayWindow->Activate();
}

void BWindow::AddChild(BView* child, BView* before)
{
    fTopView->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child)
{
    return fTopView->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
    return fTopView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
    return fTopView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
    return fTopView->FindView(name);
}

void BWindow::ConvertToScreen(BPoint* point) const
{
    *point += fFrame.LeftTop();
}

void BWindow::ConvertFromScreen(BPoint* point) const
{
    *point -= fFrame.LeftTop();
}

BRect BWindow::ConvertToScreen(BRect rect) const
{
    return rect.OffsetByCopy(fFrame.LeftTop());
}

void BWindow::_SetFocus(BView* view, bool focus)
{
    if (focus) {
        if (fFocus == view)
            return;
        BView* old = fFocus;
        fFocus = view;
        if (old)
            old->Invalidate();
        if (view)
            view->Invalidate();
    } else if (fFocus == view) {
        fFocus = nullptr;
        if (view)
            view->Invalidate();
    }
}

void BWindow::_ViewRemoved(BView* view)
{
    if (fFocus == view)
        fFocus = nullptr;
    if (fMouseTarget == view)
        fMouseTarget = nullptr;
    if (fHoverView == view)
        fHoverView = nullptr;
    if (fDefaultButton && static_cast<void*>(fDefaultButton) == static_cast<void*>(view))
        fDefaultButton = nullptr;
    if (fMenuOwner == view)
        fMenuOwner = nullptr;
}
