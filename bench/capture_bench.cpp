// SPDX-License-Identifier: MIT
// The screen capture, BScreen::ReadBitmap of the whole screen into the backdrop's
// 1601 x 1201 B_RGB32 bitmap, through the X11 back end, with its pixels then read
// (Bits()), beside a memcpy of the bytes it copies (the screen's width x height x 4). The
// roads of the back end run in the same process, on two connections: one through MIT-SHM,
// where the server copies the screen straight into the bitmap's shared memory (or, for
// "ReadScreen", through segments of its own that the client copies out), one through
// plain image requests (CALVENTIDE_X11_NO_SHM=1 when it connects).
//
// "Reused" captures into one bitmap again and again, the way a program that refreshes its
// picture would. "Fresh" makes a new bitmap for every capture, as the program does at its
// start: the cost of its new pages is part of the figure, and the memcpy beside it writes
// to new pages too.
//
// The X server does half of the work in a process of its own, so every figure is wall
// time. Runs on $DISPLAY (bench/run starts a 1600 x 1200 Xvfb for it).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Bitmap.h"
#include "Screen.h"
#include "display/x11/X11Display.h"

namespace {

// The backdrop's snapshot is at least this large, whatever the screen.
const BRect kSnapshotBounds(0, 0, 1600, 1200);

std::unique_ptr<BPrivate::X11Display> sShared;
std::unique_ptr<BPrivate::X11Display> sPlain;

size_t screen_bytes(BPrivate::Display* display)
{
    BRect frame = display->ScreenFrame();
    return size_t(frame.Width() + 1) * size_t(frame.Height() + 1) * 4;
}

void capture(benchmark::State& state, BPrivate::X11Display* display, bool fresh,
    bool throughSegments = false)
{
    if (!display) {
        state.SkipWithError("no such connection to the display");
        return;
    }
    BPrivate::Display::Install(display);
    BScreen screen;
    std::unique_ptr<BBitmap> kept(new BBitmap(kSnapshotBounds, B_RGB32));
    if (screen.ReadBitmap(kept.get()) != B_OK) {
        state.SkipWithError("the capture failed");
        BPrivate::Display::Install(nullptr);
        return;
    }
    for (auto _ : state) {
        if (fresh) {
            BBitmap bitmap(kSnapshotBounds, B_RGB32);
            screen.ReadBitmap(&bitmap);
            benchmark::DoNotOptimize(bitmap.Bits());
        } else if (throughSegments) {
            display->ReadScreen(kept.get(), display->ScreenFrame());
            benchmark::DoNotOptimize(kept->Bits());
        } else {
            screen.ReadBitmap(kept.get());
            benchmark::DoNotOptimize(kept->Bits());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(screen_bytes(display)));
    BPrivate::Display::Install(nullptr);
}

void BM_CaptureShared(benchmark::State& state)
{
    capture(state, sShared.get(), false);
}
BENCHMARK(BM_CaptureShared)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadScreenShared(benchmark::State& state)
{
    capture(state, sShared.get(), false, true);
}
BENCHMARK(BM_ReadScreenShared)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CapturePlain(benchmark::State& state)
{
    capture(state, sPlain.get(), false);
}
BENCHMARK(BM_CapturePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state)
{
    size_t bytes = screen_bytes(sShared ? sShared.get() : sPlain.get());
    std::unique_ptr<uint8[]> from(new uint8[bytes]);
    std::unique_ptr<uint8[]> to(new uint8[bytes]);
    memset(from.get(), 0x80, bytes);
    memset(to.get(), 0, bytes);
    for (auto _ : state) {
        memcpy(to.get(), from.get(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The X server's part of a capture through MIT-SHM alone: the whole screen copied into one
// segment, which nobody reads. No capture through shared memory can take less.
void BM_ServerFillsOneSegment(benchmark::State& state)
{
    if (!sShared || !sShared->UsesSharedMemory()) {
        state.SkipWithError("the display offers no MIT-SHM");
        return;
    }
    xcb_connection_t* connection = sShared->Connection();
    BRect frame = sShared->ScreenFrame();
    uint16_t width = uint16_t(frame.Width() + 1);
    uint16_t height = uint16_t(frame.Height() + 1);
    std::unique_ptr<BPrivate::X11SharedMemory> segment
        = sShared->CreateSharedMemory(screen_bytes(sShared.get()));
    if (!segment || !segment->Attached()) {
        state.SkipWithError("the server refused the segment");
        return;
    }
    for (auto _ : state) {
        free(xcb_shm_get_image_reply(connection,
            xcb_shm_get_image(connection, sShared->Root(), 0, 0, width, height, ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, segment->Segment(), 0),
            nullptr));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(screen_bytes(sShared.get())));
}
BENCHMARK(BM_ServerFillsOneSegment)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureSharedFresh(benchmark::State& state)
{
    capture(state, sShared.get(), true);
}
BENCHMARK(BM_CaptureSharedFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CapturePlainFresh(benchmark::State& state)
{
    capture(state, sPlain.get(), true);
}
BENCHMARK(BM_CapturePlainFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFreshSameBytes(benchmark::State& state)
{
    size_t bytes = screen_bytes(sShared ? sShared.get() : sPlain.get());
    std::unique_ptr<uint8[]> from(new uint8[bytes]);
    memset(from.get(), 0x80, bytes);
    for (auto _ : state) {
        // New pages every time, as a new bitmap gets.
        void* to = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (to == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            return;
        }
        memcpy(to, from.get(), bytes);
        benchmark::ClobberMemory();
        munmap(to, bytes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyFreshSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Every large bitmap gets new pages from the kernel, as the program's one capture
    // does, rather than memory that an earlier bitmap of the benchmark gave back.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);

    unsetenv("CALVENTIDE_X11_NO_SHM");
    sShared = BPrivate::X11Display::Open(nullptr);
    setenv("CALVENTIDE_X11_NO_SHM", "1", 1);
    sPlain = BPrivate::X11Display::Open(nullptr);
    unsetenv("CALVENTIDE_X11_NO_SHM");
    if (!sShared || !sPlain)
        return 1;
    if (!sShared->UsesSharedMemory())
        fprintf(stderr, "capture_bench: the display offers no MIT-SHM; both roads are plain\n");
    BRect frame = sShared->ScreenFrame();
    benchmark::AddCustomContext("screen",
        std::to_string(int(frame.Width() + 1)) + "x" + std::to_string(int(frame.Height() + 1)));
    benchmark::AddCustomContext("shared_memory", sShared->UsesSharedMemory() ? "yes" : "no");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The displays' threads end with their connections.
    sPlain.reset();
    sShared.reset();
    return 0;
}
