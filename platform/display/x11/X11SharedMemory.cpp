// SPDX-License-Identifier: MIT
#include "X11SharedMemory.h"
#include "XcbReply.h"

#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace BPrivate {

void X11SharedMemory::Populate(void* data, size_t size)
{
    // Whole pages inside the range only: the ones at its ends may belong to others.
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end <= start)
        return;
    // The kernel clears each new page, which for a screenful takes milliseconds; a few
    // threads share that work for large ranges. Older kernels do not know the advice:
    // the pages then fault in as they are used.
    const uintptr_t kPerThread = 2 * 1024 * 1024;
    uintptr_t threads = std::min<uintptr_t>({ 4, std::max(1u, std::thread::hardware_concurrency()),
        std::max<uintptr_t>(1, (end - start) / kPerThread) });
    uintptr_t chunk = ((end - start) / threads + page - 1) & ~(page - 1);
    auto populate = [](uintptr_t from, uintptr_t to) {
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    std::vector<std::thread> helpers;
    for (uintptr_t i = 1; i < threads; i++) {
        uintptr_t from = start + i * chunk;
        if (from < end)
            helpers.emplace_back(populate, from, std::min(end, from + chunk));
    }
    populate(start, std::min(end, start + chunk));
    for (std::thread& helper : helpers)
        helper.join();
}

std::unique_ptr<X11SharedMemory> X11SharedMemory::Create(
    xcb_connection_t* connection, size_t size, Kind kind)
{
    if (size == 0)
        return nullptr;
    // Whole pages: the server maps the segment, and a short last page would fault there.
    long page = sysconf(_SC_PAGESIZE);
    size = (size + size_t(page) - 1) / size_t(page) * size_t(page);

    std::unique_ptr<X11SharedMemory> memory(new X11SharedMemory());
    memory->fConnection = connection;
    memory->fSize = size;
    if (kind == kFileDescriptor) {
        int fd = memfd_create("calventide-x11", MFD_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (ftruncate(fd, off_t(size)) != 0) {
            close(fd);
            return nullptr;
        }
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        memory->fData = data;
        Populate(data, size);
        memory->fSegment = xcb_generate_id(connection);
        // xcb closes the descriptor once it has been sent.
        memory->fAttachCookie = xcb_shm_attach_fd_checked(connection, memory->fSegment, fd, 0);
        return memory;
    }

    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* data = shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    memory->fData = data;
    Populate(data, size);
    memory->fSystemVId = id;
    memory->fSegment = xcb_generate_id(connection);
    memory->fAttachCookie = xcb_shm_attach_checked(connection, memory->fSegment, uint32(id), 0);
    return memory;
}

bool X11SharedMemory::Attached()
{
    if (fState == 0) {
        fState = await_check(fConnection, fAttachCookie) ? -1 : 1;
        // Both sides hold the System V segment now (or never will): marking it removed
        // lets the kernel free it when the last of them lets go, even after a crash.
        if (fSystemVId >= 0) {
            shmctl(fSystemVId, IPC_RMID, nullptr);
        }
    }
    return fState > 0;
}

X11SharedMemory::~X11SharedMemory()
{
    if (fState >= 0 && fSegment && !xcb_connection_has_error(fConnection)) {
        // Detaching an unconfirmed segment is harmless: a refused one gives an error event.
        xcb_shm_detach(fConnection, fSegment);
        xcb_flush(fConnection);
    }
    if (fSystemVId >= 0) {
        if (fState == 0)
            shmctl(fSystemVId, IPC_RMID, nullptr);
        shmdt(fData);
    } else if (fData) {
        munmap(fData, fSize);
    }
}

} // namespace BPrivate
