// SPDX-License-Identifier: MIT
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
#include <algorithm>
#include <string_view>

#include "FindDirectory.h"
#include "Path.h"

namespace BPrivate {

namespace {

    // The cache file holds this tag, the identity of the font file with the face's index,
    // the file's path, then the environment that chose fontconfig's configuration (one
    // line, each variable as NAME=value or NAME unset, separated by NUL-free tabs), then a
    // line for each configuration file or folder: its identity, or five dashes where it did
    // not exist, and its path.
    //
    //   calventide-font 2
    //   <device> <inode> <size> <mtime seconds> <mtime nanoseconds> <face index>
    //   /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    //   env FONTCONFIG_FILE	FONTCONFIG_PATH	...	HOME=/home/user	...
    //   <device> <inode> <size> <mtime seconds> <mtime nanoseconds> /etc/fonts/fonts.conf
    //   - - - - - /home/user/.config/fontconfig/fonts.conf
    constexpr std::string_view kCacheTag = "calventide-font 2\n";
    constexpr const char* kCacheLeaf = "Calventide.BeOS_font";
    // A few hundred configuration files fit; anything longer is not ours.
    constexpr size_t kCacheLimit = 64 * 1024;
    // The environment variables that decide which configuration fontconfig reads.
    constexpr const char* kConfigurationVariables[]
        = { "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME", "XDG_CONFIG_HOME" };

    struct Identity {
        uint64 device = 0;
        uint64 inode = 0;
        int64 size = 0;
        int64 seconds = 0;
        int64 nanoseconds = 0;

        bool operator==(const Identity&) const = default;
    };

    bool identify(const std::string& path, Identity* identity, bool anyKind = false)
    {
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || (!anyKind && !S_ISREG(info.st_mode)))
            return false;
        *identity = { uint64(info.st_dev), uint64(info.st_ino), int64(info.st_size),
            int64(info.st_mtim.tv_sec), int64(info.st_mtim.tv_nsec) };
        return true;
    }

    // The line of the environment that decides fontconfig's configuration, without its
    // line break.
    std::string environment_line()
    {
        std::string line = "env";
        for (const char* name : kConfigurationVariables) {
            const char* value = getenv(name);
            line += line.size() == 3 ? " " : "\t";
            line += name;
            if (value) {
                line += "=";
                for (const char* c = value; *c; c++)
                    line += *c == '\n' || *c == '\t' ? '?' : *c;
            }
        }
        return line;
    }

    // A configuration file's or folder's line, without its line break: its identity, or
    // dashes where it does not exist.
    std::string configuration_line(const std::string& path)
    {
        Identity identity;
        if (!identify(path, &identity, true))
            return "- - - - - " + path;
        char numbers[128];
        int length = std::snprintf(numbers, sizeof(numbers), "%llu %llu %lld %lld %lld ",
            (unsigned long long)identity.device, (unsigned long long)identity.inode,
            (long long)identity.size, (long long)identity.seconds, (long long)identity.nanoseconds);
        return std::string(numbers, size_t(length)) + path;
    }

