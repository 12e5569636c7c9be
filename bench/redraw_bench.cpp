// A full redraw of the 1601 x 1201 backdrop (view colour, then the snapshot blended at
// constant alpha 95), through the window's own update path, beside a memcpy of the same
// number of bytes. The display is one that presents nothing, so only drawing is timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Application.h"
#include "Bitmap.h"
#include "Display.h"
#include "View.h"
#include "Window.h"

namespace {

constexpr int32 kWidth = 1601;
constexpr int32 kHeight = 1201;

class NullWindow : public BPrivate::DisplayWindow {
public:
    explicit NullWindow(BRect outer)
    {
        fImage = pixman_image_create_bits(PIXMAN_x8r8g8b8, int(outer.Width()) + 1,
            int(outer.Height()) + 1, nullptr, 0);
    }
    ~NullWindow() override { pixman_image_unref(fImage); }
    pixman_image_t* BackBuffer() override { return fImage; }
    void Present(const BPrivate::Region&) override {}
    void Show() override {}
    void Hide() override {}
    void SetFrame(BRect, BRect) override {}
    void SetShape(const BPrivate::Region&) override {}
    void SetTitle(const char*) override {}
    void SetAttributes(window_look, window_feel, uint32) override {}
    void GrabPointer(bool) override {}
    void Activate() override {}

private:
    pixman_image_t* fImage;
};

class NullDisplay : public BPrivate::Display {
public:
    BRect ScreenFrame() override { return BRect(0, 0, kWidth - 1, kHeight - 1); }
    status_t ReadScreen(BBitmap*, BRect) override { return B_OK; }
    std::unique_ptr<BPrivate::DisplayWindow> CreateWindow(const BPrivate::WindowSpec& spec) override
    {
        return std::make_unique<NullWindow>(spec.outer);
    }
};

class SnapshotView : public BView {
public:
    explicit SnapshotView(BBitmap* bitmap)
        : BView(bitmap->Bounds(), "pictureview", B_FOLLOW_NONE, B_WILL_DRAW), fBitmap(bitmap)
    {
    }
    void Draw(BRect) override { DrawBitmap(fBitmap, BPoint(0, 0)); }

private:
    BBitmap* fBitmap;
};

void BM_BackdropFullRedraw(benchmark::State& state)
{
    NullDisplay display;
    BPrivate::Display::Install(&display);
    {
        BApplication app("application/x-vnd.bench");
        BBitmap snapshot(BRect(0, 0, kWidth - 1, kHeight - 1), B_RGB32);
        memset(snapshot.Bits(), 0x80, size_t(snapshot.BitsLength()));
        auto* window = new BWindow(snapshot.Bounds(), "backdrop", B_BORDERED_WINDOW, 0);
        auto* view = new SnapshotView(&snapshot);
        view->SetViewColor(0, 0, 60);
        view->SetDrawingMode(B_OP_ALPHA);
        view->SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
        view->SetHighColor(0, 0, 0, 95);
        window->AddChild(view);
        window->Show();
        for (auto _ : state) {
            window->Lock();
            view->Invalidate();
            window->UpdateIfNeeded();
            window->Unlock();
        }
        state.SetBytesProcessed(state.iterations() * int64(snapshot.BitsLength()));
        window->Lock();
        window->Quit();
        window->Unlock();
    }
    BPrivate::Display::Install(nullptr);
}
BENCHMARK(BM_BackdropFullRedraw)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state)
{
    size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8> from(bytes, 0x80), to(bytes, 0);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64(bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
