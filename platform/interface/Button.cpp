// SPDX-License-Identifier: MIT
// The classic push button: a rounded dark outline around a raised bevel, the label
// centred on a light face; pressed, the bevel sinks and the face darkens. The default
// button wears a darker ring just inside its frame, with the button drawn within it.
#include "Button.h"

#include <cmath>

#include "ControlLook.h"
#include "Painter.h"
#include "Window.h"

using namespace BPrivate;

namespace {

// How far the default ring takes the button in from its frame.
constexpr float kDefaultRing = 2;

} // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
}

BButton::~BButton() = default;

void BButton::AttachedToWindow()
{
    // Controls take on the colour of the panel they sit on.
    if (Parent()) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
    if (fWantsDefault)
        Window()->SetDefaultButton(this);
}

void BButton::MakeDefault(bool isDefault)
{
    fWantsDefault = isDefault;
    BWindow* window = Window();
    if (!window)
        return;
    if (isDefault)
        window->SetDefaultButton(this);
    else if (window->DefaultButton() == this)
        window->SetDefaultButton(nullptr);
}

bool BButton::IsDefault() const
{
    return Window() ? Window()->DefaultButton() == this : fWantsDefault;
}

void BButton::Draw(BRect)
{
    Painter* painter = _Painter();
    if (!painter)
        return;
    BRect bounds = Bounds();
    BRect face = bounds;
    if (IsDefault()) {
        stroke_rounded(*painter, bounds, kLookOutline);
        stroke_bevel(*painter, bounds.InsetByCopy(1, 1), kLookDarkShadow, kLookShadow);
        face.InsetBy(kDefaultRing, kDefaultRing);
    }

    stroke_rounded(*painter, face, kLookOutline);
    BRect inner = face.InsetByCopy(1, 1);
    if (fPressed) {
        stroke_bevel(*painter, inner, kLookDarkShadow, kLookMidShadow);
        painter->FillRectCopy(inner.InsetByCopy(1, 1), kLookPressedFace);
    } else {
        stroke_bevel(*painter, inner, kLookWhite, kLookShadow);
        inner.InsetBy(1, 1);
        stroke_bevel(*painter, inner, kLookLight, kLookMidShadow);
        painter->FillRectCopy(inner.InsetByCopy(1, 1), kLookFace);
    }

    float width = StringWidth(Label());
    float left = std::floor(face.left + (face.Width() + 1 - width) / 2);
    float baseline = centred_baseline(face);
    // A pressed label moves with the face, a pixel down and to the right.
    if (fPressed) {
        left += 1;
        baseline += 1;
    }
    SetHighColor(IsEnabled() ? ui_color(B_CONTROL_TEXT_COLOR) : kLookDisabledText);
    DrawString(Label(), BPoint(left, baseline));
    if (IsFocus())
        draw_focus_underline(*painter, left, width, baseline);
}

void BButton::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    fTracking = true;
    _SetPressed(Bounds().Contains(where));
}

void BButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (fTracking)
        _SetPressed(Bounds().Contains(where));
}

void BButton::MouseUp(BPoint where)
{
    if (!fTracking)
        return;
    fTracking = false;
    bool inside = Bounds().Contains(where);
    _SetPressed(false);
    if (inside)
        Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && bytes[0] == B_SPACE && IsEnabled()) {
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BButton::_SetPressed(bool pressed)
{
    if (pressed == fPressed)
        return;
    fPressed = pressed;
    Invalidate();
}
