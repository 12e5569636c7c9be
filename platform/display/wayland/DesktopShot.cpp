// SPDX-License-Identifier: MIT
#include "DesktopShot.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace BPrivate {

namespace {

    using Clock = std::chrono::steady_clock;

    // The calls of sd-bus this file makes. libsystemd (with the compression and crypto
    // libraries it needs) is loaded when a screenshot is first asked for, not at start:
    // a compositor with screen copy never needs it.
#define CALVENTIDE_SD_BUS_CALLS(X)                                                                 \
    X(sd_bus_call)                                                                                 \
    X(sd_bus_call_async)                                                                           \
    X(sd_bus_call_method)                                                                          \
    X(sd_bus_error_free)                                                                           \
    X(sd_bus_flush_close_unref)                                                                    \
    X(sd_bus_get_events)                                                                           \
    X(sd_bus_get_fd)                                                                               \
    X(sd_bus_get_timeout)                                                                          \
    X(sd_bus_get_unique_name)                                                                      \
    X(sd_bus_match_signal)                                                                         \
    X(sd_bus_message_append)                                                                       \
    X(sd_bus_message_enter_container)                                                              \
    X(sd_bus_message_exit_container)                                                               \
    X(sd_bus_message_get_error)                                                                    \
    X(sd_bus_message_new_method_call)                                                              \
    X(sd_bus_message_read)                                                                         \
    X(sd_bus_message_skip)                                                                         \
    X(sd_bus_message_unref)                                                                        \
    X(sd_bus_open_user)                                                                            \
    X(sd_bus_process)                                                                              \
    X(sd_bus_slot_unref)                                                                           \
    X(sd_bus_wait)

    // One pointer for each call in the list above, with the type taken from the header's own
    // declaration. A call added to the list gets its member here and its lookup in load_sd_bus()
    // without further edits.
    struct SdBus {
#define CALVENTIDE_SD_BUS_POINTER(name) decltype(&::name) name = nullptr;
        CALVENTIDE_SD_BUS_CALLS(CALVENTIDE_SD_BUS_POINTER)
#undef CALVENTIDE_SD_BUS_POINTER
    };

