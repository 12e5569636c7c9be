// SPDX-License-Identifier: MIT
#include "PlatformModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace BPrivate {

std::string platform_module_dir()
{
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length <= 0)
        return CALVENTIDE_MODULE_FULLDIR;
    std::string dir(exe, size_t(length));
    dir.erase(dir.find_last_of('/') + 1);
    return dir + CALVENTIDE_MODULE_RELDIR;
}

void* open_platform_module(const char* file, std::string* why)
{
    std::string path = platform_module_dir() + "/" + file;
    // A module's functions are bound as they are first called: most of what a back end
    // links it never calls in a run, and binding them all would lengthen every start-up
    // by a fifth of a millisecond. A library the module needs and cannot find still makes
    // the load fail here, and the kits it takes from the executable are all there (the
    // executable exports what the modules were linked against).
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module && why) {
        const char* error = dlerror();
        *why = error ? error : "cannot load " + path;
    }
    return module;
}

void* platform_module_symbol(void* module, const char* symbol, std::string* why)
{
    dlerror();
    void* address = module ? dlsym(module, symbol) : nullptr;
    if (!address && why) {
        const char* error = dlerror();
        *why = error ? error : std::string("no symbol ") + symbol;
    }
    return address;
}

} // namespace BPrivate
