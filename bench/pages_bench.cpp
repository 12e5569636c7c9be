// SPDX-License-Identifier: MIT
// New memory for a screen-sized image, the backdrop's 1603 x 1203 back buffer (its content
// and its one-pixel border): what the kernel takes to hand over the pages, by the ways the
// X11 back end could ask for them. Shared-memory segments are memfd-backed (the MIT-SHM
// road); plain memory is what a bitmap gets. Each iteration maps new memory, makes every
// page present, and unmaps it again (untimed). The ways that touch every page write it
// too, as drawing would; the warm memset beside them is that writing alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "display/x11/X11SharedMemory.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

const size_t kBytes = size_t(1603) * 1203 * 4;

enum Memory { kPlain, kShared };
enum Fill { kPopulateOneThread, kPopulateBackEnd, kFallocate, kFirstTouch };

void pages(benchmark::State& state, Memory memory, Fill fill)
{
    for (auto _ : state) {
        int fd = -1;
        void* data = nullptr;
        if (memory == kShared) {
            fd = memfd_create("pages-bench", MFD_CLOEXEC);
            if (fd < 0 || ftruncate(fd, off_t(kBytes)) != 0) {
                state.SkipWithError("memfd_create failed");
                return;
            }
            if (fill == kFallocate && fallocate(fd, 0, 0, off_t(kBytes)) != 0) {
                state.SkipWithError("fallocate failed");
                return;
            }
            data = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        } else {
            data
                = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        }
        if (data == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            return;
        }
        switch (fill) {
        case kPopulateOneThread:
            madvise(data, kBytes, MADV_POPULATE_WRITE);
            break;
        case kPopulateBackEnd:
            BPrivate::X11SharedMemory::Populate(data, kBytes);
            break;
        case kFallocate:
            // The pages are in the file already; mapping them in is left to the first
            // touch, as it would be.
            memset(data, 0, kBytes);
            break;
        case kFirstTouch:
            memset(data, 0, kBytes);
            break;
        }
        benchmark::ClobberMemory();
        // Giving the pages back is not part of getting them.
        state.PauseTiming();
        munmap(data, kBytes);
        if (fd >= 0)
            close(fd);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}

void BM_PlainFirstTouch(benchmark::State& state)
{
    pages(state, kPlain, kFirstTouch);
}
void BM_PlainPopulateOneThread(benchmark::State& state)
{
    pages(state, kPlain, kPopulateOneThread);
}
void BM_PlainPopulateBackEnd(benchmark::State& state)
{
    pages(state, kPlain, kPopulateBackEnd);
}
void BM_SharedFirstTouch(benchmark::State& state)
{
    pages(state, kShared, kFirstTouch);
}
void BM_SharedPopulateOneThread(benchmark::State& state)
{
    pages(state, kShared, kPopulateOneThread);
}
void BM_SharedPopulateBackEnd(benchmark::State& state)
{
    pages(state, kShared, kPopulateBackEnd);
}
void BM_SharedFallocateThenTouch(benchmark::State& state)
{
    pages(state, kShared, kFallocate);
}
void BM_MemsetWarm(benchmark::State& state)
{
    void* data = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    memset(data, 1, kBytes);
    for (auto _ : state) {
        memset(data, 0, kBytes);
        benchmark::ClobberMemory();
    }
    munmap(data, kBytes);
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}

BENCHMARK(BM_PlainFirstTouch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPopulateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPopulateBackEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedFirstTouch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedPopulateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedPopulateBackEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedFallocateThenTouch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
