#include "Decorator.h"

#include "Painter.h"
#include "Window.h"

namespace BPrivate {

namespace {

constexpr float kBorder = 5;
constexpr float kTabHeight = 21;
constexpr float kTabWidth = 160;

bool has_tab(const BWindow* window)
{
    window_look look = window->Look();
    return !window->_IsMenu()
        && (look == B_TITLED_WINDOW_LOOK || look == B_DOCUMENT_WINDOW_LOOK
            || look == B_FLOATING_WINDOW_LOOK);
}

} // namespace

void Decorator::GetInsets(float* left, float* top, float* right, float* bottom) const
{
    float border = 0;
    float tab = 0;
    if (fWindow->_IsMenu() || fWindow->Look() == B_NO_BORDER_WINDOW_LOOK)
        border = 0;
    else if (fWindow->Look() == B_BORDERED_WINDOW_LOOK)
        border = 1;
    else
        border = kBorder;
    if (has_tab(fWindow))
        tab = kTabHeight;
    *left = *right = *bottom = border;
    *top = border + tab;
}

Region Decorator::Shape(BRect content) const
{
    float l, t, r, b;
    GetInsets(&l, &t, &r, &b);
    Region shape(BRect(content.left - l, content.top - (has_tab(fWindow) ? t - kTabHeight : t),
        content.right + r, content.bottom + b));
    if (has_tab(fWindow))
        shape.Include(BRect(content.left - l, content.top - t, content.left - l + kTabWidth, content.top - t + kTabHeight - 1));
    return shape;
}

void Decorator::Draw(Painter& painter, BRect content)
{
    float l, t, r, b;
    GetInsets(&l, &t, &r, &b);
    if (fWindow->Look() == B_BORDERED_WINDOW_LOOK) {
        painter.SetHighColor(make_color(0, 0, 0));
        painter.StrokeRect(content.InsetByCopy(-1, -1));
        return;
    }
    if (has_tab(fWindow)) {
        BRect tab(content.left - l, content.top - t, content.left - l + kTabWidth, content.top - t + kTabHeight - 1);
        painter.FillRectCopy(tab, make_color(255, 203, 0));
    }
    BRect frame(content.left - l, content.top - (t - kTabHeight), content.right + r, content.bottom + b);
    painter.FillRectCopy(frame, make_color(216, 216, 216));
}

Decorator::Action Decorator::HitTest(BPoint point, BRect content) const
{
    float l, t, r, b;
    GetInsets(&l, &t, &r, &b);
    if (has_tab(fWindow) && point.y < content.top - (t - kTabHeight)) {
        BRect close(content.left - l + 5, content.top - t + 5, content.left - l + 15, content.top - t + 15);
        return close.Contains(point) ? kClose : kDrag;
    }
    return kNone;
}

bool Decorator::SetPressed(Action, bool)
{
    return false;
}

Decorator* make_decorator(BWindow* window)
{
    return new Decorator(window);
}

} // namespace BPrivate
