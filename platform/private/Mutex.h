// SPDX-License-Identifier: MIT
// A mutex that Clang's thread-safety analysis understands, and the annotations with
// which a class says what each of its locks guards and what its methods need held:
//
//     Mutex fLock;
//     std::map<int, Entry> fEntries GUARDED_BY(fLock);
//     Entry* _Find(int key) REQUIRES(fLock);
//     Mutex fOuter ACQUIRED_BEFORE(fLock);
//
// Built with clang and -Wthread-safety (./setup test does), a member touched without
// its lock or a method called without what it requires is a compile error; with
// -Wthread-safety-beta too (CMakeLists.txt adds it), so is a lock taken in one function
// against the declared order. With other compilers the annotations are nothing and Mutex
// is a plain std::mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Assert.h"

#if defined(__clang__)
#define BPRIVATE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BPRIVATE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) BPRIVATE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY BPRIVATE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) BPRIVATE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) BPRIVATE_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) BPRIVATE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) BPRIVATE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) BPRIVATE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) BPRIVATE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) BPRIVATE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) BPRIVATE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) BPRIVATE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) BPRIVATE_THREAD_ANNOTATION(lock_returned(x))
#define ASSERT_CAPABILITY(x) BPRIVATE_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS BPRIVATE_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace BPrivate {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { fMutex.lock(); }
    void unlock() RELEASE() { fMutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return fMutex.try_lock(); }

private:
    std::mutex fMutex;
};

// Holds a Mutex for its scope. It can let go and take it again within the scope, as a
// condition variable does while it waits (ConditionVariable below takes it).
class SCOPED_CAPABILITY MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex) ACQUIRE(mutex)
        : fMutex(mutex)
    {
        fMutex.lock();
    }
    ~MutexLocker() RELEASE()
    {
        if (fHeld)
            fMutex.unlock();
    }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

    void lock() ACQUIRE()
    {
        fMutex.lock();
        fHeld = true;
    }
    void unlock() RELEASE()
    {
        fHeld = false;
        fMutex.unlock();
    }

private:
    Mutex& fMutex;
    bool fHeld = true;
};

// Waits with a MutexLocker: the lock is let go while waiting and held again on return,
// so to the analysis it is held throughout.
using ConditionVariable = std::condition_variable_any;

// A lock its holder may take again, for state whose handlers call back into what takes
// it (the Wayland display's listeners). The analysis knows no such lock: it checks what
// one function does with it as it would a Mutex's (a second take in the same function
// is an error; a take in a function called with it held is not seen). A function that
// runs with it held by whoever called it through a C library (a listener) says so with
// AssertHeld, which checks it in Debug and sanitizer builds.
class CAPABILITY("mutex") RecursiveMutex {
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() ACQUIRE()
    {
        fMutex.lock();
        fOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        fDepth++;
    }
    void unlock() RELEASE()
    {
        if (--fDepth == 0)
            fOwner.store(std::thread::id(), std::memory_order_relaxed);
        fMutex.unlock();
    }
    // Whether the calling thread holds it.
    bool HeldHere() const
    {
        return fOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    void AssertHeld() const ASSERT_CAPABILITY(this) { BPRIVATE_ASSERT(HeldHere()); }

private:
    std::recursive_mutex fMutex;
    // The holder, and how often it took it: written by the holder alone.
    std::atomic<std::thread::id> fOwner;
    int fDepth = 0;
};

// Holds a RecursiveMutex for its scope.
class SCOPED_CAPABILITY RecursiveMutexLocker {
public:
    explicit RecursiveMutexLocker(RecursiveMutex& mutex) ACQUIRE(mutex)
        : fMutex(mutex)
    {
        fMutex.lock();
    }
    ~RecursiveMutexLocker() RELEASE() { fMutex.unlock(); }
    RecursiveMutexLocker(const RecursiveMutexLocker&) = delete;
    RecursiveMutexLocker& operator=(const RecursiveMutexLocker&) = delete;

private:
    RecursiveMutex& fMutex;
};

} // namespace BPrivate
