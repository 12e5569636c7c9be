// SPDX-License-Identifier: MIT
// The old platform's boot volume, "/boot", on Linux: a folder of the installation, so that
// the program keeps its paths (such as /boot/beos/bin/shutdown) and nothing is installed
// under the boot loader's /boot.
#pragma once

#include <string>

namespace BPrivate {

// The folder that stands for /boot: $CALVENTIDE_BOOT when it holds an absolute path (tests
// and unusual installations point it elsewhere), else the folder "boot" beside the
// platform's modules, found from the running executable's own folder (platform_module_dir).
std::string boot_volume_dir();

// `path` with a leading "/boot" component put in the boot volume's place ("/boot/apps/x"
// becomes boot_volume_dir() + "/apps/x"); any other path, a relative one or one such as
// "/bootstrap" included, is returned as it is. Null gives "".
std::string map_boot_path(const char* path);

} // namespace BPrivate
