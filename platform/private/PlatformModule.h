// SPDX-License-Identifier: MIT
// The platform's optional parts (a display's back end, the accessibility bridge) are shared
// objects of its own, loaded only when a run wants them, so that the program itself links
// only what every run needs.
#pragma once

#include <string>

namespace BPrivate {

// The folder the platform's modules are loaded from: the installation's
// `$libdir/calventide-beos`, found from the running executable's own folder by the same
// relative path in an installation and in the build tree (see platform/CMakeLists.txt), so
// that it never depends on the environment.
std::string platform_module_dir();

// Loads the module `file` (a file name, such as "libcalventide-a11y.so") from that folder
// with RTLD_NOW | RTLD_LOCAL. Null with the reason in `why` when it cannot be loaded.
void* open_platform_module(const char* file, std::string* why);

// The address of `symbol` in a loaded module, null (with the reason in `why`) when it has none.
void* platform_module_symbol(void* module, const char* symbol, std::string* why);

} // namespace BPrivate
