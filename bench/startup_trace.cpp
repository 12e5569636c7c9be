// SPDX-License-Identifier: MIT
// A timeline of the program's start-up from the outside: a library loaded ahead of the
// others (LD_PRELOAD) that stands in front of the calls that start-up makes into its
// shared libraries, and writes one line for each call worth seeing, with its time since
// the program's exec and how long it took. The program itself is unchanged.
//
//   STARTUP_TRACE_OUT=FILE  where the lines go (nothing is traced without it)
//   STARTUP_TRACE_T0=NS     the exec's time on CLOCK_MONOTONIC in nanoseconds, as
//                           startup_bench --trace-env sets it; else the library's loading
//
// Calls that happen often (locks, compositing) are written only when they take long.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int sOut = -1;
int64_t sStart = 0;

int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

__attribute__((constructor)) void open_trace()
{
    const char* out = getenv("STARTUP_TRACE_OUT");
    const char* t0 = getenv("STARTUP_TRACE_T0");
    sStart = t0 && *t0 ? strtoll(t0, nullptr, 10) : now_ns();
    if (out && *out)
        sOut = open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (sOut >= 0) {
        char line[96];
        int n = snprintf(line, sizeof(line), "%9.3f ms  %6ld  (trace library loaded)\n",
            double(now_ns() - sStart) / 1e6, long(syscall(SYS_gettid)));
        if (write(sOut, line, size_t(n)) < 0) { }
    }
}

void note(int64_t begin, int64_t end, const char* what, const char* format = "", ...)
{
    if (sOut < 0)
        return;
    char detail[160] = "";
    va_list args;
    va_start(args, format);
    vsnprintf(detail, sizeof(detail), format, args);
    va_end(args);
    char line[320];
    int n = snprintf(line, sizeof(line), "%9.3f ms  %6ld  %-34s %8.3f ms  %s\n",
        double(begin - sStart) / 1e6, long(syscall(SYS_gettid)), what, double(end - begin) / 1e6,
        detail);
    if (n > 0 && write(sOut, line, size_t(n)) < 0) { }
}

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The wrapped functions, declared with plain types so that no library header is needed.
// Each finds the next definition of its name (the library's own) on its first call.
#define NEXT(name) static const auto next = real<decltype(&name)>(#name)