    // Null, with `why`, when libsystemd cannot be loaded or lacks a call; loaded once.
    const SdBus* load_sd_bus(std::string* why)
    {
        // Declared before `loaded`, whose initializer writes to it. The initializer runs once even
        // with several threads, and a failure is kept as well: later calls report the same text
        // without trying again.
        static std::string failure;
        static const SdBus* loaded = []() -> const SdBus* {
            void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                const char* error = dlerror();
                failure = std::string("cannot load libsystemd (") + (error ? error : "?") + ")";
                return nullptr;
            }
            // The table is static because its address outlives the lambda. The library is never
            // closed on success, since the pointers lead into it.
            static SdBus table;
// Expands inside the lambda, so its return ends the loading at the first missing call and a table
// with a null entry is never handed out.
#define CALVENTIDE_SD_BUS_SYMBOL(name)                                                             \
    table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                       \
    if (!table.name) {                                                                             \
        failure = "libsystemd has no " #name;                                                      \
        return nullptr;                                                                            \
    }
            CALVENTIDE_SD_BUS_CALLS(CALVENTIDE_SD_BUS_SYMBOL)
#undef CALVENTIDE_SD_BUS_SYMBOL
            return &table;
        }();
        if (!loaded)
            *why = failure;
        return loaded;
    }

    // Set by DesktopShot::Connect before any call is made.
    const SdBus* sd = nullptr;

    // The largest picture taken in: far beyond any screen, far below what overflows.
    const int64 kMostPixels = int64(16384) * 16384;

    uint64 usec_until(Clock::time_point deadline)
    {
        // A deadline that has passed gives 0; casting the negative rest to unsigned would turn it
        // into a very long wait.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        return left.count() > 0 ? uint64(left.count()) : 0;
    }

    // Takes the most telling text there is: the message, then the error's name, then the errno
    // text. `r` is a negative errno, as sd-bus returns it.
    std::string bus_error_text(const sd_bus_error& error, int r)
    {
        if (error.message && *error.message)
            return error.message;
        if (error.name)
            return error.name;
        return strerror(-r);
    }

    // Reads the a{sv} the message stands at, calling `entry` with each key; `entry` reads
    // or skips the variant and returns false to stop on an error.
    template <typename Entry> int read_dictionary(sd_bus_message* message, Entry entry)
    {
        int r = sd->sd_bus_message_enter_container(message, 'a', "{sv}");
        if (r < 0)
            return r;
        // Entering an entry gives 1 while there is one, 0 at the end of the array and a negative
        // errno on failure, so the loop ends on the last two and the test after it tells them
        // apart.
        while ((r = sd->sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((r = sd->sd_bus_message_read(message, "s", &key)) < 0)
                return r;
            if ((r = entry(std::string(key))) < 0)
                return r;
            // sd-bus refuses to leave a container that still has unread content, which is why
            // `entry` must read or skip the variant even for keys it does not want.
            if ((r = sd->sd_bus_message_exit_container(message)) < 0)
                return r;
        }
        if (r < 0)
            return r;
        return sd->sd_bus_message_exit_container(message);
    }

    struct PortalAnswer {
        bool done = false;
        // Starts as the code for a request that ended without a picture, so only an answer that
        // was really read can turn it into 0, success.
        uint32 code = 2;
        std::string uri;
    };

    // Runs inside sd_bus_process() when the portal's Response signal arrives, and fills the
    // PortalAnswer that CapturePortal() waits on. `done` is set even for an answer that cannot be
    // read, so the wait ends there too.
    int portal_response(sd_bus_message* message, void* data, sd_bus_error*)
    {
        auto* answer = static_cast<PortalAnswer*>(data);
        answer->done = true;
        if (sd->sd_bus_message_read(message, "u", &answer->code) < 0) {
            answer->code = 2;
            return 0;
        }
        // The result is not checked: if the dictionary cannot be read, `uri` may stay empty, and
        // CapturePortal() then fails because it finds no path.
        read_dictionary(message, [&](const std::string& key) {
            if (key != "uri")
                return sd->sd_bus_message_skip(message, "v");
            const char* uri = nullptr;
            int r = sd->sd_bus_message_read(message, "v", "s", &uri);
            // The string belongs to the message, so it is copied before the message goes.
            if (r >= 0 && uri)
                answer->uri = uri;
            return r;
        });
        return 0;
    }

    // An empty `error` means success. The numbers start at 0, so a key missing from the answer is
    // caught by the size checks in CaptureKWinOutput().
    struct KWinAnswer {
        bool done = false;
        std::string error;
        uint32 width = 0;
        uint32 height = 0;
        uint32 stride = 0;
        uint32 format = 0;
    };

    // Receives the answer to CaptureScreen, which holds the picture's size and layout; the pixels
    // come through the pipe. A call that timed out in sd-bus also arrives here, as an error reply.
    int kwin_reply(sd_bus_message* message, void* data, sd_bus_error*)
    {
        auto* answer = static_cast<KWinAnswer*>(data);
        answer->done = true;
        if (const sd_bus_error* error = sd->sd_bus_message_get_error(message)) {
            answer->error = std::string(error->name ? error->name : "")
                + (error->message && *error->message ? std::string(": ") + error->message : "");
            // An error with neither name nor message still needs some text, since an empty one
            // would count as success.
            if (answer->error.empty())
                answer->error = "an error";
            return 0;
        }
        int r = read_dictionary(message, [&](const std::string& key) {
            // Picks the field a key belongs to; other keys are skipped. A value that is not of
            // type "u" makes the read fail, and the whole answer is then reported as unreadable.
            uint32* field = key == "width" ? &answer->width
                : key == "height"          ? &answer->height
                : key == "stride"          ? &answer->stride
                : key == "format"          ? &answer->format
                                           : nullptr;
            if (!field)
                return sd->sd_bus_message_skip(message, "v");
            return sd->sd_bus_message_read(message, "v", "u", field);
        });
        if (r < 0)
            answer->error = "an answer that could not be read";
        return 0;
    }

    // QImage::Format_ARGB32_Premultiplied and Format_RGB32/ARGB32: 32-bit words holding
    // 0xAARRGGBB, as x8r8g8b8 reads them (the screen is opaque).
    bool kwin_format_is_xrgb(uint32 format)
    {
        return format == 4 || format == 5 || format == 6;
    }

} // namespace

