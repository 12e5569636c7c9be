// SPDX-License-Identifier: MIT
#include "app/ProcessGuard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "app/AppIdentity.h"

namespace {

// The stack every thread gets at least: fontconfig parsing its configuration and
// FreeType rasterising need far more than a stack limit of a few kilobytes would give.
const size_t MIN_THREAD_STACK = 2 * 1024 * 1024;
// What the main thread's stack may grow to, when a lower limit can be raised: the
// usual default.
const rlim_t WANTED_MAIN_STACK = 8 * 1024 * 1024;

void OpenMissingStandardDescriptors()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one, since those below it are open now.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The main thread's stack grows on demand up to the stack limit as it stands at each
// growth, so a low soft limit is raised (as far as the hard limit lets it). Below that,
// the program ends before it starts anything.
void RaiseMainStack()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur >= WANTED_MAIN_STACK)
        return;
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > WANTED_MAIN_STACK
        ? WANTED_MAIN_STACK
        : limit.rlim_max;
    if (raised.rlim_cur > limit.rlim_cur)
        setrlimit(RLIMIT_STACK, &raised);
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < MIN_THREAD_STACK) {
        char why[96];
        snprintf(why, sizeof why, "a stack limit of %lu KiB (it needs %zu KiB)",
            static_cast<unsigned long>(limit.rlim_cur / 1024), MIN_THREAD_STACK / 1024);
        EndForLackOf(why);
    }
}

void RaiseThreadStacks()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur >= MIN_THREAD_STACK)
        return;
    // New threads take their stack size from the stack limit unless told otherwise;
    // std::thread has no way to tell, so the default itself is raised.
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, MIN_THREAD_STACK) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

[[noreturn]] void OnUncaughtException()
{
    const char* why = "an internal error";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            why = "out of memory";
        } catch (const std::system_error& error) {
            // Threads that cannot be started say EAGAIN: the system's limits are reached.
            why = error.code() == std::errc::resource_unavailable_try_again
                ? "the system refuses another thread"
                : error.what();
        } catch (const std::exception& error) {
            why = error.what();
        } catch (...) {
        }
    }
    EndForLackOf(why);
}

} // namespace

void GuardProcess()
{
    OpenMissingStandardDescriptors();
    // Threads take their default stack size from the limit the process started with, so
    // they are seen to before the limit is raised.
    RaiseThreadStacks();
    RaiseMainStack();
    std::set_terminate(OnUncaughtException);
}

void EndForLackOf(const char* why)
{
    // What the program printed stays printed, unless a thread is stuck in the middle of
    // printing.
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    fprintf(stderr, "%scannot go on: %s\n", ERROR_PREFIX, why);
    _exit(1);
}