extern "C" {

// ---- X ----

void* xcb_connect(const char* display, int* screen)
{
    NEXT(xcb_connect);
    int64_t begin = now_ns();
    void* result = next(display, screen);
    note(begin, now_ns(), "xcb_connect");
    return result;
}

void* xcb_request_check(void* c, unsigned cookie)
{
    NEXT(xcb_request_check);
    int64_t begin = now_ns();
    void* result = next(c, cookie);
    note(begin, now_ns(), "xcb_request_check (round trip)");
    return result;
}

// Every reply of every extension is waited for here: a round trip, when it takes long.
void* xcb_wait_for_reply(void* c, unsigned request, void** e)
{
    NEXT(xcb_wait_for_reply);
    int64_t begin = now_ns();
    void* result = next(c, request, e);
    int64_t end = now_ns();
    if (end - begin > 100000)
        note(begin, end, "xcb_wait_for_reply (waited)", "request %u", request);
    return result;
}

void* xcb_intern_atom_reply(void* c, unsigned cookie, void** e)
{
    NEXT(xcb_intern_atom_reply);
    int64_t begin = now_ns();
    void* result = next(c, cookie, e);
    int64_t end = now_ns();
    if (end - begin > 100000)
        note(begin, end, "xcb_intern_atom_reply (waited)");
    return result;
}

void* xcb_shm_query_version_reply(void* c, unsigned cookie, void** e)
{
    NEXT(xcb_shm_query_version_reply);
    int64_t begin = now_ns();
    void* result = next(c, cookie, e);
    note(begin, now_ns(), "xcb_shm_query_version_reply");
    return result;
}

void* xcb_shm_get_image_reply(void* c, unsigned cookie, void** e)
{
    NEXT(xcb_shm_get_image_reply);
    int64_t begin = now_ns();
    void* result = next(c, cookie, e);
    note(begin, now_ns(), "xcb_shm_get_image_reply");
    return result;
}

void* xcb_get_image_reply(void* c, unsigned cookie, void** e)
{
    NEXT(xcb_get_image_reply);
    int64_t begin = now_ns();
    void* result = next(c, cookie, e);
    note(begin, now_ns(), "xcb_get_image_reply");
    return result;
}

unsigned xcb_map_window(void* c, unsigned window)
{
    NEXT(xcb_map_window);
    int64_t begin = now_ns();
    unsigned result = next(c, window);
    note(begin, now_ns(), "xcb_map_window", "0x%x", window);
    return result;
}

unsigned xcb_shm_put_image(void* c, unsigned drawable, unsigned gc, unsigned short tw,
    unsigned short th, unsigned short sx, unsigned short sy, unsigned short sw, unsigned short sh,
    short dx, short dy, unsigned char depth, unsigned char format, unsigned char send, unsigned seg,
    unsigned offset)
{
    NEXT(xcb_shm_put_image);
    int64_t begin = now_ns();
    unsigned result
        = next(c, drawable, gc, tw, th, sx, sy, sw, sh, dx, dy, depth, format, send, seg, offset);
    note(begin, now_ns(), "xcb_shm_put_image", "0x%x %ux%u at (%u,%u)", drawable, sw, sh, sx, sy);
    return result;
}

unsigned xcb_put_image(void* c, unsigned char format, unsigned drawable, unsigned gc,
    unsigned short w, unsigned short h, short x, short y, unsigned char pad, unsigned char depth,
    unsigned length, const unsigned char* data)
{
    NEXT(xcb_put_image);
    int64_t begin = now_ns();
    unsigned result = next(c, format, drawable, gc, w, h, x, y, pad, depth, length, data);
    note(begin, now_ns(), "xcb_put_image", "0x%x %ux%u at (%d,%d)", drawable, w, h, x, y);
    return result;
}

int xkb_x11_setup_xkb_extension(void* c, unsigned short major, unsigned short minor, int flags,
    unsigned short* majorOut, unsigned short* minorOut, unsigned char* event, unsigned char* error)
{
    NEXT(xkb_x11_setup_xkb_extension);
    int64_t begin = now_ns();
    int result = next(c, major, minor, flags, majorOut, minorOut, event, error);
    note(begin, now_ns(), "xkb_x11_setup_xkb_extension");
    return result;
}

void* xkb_x11_keymap_new_from_device(void* context, void* c, int device, int flags)
{
    NEXT(xkb_x11_keymap_new_from_device);
    int64_t begin = now_ns();
    void* result = next(context, c, device, flags);
    note(begin, now_ns(), "xkb_x11_keymap_new_from_device");
    return result;
}

// ---- Fonts ----

// Called only where the font cache has no answer: fontconfig's configuration and font
// list, loaded into a configuration of the program's own.
int FcConfigParseAndLoad(void* config, const unsigned char* file, int complain)
{
    NEXT(FcConfigParseAndLoad);
    int64_t begin = now_ns();
    int result = next(config, file, complain);
    note(begin, now_ns(), "FcConfigParseAndLoad", "%s", file ? (const char*)file : "(default)");
    return result;
}

int FcConfigBuildFonts(void* config)
{
    NEXT(FcConfigBuildFonts);
    int64_t begin = now_ns();
    int result = next(config);
    note(begin, now_ns(), "FcConfigBuildFonts");
    return result;
}

int FcConfigSubstitute(void* config, void* pattern, int kind)
{
    NEXT(FcConfigSubstitute);
    int64_t begin = now_ns();
    int result = next(config, pattern, kind);
    note(begin, now_ns(), "FcConfigSubstitute",
        config ? "" : "(loads the global configuration on first use)");
    return result;
}

void* FcFontMatch(void* config, void* pattern, void* result)
{
    NEXT(FcFontMatch);
    int64_t begin = now_ns();
    void* match = next(config, pattern, result);
    note(begin, now_ns(), "FcFontMatch");
    return match;
}

int FT_Init_FreeType(void** library)
{
    NEXT(FT_Init_FreeType);
    int64_t begin = now_ns();
    int result = next(library);
    note(begin, now_ns(), "FT_Init_FreeType");
    return result;
}

int FT_New_Face(void* library, const char* path, long index, void** face)
{
    NEXT(FT_New_Face);
    int64_t begin = now_ns();
    int result = next(library, path, index, face);
    note(begin, now_ns(), "FT_New_Face", "%s", path);
    return result;
}

// ---- Memory, threads, pixels ----

int madvise(void* address, size_t length, int advice)
{
    NEXT(madvise);
    int64_t begin = now_ns();
    int result = next(address, length, advice);
    note(begin, now_ns(), "madvise", "%zu KiB, advice %d", length / 1024, advice);
    return result;
}

int memfd_create(const char* name, unsigned flags)
{
    NEXT(memfd_create);
    int64_t begin = now_ns();
    int result = next(name, flags);
    note(begin, now_ns(), "memfd_create", "%s", name);
    return result;
}

int pthread_create(
    pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* argument)
{
    NEXT(pthread_create);
    int64_t begin = now_ns();
    int result = next(thread, attr, routine, argument);
    note(begin, now_ns(), "pthread_create");
    return result;
}

// Looked up through dlsym this would recurse, since dlsym takes locks itself; glibc
// exports the function under a second name too.
int __pthread_mutex_lock(pthread_mutex_t* mutex);

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    int64_t begin = now_ns();
    int result = __pthread_mutex_lock(mutex);
    int64_t end = now_ns();
    if (end - begin > 200000)
        note(begin, end, "pthread_mutex_lock (waited)", "%p", static_cast<void*>(mutex));
    return result;
}

void pixman_image_composite32(int op, void* src, void* mask, void* dst, int sx, int sy, int mx,
    int my, int dx, int dy, int w, int h)
{
    NEXT(pixman_image_composite32);
    int64_t begin = now_ns();
    next(op, src, mask, dst, sx, sy, mx, my, dx, dy, w, h);
    int64_t end = now_ns();
    if (end - begin > 100000)
        note(begin, end, "pixman_image_composite32", "op %d, %dx%d", op, w, h);
}

int pixman_image_fill_boxes(int op, void* dst, const void* color, int n, const void* boxes)
{
    NEXT(pixman_image_fill_boxes);
    int64_t begin = now_ns();
    int result = next(op, dst, color, n, boxes);
    int64_t end = now_ns();
    if (end - begin > 100000)
        note(begin, end, "pixman_image_fill_boxes", "%d boxes", n);
    return result;
}

} // extern "C"