DesktopShot::~DesktopShot()
{
    // fBus is set in Connect() after `sd`, so a bus to close implies that the table is loaded.
    if (fBus)
        sd->sd_bus_flush_close_unref(fBus);
}

// Must succeed before HasKWin() or either capture is called, as they use `sd` and fBus without a
// check. PathOfUri() and ReadPng() need neither.
bool DesktopShot::Connect(std::string* why)
{
    sd = load_sd_bus(why);
    if (!sd)
        return false;
    int r = sd->sd_bus_open_user(&fBus);
    if (r < 0) {
        // Left null after a failure so that the destructor has nothing to close.
        fBus = nullptr;
        *why = std::string("there is no session bus (") + strerror(-r) + ")";
        return false;
    }
    return true;
}

bool DesktopShot::HasKWin()
{
    // Empty, as SD_BUS_ERROR_NULL makes it; that macro is a compound literal, not C++.
    sd_bus_error error {};
    sd_bus_message* reply = nullptr;
    // sd-bus stores a "b" as an int, so a C++ bool would be too small to read into.
    int has = 0;
    // Asks the bus itself who owns the name, so KWin does not have to answer. A failed call counts
    // as KWin not being there.
    int r = sd->sd_bus_call_method(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", "org.kde.KWin");
    if (r >= 0)
        sd->sd_bus_message_read(reply, "b", &has);
    sd->sd_bus_message_unref(reply);
    sd->sd_bus_error_free(&error);
    return r >= 0 && has;
}

// Sends the request with the writing end of a pipe, then serves the bus and the pipe in one loop:
// KWin answers with the layout on the bus and writes the pixels to the pipe, in either order. A
// pipe holds little, so waiting for the answer before reading could block the writer.
bool DesktopShot::CaptureKWinOutput(
    const std::string& output, int timeoutMs, Picture* picture, std::string* why)
{
    // One deadline covers the call, the answer and the pixels together, however the time is split
    // between them.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int pipeFds[2];
    // O_NONBLOCK lets the reading loop below empty the pipe and return to the bus. O_CLOEXEC keeps
    // the ends out of programs started meanwhile; one holding the writing end would hide the end
    // of the pixels.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *why = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    sd_bus_message* call = nullptr;
    int r = sd->sd_bus_message_new_method_call(fBus, &call, "org.kde.KWin",
        "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen");
    // Each step runs only if those before it worked, so `r` carries the first failure down to the
    // single check after the call is sent.
    if (r >= 0)
        r = sd->sd_bus_message_append(call, "s", output.c_str());
    if (r >= 0)
        r = sd->sd_bus_message_append(
            call, "a{sv}", 2, "include-cursor", "b", 0, "native-resolution", "b", 1);
    // The message holds a copy of the writing end; ours goes at once, the message's when
    // it has been sent, so that the end of the pixels is seen.
    if (r >= 0)
        r = sd->sd_bus_message_append(call, "h", pipeFds[1]);
    close(pipeFds[1]);
    KWinAnswer answer;
    sd_bus_slot* slot = nullptr;
    if (r >= 0)
        r = sd->sd_bus_call_async(fBus, &slot, call, kwin_reply, &answer, usec_until(deadline));
    sd->sd_bus_message_unref(call);
    if (r < 0) {
        close(pipeFds[0]);
        *why = std::string("cannot ask KWin for a screenshot: ") + strerror(-r);
        return false;
    }
    std::vector<uint8> bytes;
    bool ended = false;
    while (!(answer.done && ended)) {
        // sd-bus may hold messages it has already read from its socket, which poll() would not
        // report, so they are worked off until nothing is left.
        while ((r = sd->sd_bus_process(fBus, nullptr)) > 0) { }
        if (r < 0)
            break;
        // After a refusal no pixels are to be expected, so the pipe is not waited for.
        if (answer.done && !answer.error.empty())
            break;
        // All the rows the answer gives are in: a writer that keeps its end open a while
        // longer is not waited for.
        if (answer.done && answer.height > 0
            && bytes.size() >= size_t(answer.stride) * (answer.height - 1) + answer.width * 4)
            ended = true;
        if (answer.done && ended)
            break;
        // Running out of time just leaves the loop; the checks after it tell from `done` and
        // `ended` what was missing.
        uint64 left = usec_until(deadline);
        if (left == 0)
            break;
        pollfd fds[2] = { { pipeFds[0], POLLIN, 0 },
            { sd->sd_bus_get_fd(fBus), short(sd->sd_bus_get_events(fBus)), 0 } };
        // Microseconds become milliseconds, rounded up so that a rest of 500 gives 1 and not 0,
        // which would spin. The cap makes the loop look again at least once a second: 2500000
        // gives 2501, cut to 1000.
        int wait = int(std::min<uint64>(left / 1000 + 1, 1000));
        uint64 busTimeout = 0;
        // sd-bus gives the time of its own next timeout as an absolute CLOCK_MONOTONIC value in
        // microseconds, with UINT64_MAX for none. Waiting past it would delay the error for a call
        // that has expired.
        if (sd->sd_bus_get_timeout(fBus, &busTimeout) >= 0 && busTimeout != UINT64_MAX) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            uint64 nowUsec = uint64(now.tv_sec) * 1000000 + uint64(now.tv_nsec) / 1000;
            wait = busTimeout <= nowUsec
                ? 0
                : std::min<int>(wait, int((busTimeout - nowUsec) / 1000 + 1));
        }
        // Once the pixels have ended the pipe is left out: a closed one reports a hang-up each
        // time, and poll() would return at once instead of waiting for the bus.
        if (poll(ended ? fds + 1 : fds, ended ? 1 : 2, wait) < 0 && errno != EINTR)
            break;
        if (!ended) {
            uint8 chunk[65536];
            for (;;) {
                ssize_t n = read(pipeFds[0], chunk, sizeof(chunk));
                if (n > 0) {
                    // Bounds what is held in memory to 16384 x 16384 x 4 bytes, 1 GiB, whatever
                    // the writer sends.
                    if (int64(bytes.size()) + n > kMostPixels * 4)
                        break;
                    bytes.insert(bytes.end(), chunk, chunk + n);
                    continue;
                }
                // 0 means that the last writing end is closed. A negative result is mostly an
                // empty pipe, and the loop goes back to poll().
                if (n == 0)
                    ended = true;
                break;
            }
        }
    }
    // Must go before `answer` does: the slot holds a pointer to it, and releasing the slot cancels
    // the callback if the reply has not come.
    sd->sd_bus_slot_unref(slot);
    close(pipeFds[0]);
    if (!answer.done) {
        *why = "KWin did not answer the screenshot in time";
        return false;
    }
    if (!answer.error.empty()) {
        *why = "KWin refused the screenshot (" + answer.error + ")";
        return false;
    }
    if (!ended) {
        *why = "KWin's screenshot did not arrive in time";
        return false;
    }
    // The last row may come without its padding: 100 pixels wide, stride 416 and 3 rows need 2 x
    // 416 + 400 = 1232 bytes. These checks also keep the copy below inside `bytes`, and the limit
    // on pixels keeps width * 4 within an int32.
    if (!kwin_format_is_xrgb(answer.format) || answer.width == 0 || answer.height == 0
        || answer.stride < answer.width * 4 || int64(answer.width) * answer.height > kMostPixels
        || bytes.size() < size_t(answer.stride) * (answer.height - 1) + answer.width * 4) {
        *why = "KWin's screenshot came in a form this program does not read (format "
            + std::to_string(answer.format) + ", " + std::to_string(answer.width) + "x"
            + std::to_string(answer.height) + ", " + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    picture->width = int32(answer.width);
    picture->height = int32(answer.height);
    picture->stride = picture->width * 4;
    picture->pixels.resize(size_t(answer.width) * answer.height);
    // Copies row by row to drop the padding: the target counts 32-bit words and has none, the
    // source counts bytes and steps by the stride.
    for (uint32 y = 0; y < answer.height; y++) {
        memcpy(&picture->pixels[size_t(y) * answer.width], &bytes[size_t(y) * answer.stride],
            size_t(answer.width) * 4);
    }
    return true;
}

// Asks the desktop portal for a screenshot, waits for its Response signal, reads the PNG file that
// the signal names and then deletes it. The method's own reply does not carry the picture's
// address, so a successful call is just the start of the wait.
bool DesktopShot::CapturePortal(int timeoutMs, Picture* picture, std::string* why)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Taken before the request, so that the file's time can show later whether it was made for it.
    time_t asked = time(nullptr);
    const char* unique = nullptr;
    if (sd->sd_bus_get_unique_name(fBus, &unique) < 0 || !unique || unique[0] != ':') {
        *why = "the session bus gave no name";
        return false;
    }
    // The request's object path is known before the call, so that an answer that comes
    // at once is not missed.
    std::string sender = unique + 1;
    // The portal builds the path from the caller's unique name without its colon and with dots
    // made underscores: ":1.42" becomes "1_42". With process id 77 the path ends in
    // "/1_42/calventide77".
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    std::string token = "calventide" + std::to_string(getpid());
    std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    PortalAnswer answer;
    sd_bus_slot* match = nullptr;
    int r = sd->sd_bus_match_signal(fBus, &match, nullptr, request.c_str(),
        "org.freedesktop.portal.Request", "Response", portal_response, &answer);
    if (r < 0) {
        *why = std::string("cannot listen for the screenshot portal: ") + strerror(-r);
        return false;
    }
    // Empty, as SD_BUS_ERROR_NULL makes it; that macro is a compound literal, not C++.
    sd_bus_error error {};
    sd_bus_message* reply = nullptr;
    sd_bus_message* call = nullptr;
    r = sd->sd_bus_message_new_method_call(fBus, &call, "org.freedesktop.portal.Desktop",
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot", "Screenshot");
    if (r >= 0)
        r = sd->sd_bus_message_append(call, "s", "");
    // The handle token makes the portal use the path that is already being listened to; with
    // another token the answer would go elsewhere and the wait would run out.
    if (r >= 0)
        r = sd->sd_bus_message_append(
            call, "a{sv}", 2, "handle_token", "s", token.c_str(), "interactive", "b", 0);
    // At least 1, because sd-bus takes a timeout of 0 as its default one and would wait far past
    // the deadline.
    if (r >= 0)
        r = sd->sd_bus_call(fBus, call, std::max<uint64>(usec_until(deadline), 1), &error, &reply);
    sd->sd_bus_message_unref(call);
    sd->sd_bus_message_unref(reply);
    if (r < 0) {
        *why = "the screenshot portal cannot be used (" + bus_error_text(error, r) + ")";
        sd->sd_bus_error_free(&error);
        sd->sd_bus_slot_unref(match);
        return false;
    }
    // Signals that came in during the call above are queued in sd-bus and handed out by
    // sd_bus_process(), so that runs before any waiting. The wait may end early for other traffic;
    // the loop then checks the answer and the time again.
    while (!answer.done) {
        while ((r = sd->sd_bus_process(fBus, nullptr)) > 0 && !answer.done) { }
        if (r < 0 || answer.done)
            break;
        uint64 left = usec_until(deadline);
        if (left == 0)
            break;
        sd->sd_bus_wait(fBus, left);
    }
    // The match points at `answer` on this stack, so it is released before any of the returns
    // below.
    sd->sd_bus_slot_unref(match);
    if (!answer.done) {
        *why = "the screenshot portal did not answer within "
            + std::to_string(timeoutMs / 1000.0).substr(0, 3) + " s";
        return false;
    }
    if (answer.code != 0) {
        // 1: the user said no; 2: not allowed (a desktop that does not ask, or a
        // permission taken away) or ended otherwise.
        *why = answer.code == 1
            ? "the screenshot portal refused (the user did not allow it)"
            : "the screenshot portal refused (not allowed, or the request ended)";
        return false;
    }
    std::string path = PathOfUri(answer.uri);
    if (path.empty()) {
        *why = "the screenshot portal named no local file (" + answer.uri + ")";
        return false;
    }
    bool read = ReadPng(path, picture, why);
    // The picture was made for this program alone: it does not stay behind. Only a file
    // of the user's own made for this request is deleted, whatever the answer names.
    struct stat status = {};
    // lstat() looks at the name itself, so a symbolic link is not a regular file here and stays.
    // The time may lie up to a second before the request: asked at 1000, a file from 999 still
    // counts. The file goes even when it could not be read as a PNG.
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == getuid()
        && status.st_mtime >= asked - 1)
        unlink(path.c_str());
    return read;
}

