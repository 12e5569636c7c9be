#include "FontLocator.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FindDirectory.h"
#include "Path.h"

namespace BPrivate {

namespace {

    // The cache file holds three lines: this tag, the identity of the font file with the
    // face's index, and the file's path.
    //
    //   calventide-font 1
    //   <device> <inode> <size> <mtime seconds> <mtime nanoseconds> <face index>
    //   /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    constexpr std::string_view kCacheTag = "calventide-font 1\n";
    constexpr const char* kCacheLeaf = "Calventide.BeOS_font";
    // A path and its identity fit many times over; anything longer is not ours.
    constexpr size_t kCacheLimit = 8192;

    struct Identity {
        uint64 device = 0;
        uint64 inode = 0;
        int64 size = 0;
        int64 seconds = 0;
        int64 nanoseconds = 0;

        bool operator==(const Identity&) const = default;
    };

    bool identify(const std::string& path, Identity* identity)
    {
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        *identity = { uint64(info.st_dev), uint64(info.st_ino), int64(info.st_size),
            int64(info.st_mtim.tv_sec), int64(info.st_mtim.tv_nsec) };
        return true;
    }

    // The file's bytes, if it is a regular file of at most `limit` bytes. Opened without
    // blocking, so that a FIFO in its place cannot hang the start.
    bool read_small_file(const std::string& path, size_t limit, std::string* contents)
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat info;
        bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= limit;
        if (ok) {
            contents->resize(limit + 1);
            size_t filled = 0;
            ssize_t got;
            while ((got = read(fd, contents->data() + filled, contents->size() - filled)) > 0)
                filled += size_t(got);
            ok = got == 0 && filled <= limit;
            contents->resize(filled);
        }
        close(fd);
        return ok;
    }

    // Reads one number followed by `end` from the front of `text`.
    template <typename Number> bool take(std::string_view& text, char end, Number* value)
    {
        auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
        if (error != std::errc() || stop == text.data() + text.size() || *stop != end)
            return false;
        text.remove_prefix(size_t(stop - text.data()) + 1);
        return true;
    }

    bool parse_cache(std::string_view text, FontFile* file, Identity* identity)
    {
        if (!text.starts_with(kCacheTag))
            return false;
        text.remove_prefix(kCacheTag.size());
        if (!take(text, ' ', &identity->device) || !take(text, ' ', &identity->inode)
            || !take(text, ' ', &identity->size) || !take(text, ' ', &identity->seconds)
            || !take(text, ' ', &identity->nanoseconds) || !take(text, '\n', &file->index))
            return false;
        // One absolute path, ending with the file's only other line break.
        if (text.size() < 2 || text.front() != '/' || text.find('\n') != text.size() - 1
            || text.find('\0') != std::string_view::npos)
            return false;
        file->path = text.substr(0, text.size() - 1);
        return file->index >= 0;
    }

    // The face the cache names, where its file is still the one fontconfig chose.
    bool read_cache(const std::string& cacheFile, FontFile* file)
    {
        std::string contents;
        Identity cached;
        Identity now;
        return read_small_file(cacheFile, kCacheLimit, &contents)
            && parse_cache(contents, file, &cached) && identify(file->path, &now) && now == cached;
    }

    // Makes the folders above `file` that are missing, private to the user as the XDG
    // base directory rules ask of a cache directory.
    bool make_directories(const std::string& file)
    {
        for (size_t slash = file.find('/', 1); slash != std::string::npos;
             slash = file.find('/', slash + 1)) {
            if (mkdir(file.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        return true;
    }

    // Replaces the cache file at once: another start reading it meanwhile sees the old
    // contents or the new, never a part. A cache that cannot be written is no error; the
    // next start asks fontconfig again.
    void write_cache(const std::string& cacheFile, const FontFile& file)
    {
        Identity identity;
        if (!identify(file.path, &identity) || file.path.find('\n') != std::string::npos)
            return;
        char numbers[160];
        int length = std::snprintf(numbers, sizeof(numbers), "%llu %llu %lld %lld %lld %d\n",
            (unsigned long long)identity.device, (unsigned long long)identity.inode,
            (long long)identity.size, (long long)identity.seconds, (long long)identity.nanoseconds,
            int(file.index));
        std::string contents
            = std::string(kCacheTag) + std::string(numbers, size_t(length)) + file.path + "\n";

        std::string temporary = cacheFile + ".XXXXXX";
        int fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && make_directories(cacheFile)) {
            temporary = cacheFile + ".XXXXXX";
            fd = mkostemp(temporary.data(), O_CLOEXEC);
        }
        if (fd < 0)
            return;
        size_t written = 0;
        ssize_t put = 0;
        while (written < contents.size()
            && (put = write(fd, contents.data() + written, contents.size() - written)) > 0)
            written += size_t(put);
        bool ok = written == contents.size();
        ok = close(fd) == 0 && ok;
        if (!ok || rename(temporary.c_str(), cacheFile.c_str()) != 0)
            unlink(temporary.c_str());
    }

} // namespace

FontSources default_font_sources()
{
    FontSources sources;
    BPath directory;
    if (find_directory(B_USER_CACHE_DIRECTORY, &directory) == B_OK)
        sources.cacheFile = std::string(directory.Path()) + "/" + kCacheLeaf;
    sources.askFontconfig = match_sans_serif;
    sources.knownFiles = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    };
    return sources;
}

namespace {

