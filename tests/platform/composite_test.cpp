// SPDX-License-Identifier: MIT
// The road of a window that is one picture over its view colour: when the display can
// compose such a window itself, the window hands it the picture instead of painting it,
// and paints nothing of it afterwards; in every other case the view's drawing reaches the
// back buffer exactly as before.
//
// The display here is the headless one, whose windows are wrapped so that they accept the
// picture and compose it with pixman into the screen (standing in for an X server), and
// count what the window asked of them.
#include <gtest/gtest.h>

#include <pixman.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "Bitmap.h"
#include "HeadlessApp.h"
#include "Painter.h"
#include "View.h"
#include "Window.h"

using BPrivate::CompositeContent;
using BPrivate::DisplayWindow;
using BPrivate::Region;

namespace {

// A bitmap's pixels as a display would keep them; Sync only counts.
class KeptImage : public BPrivate::DisplayImage {
public:
    void Sync() override { syncs++; }
    std::atomic<int> syncs { 0 };
};

// A headless window that composes what it is handed the way a server would: into the
// headless back buffer, which it then presents; the window's own calls are counted.
class ComposingWindow : public DisplayWindow {
public:
    ComposingWindow(std::unique_ptr<DisplayWindow> inner, const BBitmap* const* picture)
        : fInner(std::move(inner))
        , fPicture(picture)
    {
    }

    pixman_image_t* BackBuffer() override
    {
        backBufferCalls++;
        return fInner->BackBuffer();
    }
    void Present(const Region& region) override
    {
        presents++;
        fInner->Present(region);
    }
    void Show() override { fInner->Show(); }
    void Hide() override { fInner->Hide(); }
    void SetFrame(BRect outer, BRect content) override { fInner->SetFrame(outer, content); }
    void SetShape(const Region& shape) override { fInner->SetShape(shape); }
    void SetTitle(const char* title) override { fInner->SetTitle(title); }
    void SetAttributes(window_look look, window_feel feel, uint32 flags) override
    {
        fInner->SetAttributes(look, feel, flags);
    }
    void GrabPointer(bool grab) override { fInner->GrabPointer(grab); }
    void Activate() override { fInner->Activate(); }

    bool Composite(const CompositeContent& content) override
    {
        composites.push_back(content);
        // What the server would do: the colour, then the picture at the constant alpha.
        pixman_image_t* buffer = fInner->BackBuffer();
        BPrivate::Painter painter(buffer);
        painter.SetClip(content.area);
        painter.FillRectCopy(content.area.Frame(), content.colour);
        if (content.imageArea.IsValid()) {
            painter.SetClip(Region(content.imageArea));
            painter.SetOrigin(content.imageOrigin);
            painter.SetDrawingMode(B_OP_ALPHA);
            painter.SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
            painter.SetHighColor(make_color(0, 0, 0, content.alpha));
            BRect bounds = (*fPicture)->Bounds().OffsetToCopy(0, 0);
            painter.DrawBitmap(*fPicture, bounds, bounds);
        }
        fInner->Present(content.area);
        return true;
    }
    void PresentImage(pixman_image_t* image, BPoint where) override
    {
        presentedImages++;
        fInner->PresentImage(image, where);
    }

    std::vector<CompositeContent> composites;
    int backBufferCalls = 0;
    int presents = 0;
    int presentedImages = 0;

private:
    std::unique_ptr<DisplayWindow> fInner;
    const BBitmap* const* fPicture;
};

class ComposingDisplay : public BPrivate::HeadlessDisplay {
public:
    using HeadlessDisplay::HeadlessDisplay;
    std::unique_ptr<DisplayWindow> CreateWindow(const BPrivate::WindowSpec& spec) override
    {
        auto window
            = std::make_unique<ComposingWindow>(HeadlessDisplay::CreateWindow(spec), &picture);
        last = window.get();
        return window;
    }
    const BBitmap* picture = nullptr;
    ComposingWindow* last = nullptr;
};

// A bitmap of one colour; `kept` gives it a display image as a capture would.
std::unique_ptr<BBitmap> picture_of(rgb_color colour, bool kept, KeptImage** image = nullptr)
{
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 59, 39), B_RGB32);
    std::vector<uint8> rgb;
    for (int i = 0; i < 60 * 40; i++) {
        rgb.push_back(colour.red);
        rgb.push_back(colour.green);
        rgb.push_back(colour.blue);
    }
    bitmap->SetBits(rgb.data(), int32(rgb.size()), 0, B_RGB32);
    if (kept) {
        auto* display = new KeptImage();
        bitmap->_SetDisplayImage(display);
        if (image)
            *image = display;
    }
    return bitmap;
}