// Turns a file URI into a local path, or gives an empty string for another scheme, another host or
// a path that is not absolute.
std::string DesktopShot::PathOfUri(const std::string& uri)
{
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0)
        return "";
    std::string rest = uri.substr(scheme.size());
    // file:///path, or file://localhost/path.
    if (rest.compare(0, 9, "localhost") == 0)
        rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/')
        return "";
    std::string path;
    for (size_t i = 0; i < rest.size(); i++) {
        // Decodes "%20" to a blank, so "/a%20b" gives "/a b"; a percent sign without two hex
        // digits after it is kept as it is. The casts matter because isxdigit() is undefined for
        // negative values, which a plain char can hold.
        if (rest[i] == '%' && i + 2 < rest.size() && isxdigit(uint8(rest[i + 1]))
            && isxdigit(uint8(rest[i + 2]))) {
            char hex[3] = { rest[i + 1], rest[i + 2], 0 };
            char c = char(strtol(hex, nullptr, 16));
            // A NUL would cut the path short.
            if (c == 0)
                return "";
            path += c;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// Reads in libpng's two steps: the first gives the size from the header, the second decodes into
// memory reserved in between. A failure in the first step or an unlikely size leaves `picture`
// untouched.
bool DesktopShot::ReadPng(const std::string& path, Picture* picture, std::string* why)
{
    png_image image;
    // libpng requires the structure to be zeroed and its version set before the first call.
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *why = "cannot read the screenshot " + path + " (" + image.message + ")";
        return false;
    }
    // Checked before memory is reserved, since the size comes from the file. The limit also keeps
    // the casts and the stride below within an int32.
    if (image.width == 0 || image.height == 0 || int64(image.width) * image.height > kMostPixels) {
        png_image_free(&image);
        *why = "the screenshot " + path + " is of an unlikely size";
        return false;
    }
    // Blue, green, red, alpha in memory: the 32-bit words of x8r8g8b8.
    image.format = PNG_FORMAT_BGRA;
    picture->width = int32(image.width);
    picture->height = int32(image.height);
    picture->stride = picture->width * 4;
    picture->pixels.assign(size_t(image.width) * image.height, 0);
    // Converts whatever the file holds to the format set above. The stride counts components,
    // which are single bytes here, so it equals the row's size in bytes.
    if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), picture->stride, nullptr)) {
        *why = "cannot read the screenshot " + path + " (" + image.message + ")";
        png_image_free(&image);
        // Width and height are already set at this point; the empty pixels keep a half-decoded
        // picture from being used.
        picture->pixels.clear();
        return false;
    }
    return true;
}

} // namespace BPrivate