    // fontconfig, loaded only when a start has to ask it: most starts find their answer in
    // the cache and never map the library (nor libexpat below it). Its functions are
    // looked up in the global scope, as calls linked the usual way would be, so that a
    // preloaded tracer still stands in front of them.
#define FONTCONFIG_FUNCTIONS(X)                                                                    \
    X(FcConfigCreate)                                                                              \
    X(FcConfigDestroy)                                                                             \
    X(FcConfigParseAndLoad)                                                                        \
    X(FcConfigBuildFonts)                                                                          \
    X(FcConfigSubstitute)                                                                          \
    X(FcDefaultSubstitute)                                                                         \
    X(FcFontMatch)                                                                                 \
    X(FcPatternCreate)                                                                             \
    X(FcPatternDestroy)                                                                            \
    X(FcPatternAddString)                                                                          \
    X(FcPatternAddInteger)                                                                         \
    X(FcPatternAddBool)                                                                            \
    X(FcPatternGetString)                                                                          \
    X(FcPatternGetInteger)                                                                         \
    X(FcPatternGetBool)

    struct Fontconfig {
#define DECLARE(name) decltype(&::name) name = nullptr;
        FONTCONFIG_FUNCTIONS(DECLARE)
#undef DECLARE
    };

    // The library's functions, or null where it is not installed.
    const Fontconfig* fontconfig()
    {
        static const Fontconfig* loaded = []() -> const Fontconfig* {
            if (!dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_GLOBAL))
                return nullptr;
            static Fontconfig fc;
            bool all = true;
#define FIND(name)                                                                                 \
    fc.name = reinterpret_cast<decltype(fc.name)>(dlsym(RTLD_DEFAULT, #name));                     \
    all = all && fc.name;
            FONTCONFIG_FUNCTIONS(FIND)
#undef FIND
            return all ? &fc : nullptr;
        }();
        return loaded;
    }

} // namespace

bool match_sans_serif(FontFile* file)
{
    const Fontconfig* fc = fontconfig();
    if (!fc)
        return false;
    // A configuration of our own rather than fontconfig's global one: where the
    // configuration file cannot be read, fontconfig would print an error and carry on with
    // a fallback, where this says nothing and leaves the well-known files to serve. It
    // also goes again once it has answered.
    FcConfig* config = fc->FcConfigCreate();
    if (!config)
        return false;
    bool found = false;
    FcPattern* pattern = nullptr;
    FcPattern* match = nullptr;
    if (fc->FcConfigParseAndLoad(config, nullptr, FcFalse) && fc->FcConfigBuildFonts(config)
        && (pattern = fc->FcPatternCreate())) {
        fc->FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        fc->FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        fc->FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        fc->FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        fc->FcConfigSubstitute(config, pattern, FcMatchPattern);
        fc->FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        match = fc->FcFontMatch(config, pattern, &result);
    }
    // A match that is not scalable does not count: it could not be drawn at our size.
    FcChar8* path = nullptr;
    FcBool scalable = FcFalse;
    if (match && fc->FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch
        && fc->FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
        file->path = reinterpret_cast<const char*>(path);
        int index = 0;
        file->index
            = fc->FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
        found = true;
    }
    if (match)
        fc->FcPatternDestroy(match);
    if (pattern)
        fc->FcPatternDestroy(pattern);
    fc->FcConfigDestroy(config);
    return found;
}

bool locate_font(
    const FontSources& sources, const std::function<bool(const FontFile&)>& open, FontFile* found)
{
    FontFile file;
    if (!sources.cacheFile.empty() && read_cache(sources.cacheFile, &file) && open(file)) {
        *found = file;
        return true;
    }
    if (sources.askFontconfig && sources.askFontconfig(&file) && open(file)) {
        if (!sources.cacheFile.empty())
            write_cache(sources.cacheFile, file);
        *found = file;
        return true;
    }
    for (const std::string& path : sources.knownFiles) {
        if (open(FontFile { path, 0 })) {
            *found = FontFile { path, 0 };
            return true;
        }
    }
    return false;
}

} // namespace BPrivate