// The backdrop's arrangement: a picture over dark blue at the constant alpha 95, and
// whatever else a case adds to its drawing.
class PictureView : public BView {
public:
    PictureView(const BBitmap* bitmap, BRect frame)
        : BView(frame, "picture", B_FOLLOW_NONE, B_WILL_DRAW)
        , fBitmap(bitmap)
    {
        SetViewColor(0, 0, 60);
        SetDrawingMode(B_OP_ALPHA);
        SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
        SetHighColor(0, 0, 0, 95);
    }
    void Draw(BRect) override
    {
        draws++;
        DrawBitmap(fBitmap, BPoint(0, 0));
        if (extra)
            extra(this);
    }
    std::atomic<int> draws { 0 };
    std::function<void(BView*)> extra;

private:
    const BBitmap* fBitmap;
};

class WindowComposite : public ::testing::Test {
protected:
    WindowComposite()
        : display(200, 150, make_color(10, 20, 30))
    {
        BPrivate::Display::Install(&display);
        app = std::make_unique<BApplication>("application/x-vnd.test-composite");
        runner = std::thread([this] { app->Run(); });
    }
    ~WindowComposite() override
    {
        be_app->PostMessage(B_QUIT_REQUESTED);
        runner.join();
        app.reset();
        BPrivate::Display::Install(nullptr);
    }

    // A bordered window at (20, 20) of 100 x 80 whose one view shows `bitmap`.
    PictureView* Show(
        const BBitmap* bitmap, std::function<void(BView*)> extra = nullptr, bool secondView = false)
    {
        display.picture = bitmap;
        window = new BWindow(BRect(20, 20, 119, 99), "w", B_BORDERED_WINDOW, 0);
        auto* view = new PictureView(bitmap, window->Bounds());
        view->extra = std::move(extra);
        window->AddChild(view);
        if (secondView)
            window->AddChild(new BView(BRect(0, 0, 4, 4), "corner", B_FOLLOW_NONE, 0));
        window->Show();
        EXPECT_TRUE(display.WaitIdle());
        composing = display.last;
        return view;
    }

    // A pixel of the window's content, in window coordinates.
    rgb_color At(int x, int y) { return display.PixelAt(20 + x, 20 + y); }

    ComposingDisplay display;
    std::unique_ptr<BApplication> app;
    std::thread runner;
    BWindow* window = nullptr;
    ComposingWindow* composing = nullptr;
};

TEST_F(WindowComposite, APictureOverItsViewColourIsHandedToTheDisplayWithItsAlphaAndColour)
{
    KeptImage* image = nullptr;
    std::unique_ptr<BBitmap> bitmap = picture_of(make_color(102, 157, 207), true, &image);
    PictureView* view = Show(bitmap.get());

    ASSERT_EQ(composing->composites.size(), 1u);
    const CompositeContent& content = composing->composites[0];
    EXPECT_EQ(content.image, image);
    EXPECT_EQ(content.alpha, 95);
    EXPECT_EQ(content.colour, make_color(0, 0, 60));
    // Back-buffer coordinates: the one-pixel border comes first.
    EXPECT_EQ(content.area.Frame(), BRect(1, 1, 100, 80));
    EXPECT_EQ(content.imageOrigin, BPoint(1, 1));
    EXPECT_EQ(content.imageArea, BRect(1, 1, 60, 40));
    EXPECT_EQ(view->draws, 1);
    // Nothing of the window went through its back buffer but the border, drawn apart.
    EXPECT_EQ(composing->backBufferCalls, 0);
    EXPECT_EQ(composing->presents, 0);
    EXPECT_GT(composing->presentedImages, 0);
    // The pixels the program's own drawing would have made, the border included.
    EXPECT_EQ(At(10, 10), make_color(38, 58, 115));
    // Beyond the picture, the view colour alone.
    EXPECT_EQ(At(70, 10), make_color(0, 0, 60));
    EXPECT_TRUE(ColorNear(display.PixelAt(19, 50), make_color(0, 0, 0)));
}

TEST_F(WindowComposite, AnUpdateOfAComposedWindowDrawsNothingIntoTheBackBuffer)
{
    std::unique_ptr<BBitmap> bitmap = picture_of(make_color(255, 255, 255), true);
    PictureView* view = Show(bitmap.get());
    ASSERT_EQ(composing->composites.size(), 1u);

    window->Lock();
    view->Invalidate(BRect(5, 5, 9, 9));
    window->Unlock();
    ASSERT_TRUE(display.WaitIdle());

    EXPECT_EQ(view->draws, 2);
    EXPECT_EQ(composing->backBufferCalls, 0);
    EXPECT_EQ(composing->presents, 0);
    EXPECT_EQ(At(7, 7), make_color(95, 95, 133));
}

struct PlainCase {
    const char* name;
    bool kept;
    std::function<void(BView*)> extra;
    bool secondView;
};

