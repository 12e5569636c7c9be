// SPDX-License-Identifier: MIT
#include "BootVolume.h"

#include <cstdlib>
#include <cstring>

#include "PlatformModule.h"

namespace BPrivate {

std::string boot_volume_dir()
{
    const char* variable = getenv("CALVENTIDE_BOOT");
    if (variable && variable[0] == '/') {
        std::string dir(variable);
        // "/x/" and "/x" are the same folder; the root itself stays "/".
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir;
    }
    return platform_module_dir() + "/boot";
}

std::string map_boot_path(const char* path)
{
    if (!path)
        return "";
    // Five matching bytes mean path[5] can be read, if only as the terminating NUL.
    if (strncmp(path, "/boot", 5) != 0 || (path[5] != '\0' && path[5] != '/'))
        return path;
    std::string volume = boot_volume_dir();
    // Joining onto the root would double the slash: "/boot/apps/x" must give "/apps/x", not
    // "//apps/x", and a bare "/boot" gives "/" rather than an empty string.
    if (volume == "/")
        return path[5] ? path + 5 : "/";
    return volume + (path + 5);
}

} // namespace BPrivate
