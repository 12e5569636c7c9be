// SPDX-License-Identifier: MIT
// The program's icons, as its own executable carries them in its resources.
#pragma once

namespace BPrivate {

// Reads the large and mini icons from the running executable's file and makes them the
// icons of every window shown afterwards. A file without icons changes nothing.
void load_application_icons();

} // namespace BPrivate
