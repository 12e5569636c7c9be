// SPDX-License-Identifier: MIT
// A full redraw of the 1601 x 1201 backdrop (view colour, then the snapshot blended at
// constant alpha 95), through the window's own update path, beside a memcpy of the same
// number of bytes. The display is one that presents nothing, so only drawing is timed.
// Beside it, the same pixel work through the painter alone (no window, messages or
// regions), through pixman on one thread, and in bands that each fill and then blend on
// a thread of their own, show where the update path's time goes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Application.h"
#include "Bitmap.h"
#include "Display.h"
#include "Painter.h"
#include "View.h"
#include "Window.h"

namespace {

constexpr int32 kWidth = 1601;
constexpr int32 kHeight = 1201;

class NullWindow : public BPrivate::DisplayWindow {
public:
    explicit NullWindow(BRect outer)
    {
        fImage = pixman_image_create_bits(
            PIXMAN_x8r8g8b8, int(outer.Width()) + 1, int(outer.Height()) + 1, nullptr, 0);
    }
    ~NullWindow() override { pixman_image_unref(fImage); }
    pixman_image_t* BackBuffer() override { return fImage; }
    void Present(const BPrivate::Region&) override { }
    void Show() override { }
    void Hide() override { }
    void SetFrame(BRect, BRect) override { }
    void SetShape(const BPrivate::Region&) override { }
    void SetTitle(const char*) override { }
    void SetAttributes(window_look, window_feel, uint32) override { }
    void GrabPointer(bool) override { }
    void Activate() override { }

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
        : BView(bitmap->Bounds(), "pictureview", B_FOLLOW_NONE, B_WILL_DRAW)
        , fBitmap(bitmap)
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
// Wall time: the painter shares a large composite out among a few threads.
BENCHMARK(BM_BackdropFullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The backdrop's drawing through the painter, as the window's update does it: the view
// colour copied in and the snapshot at constant alpha over it, in one call.
void BM_BackdropPainterOnly(benchmark::State& state)
{
    BBitmap snapshot(BRect(0, 0, kWidth - 1, kHeight - 1), B_RGB32);
    memset(snapshot.Bits(), 0x80, size_t(snapshot.BitsLength()));
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, nullptr, 0);
    for (auto _ : state) {
        BPrivate::Painter painter(target);
        painter.SetDrawingMode(B_OP_ALPHA);
        painter.SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
        painter.SetHighColor(rgb_color { 0, 0, 0, 95 });
        painter.FillRectAndDrawBitmap(snapshot.Bounds(), rgb_color { 0, 0, 60, 255 }, &snapshot,
            snapshot.Bounds(), snapshot.Bounds());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64(snapshot.BitsLength()));
    pixman_image_unref(target);
}
BENCHMARK(BM_BackdropPainterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two steps straight through pixman on the calling thread alone.
void BM_BackdropPixmanOneThread(benchmark::State& state)
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0x80808080u);
    pixman_image_t* source
        = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, nullptr, 0);
    pixman_color_t tint = BPrivate::to_pixman(rgb_color { 0, 0, 60, 255 });
    pixman_color_t alpha = { 0, 0, 0, uint16_t(95 * 257) };
    pixman_image_t* mask = pixman_image_create_solid_fill(&alpha);
    pixman_box32_t box = { 0, 0, kWidth, kHeight };
    for (auto _ : state) {
        pixman_image_fill_boxes(PIXMAN_OP_SRC, target, &tint, 1, &box);
        pixman_image_composite32(
            PIXMAN_OP_OVER, source, mask, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64(pixels.size() * 4));
    pixman_image_unref(mask);
    pixman_image_unref(target);
    pixman_image_unref(source);
}
BENCHMARK(BM_BackdropPixmanOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two steps in four bands on four threads, each thread filling its own band and
// then blending into it: the fill is shared out too, and each band is blended while its
// rows are still in the cache.
void BM_BackdropBandsFillThenBlend(benchmark::State& state)
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0x80808080u);
    std::vector<uint32_t> target(size_t(kWidth) * kHeight);
    pixman_color_t tint = BPrivate::to_pixman(rgb_color { 0, 0, 60, 255 });
    pixman_color_t alpha = { 0, 0, 0, uint16_t(95 * 257) };
    const int kBands = 4;
    auto band = [&](int index) {
        int top = kHeight * index / kBands;
        int rows = kHeight * (index + 1) / kBands - top;
        pixman_image_t* source = pixman_image_create_bits(
            PIXMAN_x8r8g8b8, kWidth, rows, pixels.data() + size_t(top) * kWidth, kWidth * 4);
        pixman_image_t* destination = pixman_image_create_bits(
            PIXMAN_x8r8g8b8, kWidth, rows, target.data() + size_t(top) * kWidth, kWidth * 4);
        pixman_image_t* mask = pixman_image_create_solid_fill(&alpha);
        pixman_box32_t box = { 0, 0, kWidth, rows };
        pixman_image_fill_boxes(PIXMAN_OP_SRC, destination, &tint, 1, &box);
        pixman_image_composite32(
            PIXMAN_OP_OVER, source, mask, destination, 0, 0, 0, 0, 0, 0, kWidth, rows);
        pixman_image_unref(mask);
        pixman_image_unref(destination);
        pixman_image_unref(source);
    };
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int i = 1; i < kBands; i++)
            workers.emplace_back(band, i);
        band(0);
        for (std::thread& worker : workers)
            worker.join();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64(pixels.size() * 4));
}
BENCHMARK(BM_BackdropBandsFillThenBlend)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