std::ostream& operator<<(std::ostream& out, const PlainCase& c)
{
    return out << c.name;
}

class WindowNotComposed : public WindowComposite, public testing::WithParamInterface<PlainCase> { };

// Whatever keeps a window off the road: it is drawn through its back buffer, with the
// same pixels.
TEST_P(WindowNotComposed, IsDrawnThroughTheBackBufferWithTheSamePixels)
{
    const PlainCase& c = GetParam();
    std::unique_ptr<BBitmap> bitmap = picture_of(make_color(102, 157, 207), c.kept);
    PictureView* view = Show(bitmap.get(), c.extra, c.secondView);

    EXPECT_TRUE(composing->composites.empty());
    EXPECT_GT(composing->presents, 0);
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(At(10, 10), make_color(38, 58, 115));
    // Beyond the picture, the view colour alone.
    EXPECT_EQ(At(70, 10), make_color(0, 0, 60));
    EXPECT_TRUE(ColorNear(display.PixelAt(19, 50), make_color(0, 0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowNotComposed,
    testing::Values(PlainCase { "APictureWithoutADisplayImage", false, nullptr, false },
        PlainCase { "APictureAndMoreDrawing", true,
            [](BView* view) {
                view->SetHighColor(255, 0, 0);
                view->SetDrawingMode(B_OP_COPY);
                view->FillRect(BRect(90, 70, 95, 75));
            },
            false },
        PlainCase { "AViewBesideThePicture", true, nullptr, true }),
    [](const testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

TEST_F(WindowComposite, AComposedWindowThatDrawsMoreIsDrawnWholeThroughTheBackBuffer)
{
    std::unique_ptr<BBitmap> bitmap = picture_of(make_color(102, 157, 207), true);
    std::atomic<bool> more { false };
    PictureView* view = Show(bitmap.get(), [&more](BView* v) {
        if (!more)
            return;
        v->SetHighColor(255, 0, 0);
        v->SetDrawingMode(B_OP_COPY);
        v->FillRect(BRect(90, 70, 95, 75));
    });
    ASSERT_EQ(composing->composites.size(), 1u);

    more = true;
    window->Lock();
    view->Invalidate(BRect(90, 70, 95, 75));
    window->Unlock();
    ASSERT_TRUE(display.WaitIdle());

    // The back buffer held nothing: the whole window, border included, went through it.
    EXPECT_EQ(composing->composites.size(), 1u);
    EXPECT_EQ(display.LastPresented(window).Frame(), BRect(0, 0, 101, 81));
    EXPECT_EQ(At(92, 72), make_color(255, 0, 0));
    EXPECT_EQ(At(10, 10), make_color(38, 58, 115));
    EXPECT_TRUE(ColorNear(display.PixelAt(19, 50), make_color(0, 0, 0)));
}

TEST_F(WindowComposite, AViewThatReachesForThePainterIsDrawnOnceInTheOrderItAskedFor)
{
    std::unique_ptr<BBitmap> bitmap = picture_of(make_color(102, 157, 207), true);
    PictureView* view = Show(bitmap.get(), [](BView* v) {
        // Recorded first, then played before the painter is handed over.
        v->SetHighColor(255, 0, 0);
        v->SetDrawingMode(B_OP_COPY);
        v->FillRect(BRect(80, 60, 89, 69));
        BPrivate::Painter* painter = v->_Painter();
        ASSERT_NE(painter, nullptr);
        // The painter carries the state the recorded calls set.
        painter->FillRect(BRect(85, 65, 94, 74));
    });

    EXPECT_TRUE(composing->composites.empty());
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(At(82, 62), make_color(255, 0, 0));
    EXPECT_EQ(At(92, 72), make_color(255, 0, 0));
    EXPECT_EQ(At(10, 10), make_color(38, 58, 115));
}

TEST(BitmapDisplayImage, ReadingOrWritingThePixelsWaitsForTheDisplayFirst)
{
    KeptImage* image = nullptr;
    std::unique_ptr<BBitmap> bitmap = picture_of(make_color(1, 2, 3), true, &image);
    int before = image->syncs;
    // Size and layout need no pixels.
    EXPECT_EQ(bitmap->BitsLength(), 60 * 40 * 4);
    EXPECT_EQ(image->syncs, before);
    const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
    EXPECT_EQ(image->syncs, before + 1);
    EXPECT_EQ(bits[0], 3);
    uint8 rgb[3] = { 9, 8, 7 };
    bitmap->SetBits(rgb, 3, 0, B_RGB32);
    EXPECT_EQ(image->syncs, before + 2);
    EXPECT_EQ(static_cast<const uint8*>(bitmap->Bits())[0], 7);
}

} // namespace
