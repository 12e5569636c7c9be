// SPDX-License-Identifier: MIT
// Each case is one fault that clang's thread-safety analysis must refuse to build (or,
// for Sound, the uses of Mutex.h that it must accept): the annotations are only worth
// something while they are checked, and a macro that quietly became nothing under clang
// would turn every one of them into a comment.
#include "Mutex.h"

using namespace BPrivate;

class Counter {
public:
    void Bump() EXCLUDES(fLock)
    {
        MutexLocker guard(fLock);
        _Bump();
    }
    int Read() EXCLUDES(fLock);
    void Twice();
    void Nested();
    void Wait();
    void Listener();
    int ReadRecursive();
    Mutex& Lock() RETURN_CAPABILITY(fLock) { return fLock; }

private:
    void _Bump() REQUIRES(fLock) { fCount++; }

    Mutex fOuter ACQUIRED_BEFORE(fLock);
    Mutex fLock;
    int fCount GUARDED_BY(fLock) = 0;
    ConditionVariable fChanged;
    RecursiveMutex fRecursive;
    int fDepth GUARDED_BY(fRecursive) = 0;
};

#if defined(CASE_Sound)
int Counter::Read()
{
    MutexLocker guard(fLock);
    return fCount;
}
void Counter::Nested()
{
    MutexLocker outer(fOuter);
    MutexLocker inner(fLock);
    fCount++;
}
void Counter::Wait()
{
    MutexLocker guard(fLock);
    fChanged.wait(guard, [this]() REQUIRES(fLock) { return fCount > 0; });
    guard.unlock();
    guard.lock();
    fCount--;
}
void Counter::Listener()
{
    // Called, as a C library's callback, with the lock held by whoever called the library.
    fRecursive.AssertHeld();
    fDepth++;
}
int Counter::ReadRecursive()
{
    RecursiveMutexLocker guard(fRecursive);
    return fDepth;
}
int ThroughTheAccessor(Counter& counter)
{
    MutexLocker guard(counter.Lock());
    return 0;
}
#elif defined(CASE_ReadWithoutTheLock)
int Counter::Read()
{
    return fCount;
}
#elif defined(CASE_WriteWithoutTheLock)
void Counter::Twice()
{
    fCount += 2;
}
#elif defined(CASE_HelperWithoutTheLock)
void Counter::Twice()
{
    _Bump();
    _Bump();
}
#elif defined(CASE_ExcludedWithTheLock)
void Counter::Twice()
{
    MutexLocker guard(fLock);
    Bump();
}
#elif defined(CASE_OrderBroken)
void Counter::Nested()
{
    MutexLocker inner(fLock);
    MutexLocker outer(fOuter);
    fCount++;
}
#elif defined(CASE_UsedAfterLettingGo)
void Counter::Wait()
{
    MutexLocker guard(fLock);
    guard.unlock();
    fCount--;
}
#elif defined(CASE_RecursiveWithoutTheLock)
int Counter::ReadRecursive()
{
    return fDepth;
}
#else
#error "no case named"
#endif