    // Whether the environment and every configuration file and folder after the font's
    // path in the cache are as they were.
    bool configuration_unchanged(std::string_view text)
    {
        size_t end = text.find('\n');
        if (end == std::string_view::npos || text.substr(0, end) != environment_line())
            return false;
        text.remove_prefix(end + 1);
        while (!text.empty()) {
            end = text.find('\n');
            if (end == std::string_view::npos)
                return false;
            std::string_view line = text.substr(0, end);
            // The path follows the fifth space.
            size_t at = 0;
            for (int field = 0; field < 5 && at != std::string_view::npos; field++)
                at = line.find(' ', field == 0 ? 0 : at + 1);
            if (at == std::string_view::npos || at + 1 >= line.size())
                return false;
            std::string path(line.substr(at + 1));
            if (configuration_line(path) != line)
                return false;
            text.remove_prefix(end + 1);
        }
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

    bool parse_cache(
        std::string_view text, FontFile* file, Identity* identity, std::string_view* configuration)
    {
        if (!text.starts_with(kCacheTag))
            return false;
        text.remove_prefix(kCacheTag.size());
        if (!take(text, ' ', &identity->device) || !take(text, ' ', &identity->inode)
            || !take(text, ' ', &identity->size) || !take(text, ' ', &identity->seconds)
            || !take(text, ' ', &identity->nanoseconds) || !take(text, '\n', &file->index))
            return false;
        // One absolute path on a line of its own, then what chose it.
        size_t end = text.find('\n');
        if (text.size() < 2 || text.front() != '/' || end == std::string_view::npos
            || text.find('\0') != std::string_view::npos)
            return false;
        file->path = text.substr(0, end);
        *configuration = text.substr(end + 1);
        return file->index >= 0;
    }

    // The face the cache names, where its file is still the one fontconfig chose.
    bool read_cache(const std::string& cacheFile, FontFile* file)
    {
        std::string contents;
        Identity cached;
        Identity now;
        std::string_view configuration;
        return read_small_file(cacheFile, kCacheLimit, &contents)
            && parse_cache(contents, file, &cached, &configuration) && identify(file->path, &now)
            && now == cached && configuration_unchanged(configuration);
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
    void write_cache(const std::string& cacheFile, const FontFile& file,
        const std::vector<std::string>& configuration)
    {
        Identity identity;
        if (!identify(file.path, &identity) || file.path.find('\n') != std::string::npos)
            return;
        char numbers[160];
        int length = std::snprintf(numbers, sizeof(numbers), "%llu %llu %lld %lld %lld %d\n",
            (unsigned long long)identity.device, (unsigned long long)identity.inode,
            (long long)identity.size, (long long)identity.seconds, (long long)identity.nanoseconds,
            int(file.index));
        std::string contents = std::string(kCacheTag) + std::string(numbers, size_t(length))
            + file.path + "\n" + environment_line() + "\n";
        for (const std::string& path : configuration) {
            // A path that could not be read back is not kept: the cache then never counts.
            if (path.empty() || path.find('\n') != std::string::npos)
                return;
            contents += configuration_line(path) + "\n";
        }
        if (contents.size() > kCacheLimit)
            return;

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
    X(FcPatternGetBool)                                                                            \
    X(FcConfigGetConfigFiles)                                                                      \
    X(FcStrListNext)                                                                               \
    X(FcStrListDone)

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

namespace {

    std::string folder_of(const std::string& path)
    {
        size_t slash = path.rfind('/');
        return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    }

    // The files `config` read, the folders holding the rules among them (a file added to
    // conf.d changes its folder), and the user's own places for a configuration, read or not.
    std::vector<std::string> configuration_of(const Fontconfig* fc, FcConfig* config)
    {
        std::vector<std::string> paths;
        auto add = [&](const std::string& path) {
            if (!path.empty() && path[0] == '/'
                && std::find(paths.begin(), paths.end(), path) == paths.end())
                paths.push_back(path);
        };
        if (FcStrList* files = fc->FcConfigGetConfigFiles(config)) {
            // The first is the main file (fonts.conf), whose folder holds other things
            // too (fontconfig's own caches, ours); the folders of the others are the
            // folders of rules (conf.d), where a new file is a new rule.
            bool main = true;
            while (FcChar8* name = fc->FcStrListNext(files)) {
                std::string path = reinterpret_cast<const char*>(name);
                if (!main)
                    add(folder_of(path));
                add(path);
                main = false;
            }
            fc->FcStrListDone(files);
        }
        if (const char* file = getenv("FONTCONFIG_FILE"))
            add(file);
        std::string config_home;
        const char* xdg = getenv("XDG_CONFIG_HOME");
        const char* home = getenv("HOME");
        if (xdg && xdg[0] == '/')
            config_home = xdg;
        else if (home && home[0] == '/')
            config_home = std::string(home) + "/.config";
        if (!config_home.empty()) {
            add(config_home + "/fontconfig");
            add(config_home + "/fontconfig/fonts.conf");
            add(config_home + "/fontconfig/conf.d");
        }
        if (home && home[0] == '/') {
            add(std::string(home) + "/.fonts.conf");
            add(std::string(home) + "/.fonts.conf.d");
        }
        return paths;
    }

} // namespace

bool match_sans_serif(FontFile* file, std::vector<std::string>* configuration)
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
    if (found && configuration)
        *configuration = configuration_of(fc, config);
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
    std::vector<std::string> configuration;
    if (sources.askFontconfig && sources.askFontconfig(&file, &configuration) && open(file)) {
        if (!sources.cacheFile.empty())
            write_cache(sources.cacheFile, file, configuration);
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
