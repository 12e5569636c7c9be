// SPDX-License-Identifier: MIT
// Where the system and the user keep their files.
#pragma once

#include "SupportDefs.h"

class BPath;

// On Linux the user's settings follow the XDG base directory rules.
enum directory_which : int32 {
    // The user's configuration and settings: $XDG_CONFIG_HOME, or ~/.config.
    B_USER_SETTINGS_DIRECTORY = 3006,
    // What the user's programs keep only to be quicker: $XDG_CACHE_HOME, or ~/.cache.
    B_USER_CACHE_DIRECTORY = 3011,
};

// Sets `path` to the directory `which`, which need not exist; nothing is created. On
// failure `path` is left uninitialised and the result is B_ENTRY_NOT_FOUND when no home
// directory can be found, or B_BAD_VALUE for an unknown `which` or a null `path`.
status_t find_directory(directory_which which, BPath* path);
